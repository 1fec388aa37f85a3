/*
  Source ERP database (SQL dialect 3, default character set WIN1250).

  Development stand-in for the ERP: every table and column the import worker
  reads, with the keys and indexes its joins, filters and orderings use.
  Identifiers are INTEGER, amounts NUMERIC(15,2), unit prices NUMERIC(15,4),
  quantities NUMERIC(15,4), VAT rates SMALLINT percentages.

  Foreign keys only tie owned rows to their owner (document items, phones,
  price list lines, settlements ...), mostly with ON DELETE CASCADE. References
  between entities (document -> contractor, goods, warehouse) are plain
  indexed columns, so that a test can delete a contractor, a good or a
  document from the source the way the users of the ERP do, and see the removal
  phases react.
*/

/* ------------------------------------------------------------------ */
/* Dictionaries                                                         */
/* ------------------------------------------------------------------ */

/* Warehouses. NUMER is the short code the import configuration lists. */
CREATE TABLE GM_MAGAZYNY (
  ID            INTEGER      NOT NULL,
  NUMER         VARCHAR(20)  NOT NULL,
  NAZWA         VARCHAR(100) NOT NULL,
  ARCHIWALNY    SMALLINT     DEFAULT 0 NOT NULL,
  CONSTRAINT PK_GM_MAGAZYNY PRIMARY KEY (ID)
);
CREATE INDEX GM_MAGAZYNY_NUMER ON GM_MAGAZYNY (NUMER);

/* Goods groups. */
CREATE TABLE GM_GRUPYT (
  ID            INTEGER      NOT NULL,
  NAZWA         VARCHAR(80)  NOT NULL,
  CONSTRAINT PK_GM_GRUPYT PRIMARY KEY (ID)
);

/* Units of measure. */
CREATE TABLE GM_MIARY (
  ID            INTEGER      NOT NULL,
  SKROT         VARCHAR(10)  NOT NULL,
  NAZWA         VARCHAR(40),
  CONSTRAINT PK_GM_MIARY PRIMARY KEY (ID)
);

/* Discounts; TYP 1 is a percentage off the price (RABAT1 in percent). */
CREATE TABLE GM_RABATY (
  ID            INTEGER      NOT NULL,
  NAZWA         VARCHAR(60),
  TYP           SMALLINT     DEFAULT 1 NOT NULL,
  RABAT1        NUMERIC(5,2) DEFAULT 0 NOT NULL,
  CONSTRAINT PK_GM_RABATY PRIMARY KEY (ID)
);

/* Long texts shared by goods (descriptions). */
CREATE TABLE GM_BLOB (
  ID            INTEGER      NOT NULL,
  TEKST         BLOB SUB_TYPE 1,
  CONSTRAINT PK_GM_BLOB PRIMARY KEY (ID)
);

/* Pictures, stored as the bytes of the image file. */
CREATE TABLE GM_RYSUNKI (
  ID            INTEGER      NOT NULL,
  NAZWA         VARCHAR(100),
  OBRAZ         BLOB SUB_TYPE 0,
  CONSTRAINT PK_GM_RYSUNKI PRIMARY KEY (ID)
);

/* Price kinds (retail, wholesale A to D ...): the identifiers that price list
   lines carry in IDCENY and contractors in GM_KONTRAHENCI.RCENY. */
CREATE TABLE GM_CENY (
  ID            INTEGER      NOT NULL,
  NAZWA         VARCHAR(40)  NOT NULL,
  CONSTRAINT PK_GM_CENY PRIMARY KEY (ID)
);

/* Payment methods, named freely by the users ("przelew 14 dni"). */
CREATE TABLE GM_SPOSOBY_ZAP (
  ID            INTEGER      NOT NULL,
  NAZWA         VARCHAR(60)  NOT NULL,
  TERMIN        SMALLINT     DEFAULT 0 NOT NULL,
  CONSTRAINT PK_GM_SPOSOBY_ZAP PRIMARY KEY (ID)
);

/* ------------------------------------------------------------------ */
/* Goods, prices and stock                                              */
/* ------------------------------------------------------------------ */

/* Goods. ID_TOWARU is the same number as ID under the name most statements
   use; being computed it can never disagree with ID (the stock and document
   statements join on ID, the goods statements on ID_TOWARU). STAWKAVAT is the
   ID of a rate in STAWKI of the configuration database; UWAGI the ID of the
   description in GM_BLOB; RYSUNEK the ID of the picture in GM_RYSUNKI. */
CREATE TABLE GM_TOWARY (
  ID            INTEGER       NOT NULL,
  ID_TOWARU     COMPUTED BY (ID),
  SKROT         VARCHAR(40)   NOT NULL,
  SKROT2        VARCHAR(40),
  NAZWA         VARCHAR(250)  NOT NULL,
  KOD_KRESKOWY  VARCHAR(30),
  PKWIU         VARCHAR(20),
  GRUPA         INTEGER,
  JEDNOSTKA     INTEGER,
  STAWKAVAT     INTEGER,
  RABAT         INTEGER,
  UWAGI         INTEGER,
  RYSUNEK       INTEGER,
  WAGAB         NUMERIC(15,4) DEFAULT 0,
  STANMIN       NUMERIC(15,4) DEFAULT 0,
  ARCHIWALNY    SMALLINT      DEFAULT 0 NOT NULL,
  CONSTRAINT PK_GM_TOWARY PRIMARY KEY (ID)
);
/* Lets lookups and orderings by ID_TOWARU use an index. */
CREATE UNIQUE INDEX GM_TOWARY_ID_TOWARU ON GM_TOWARY COMPUTED BY (ID_TOWARU);
CREATE INDEX GM_TOWARY_SKROT ON GM_TOWARY (SKROT);

/* Price list headers; the newest DATAZMIANY holding a price kind wins. */
CREATE TABLE GM_GENCEN (
  ID            INTEGER       NOT NULL,
  NAZWA         VARCHAR(80),
  DATAZMIANY    TIMESTAMP     NOT NULL,
  CONSTRAINT PK_GM_GENCEN PRIMARY KEY (ID)
);

/* Price list lines: one net PLN sales price per good and price kind. */
CREATE TABLE GM_GENCENPOZ (
  ID                   INTEGER       NOT NULL,
  ID_GLOWKI            INTEGER       NOT NULL,
  ID_TOWARU            INTEGER       NOT NULL,
  IDCENY               INTEGER       NOT NULL,
  CENA_SPRZ_NETTO_PLN  NUMERIC(15,4) DEFAULT 0 NOT NULL,
  CONSTRAINT PK_GM_GENCENPOZ PRIMARY KEY (ID),
  CONSTRAINT FK_GM_GENCENPOZ_GLOWKA FOREIGN KEY (ID_GLOWKI)
    REFERENCES GM_GENCEN (ID) ON DELETE CASCADE
);
CREATE INDEX GM_GENCENPOZ_TOWAR_CENA ON GM_GENCENPOZ (ID_TOWARU, IDCENY);

/* Stock lots: one row per delivery of a good into a warehouse (MAGNUM is the
   warehouse ID; NULL for a lot not yet assigned to a warehouse). */
CREATE TABLE GM_MAGAZYN (
  ID            INTEGER       NOT NULL,
  ID_TOWAR      INTEGER       NOT NULL,
  MAGNUM        INTEGER,
  ILOSC         NUMERIC(15,4) DEFAULT 0 NOT NULL,
  CENA_ZAKUPU   NUMERIC(15,4),
  DATA_PRZYJECIA DATE,
  CONSTRAINT PK_GM_MAGAZYN PRIMARY KEY (ID)
);
CREATE INDEX GM_MAGAZYN_TOWAR_MAG ON GM_MAGAZYN (ID_TOWAR, MAGNUM);
CREATE INDEX GM_MAGAZYN_MAGNUM ON GM_MAGAZYN (MAGNUM);

/* ------------------------------------------------------------------ */
/* Contacts: contractors, persons, employees                            */
/* ------------------------------------------------------------------ */

/* Descriptions attached to contacts. */
CREATE TABLE R3_DESCRIPTIONS (
  ID            INTEGER      NOT NULL,
  CONTENT       BLOB SUB_TYPE 1,
  CONSTRAINT PK_R3_DESCRIPTIONS PRIMARY KEY (ID)
);

/* Contact groups. */
CREATE TABLE R3_CONTACT_GROUPS (
  ID            INTEGER      NOT NULL,
  NAME          VARCHAR(80)  NOT NULL,
  CONSTRAINT PK_R3_CONTACT_GROUPS PRIMARY KEY (ID)
);

/* Dictionary of extended types (lead sources and the like). */
CREATE TABLE R3_EXT_TYPES (
  ID            INTEGER      NOT NULL,
  KIND          SMALLINT     DEFAULT 0 NOT NULL,
  NAME          VARCHAR(80)  NOT NULL,
  CONSTRAINT PK_R3_EXT_TYPES PRIMARY KEY (ID)
);

/* Contacts. CONTACT_TYPE 0 is a contractor (company); 1 a private person;
   2 the own contact card of an employee. */
CREATE TABLE R3_CONTACTS (
  ID               INTEGER      NOT NULL,
  CONTACT_TYPE     SMALLINT     DEFAULT 0 NOT NULL,
  SHORT_NAME       VARCHAR(40)  NOT NULL,
  FULL_NAME        VARCHAR(250),
  TAXID            VARCHAR(30),
  STREET           VARCHAR(80),
  BUILDING_NUMBER  VARCHAR(10),
  APARTMENT_NUMBER VARCHAR(10),
  ZIPCODE          VARCHAR(10),
  PLACE            VARCHAR(60),
  POCZTA           VARCHAR(60),
  GMINA            VARCHAR(40),
  POWIAT           VARCHAR(40),
  PROVINCE         VARCHAR(40),
  COUNTRY          VARCHAR(60),
  PURCHASER        SMALLINT     DEFAULT 0 NOT NULL,
  DELIVERER        SMALLINT     DEFAULT 0 NOT NULL,
  CANVASSER        SMALLINT     DEFAULT 0 NOT NULL,
  ARCHIWALNY       SMALLINT     DEFAULT 0 NOT NULL,
  GROUP_ID         INTEGER,
  DESCRIPTION_ID   INTEGER,
  C_DATE           TIMESTAMP    DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT PK_R3_CONTACTS PRIMARY KEY (ID)
);

/* Company data of a contractor (one row per contact at most). */
CREATE TABLE R3_CONTACTS_FIRMS (
  CONTACT_ID    INTEGER      NOT NULL,
  REGON         VARCHAR(14),
  KRS           VARCHAR(10),
  CONSTRAINT PK_R3_CONTACTS_FIRMS PRIMARY KEY (CONTACT_ID),
  CONSTRAINT FK_R3_CONTACTS_FIRMS_CONTACT FOREIGN KEY (CONTACT_ID)
    REFERENCES R3_CONTACTS (ID) ON DELETE CASCADE
);

/* Employees. CONTACT_ID is the own contact card of the employee, NULL when the
   employee has none; unique so that a join through it yields one employee.
   The surname is wide enough for a full name longer than the 121 characters
   of the CRM's operator search. */
CREATE TABLE R3_CONTACTS_WORKERS (
  ID                 INTEGER      NOT NULL,
  CONTACT_ID         INTEGER,
  IMIE_PIERWSZE      VARCHAR(40),
  NAZWISKO           VARCHAR(120),
  NAZWA_WYSWIETLANA  VARCHAR(100),
  CONSTRAINT PK_R3_CONTACTS_WORKERS PRIMARY KEY (ID)
);
CREATE UNIQUE INDEX R3_CONTACTS_WORKERS_CONTACT ON R3_CONTACTS_WORKERS (CONTACT_ID);
CREATE INDEX R3_CONTACTS_WORKERS_NAZWISKO ON R3_CONTACTS_WORKERS (NAZWISKO);

/* System users of the CRM module of the ERP; CONTACT_ID leads to the employee. */
CREATE TABLE CRM_OS_PERSONS (
  ID            INTEGER      NOT NULL,
  CONTACT_ID    INTEGER,
  LOGIN         VARCHAR(30),
  CONSTRAINT PK_CRM_OS_PERSONS PRIMARY KEY (ID)
);

/* Responsibilities: which user looks after a contractor (its caretaker). */
CREATE TABLE CRM_RESPONSIBILITIES (
  RESP_ID       INTEGER      NOT NULL,
  OS_PERSON_ID  INTEGER      NOT NULL,
  NAME          VARCHAR(80),
  CONSTRAINT PK_CRM_RESPONSIBILITIES PRIMARY KEY (RESP_ID)
);

/* CRM data of a contact (one row per contact at most). */
CREATE TABLE R3_CONTACTS_CRM (
  CONTACT_ID         INTEGER      NOT NULL,
  RESPONSIBILITY_ID  INTEGER,
  LEAD_SOURCE_ID     INTEGER,
  PRIVATE            SMALLINT     DEFAULT 0 NOT NULL,
  CONSTRAINT PK_R3_CONTACTS_CRM PRIMARY KEY (CONTACT_ID),
  CONSTRAINT FK_R3_CONTACTS_CRM_CONTACT FOREIGN KEY (CONTACT_ID)
    REFERENCES R3_CONTACTS (ID) ON DELETE CASCADE
);

/* Trade terms of a contractor: IDK is the contact ID, RCENY its price kind
   (GM_CENY), MAXDLUG its credit limit, SPOSOB_ZAP its payment method
   (GM_SPOSOBY_ZAP), RRABAT its discount (GM_RABATY). */
CREATE TABLE GM_KONTRAHENCI (
  IDK           INTEGER       NOT NULL,
  RCENY         INTEGER,
  MAXDLUG       NUMERIC(15,2) DEFAULT 0,
  SPOSOB_ZAP    INTEGER,
  RRABAT        INTEGER,
  CONSTRAINT PK_GM_KONTRAHENCI PRIMARY KEY (IDK),
  CONSTRAINT FK_GM_KONTRAHENCI_CONTACT FOREIGN KEY (IDK)
    REFERENCES R3_CONTACTS (ID) ON DELETE CASCADE
);

/* Business cards of persons: their position in the company. */
CREATE TABLE R3_CONTACT_BUSINESS (
  ID            INTEGER      NOT NULL,
  JOB_TITLE     VARCHAR(100),
  DEPARTMENT    VARCHAR(80),
  CONSTRAINT PK_R3_CONTACT_BUSINESS PRIMARY KEY (ID)
);

/* Contact persons of contractors. SEX is 'F' or 'M' (or NULL). */
CREATE TABLE R3_PERSONS (
  ID               INTEGER      NOT NULL,
  CONTACT_ID       INTEGER,
  FIRSTNAME        VARCHAR(40),
  SURNAME          VARCHAR(60),
  SEX              CHAR(1),
  BUSINESS_ID      INTEGER,
  STREET           VARCHAR(80),
  BUILDING_NUMBER  VARCHAR(10),
  APARTMENT_NUMBER VARCHAR(10),
  ZIPCODE          VARCHAR(10),
  PLACE            VARCHAR(60),
  PROVINCE         VARCHAR(40),
  COUNTRY          VARCHAR(60),
  PERSONAL_NUMBER  VARCHAR(11),
  TAXID            VARCHAR(30),
  CONSTRAINT PK_R3_PERSONS PRIMARY KEY (ID),
  CONSTRAINT FK_R3_PERSONS_CONTACT FOREIGN KEY (CONTACT_ID)
    REFERENCES R3_CONTACTS (ID) ON DELETE CASCADE
);

/* Phone numbers of a contact or of a person (one of CONTACT_ID, PERSON_ID
   is set). TYPE_ID 1 phone, 2 fax, 3 mobile. */
CREATE TABLE R3_CONTACT_PHONES (
  ID            INTEGER      NOT NULL,
  CONTACT_ID    INTEGER,
  PERSON_ID     INTEGER,
  TYPE_ID       SMALLINT     NOT NULL,
  NUMBER        VARCHAR(30)  NOT NULL,
  CONSTRAINT PK_R3_CONTACT_PHONES PRIMARY KEY (ID),
  CONSTRAINT FK_R3_CONTACT_PHONES_CONTACT FOREIGN KEY (CONTACT_ID)
    REFERENCES R3_CONTACTS (ID) ON DELETE CASCADE,
  CONSTRAINT FK_R3_CONTACT_PHONES_PERSON FOREIGN KEY (PERSON_ID)
    REFERENCES R3_PERSONS (ID) ON DELETE CASCADE
);

/* E-mail and web addresses of a contact or of a person. TYPE_ID 4 e-mail,
   5 web page; DEFAULT_ADDRESS 1 marks the preferred one of a type. */
CREATE TABLE R3_CONTACT_WEB_ADDRESSES (
  ID               INTEGER      NOT NULL,
  CONTACT_ID       INTEGER,
  PERSON_ID        INTEGER,
  TYPE_ID          SMALLINT     NOT NULL,
  ADDRESS          VARCHAR(200) NOT NULL,
  DEFAULT_ADDRESS  SMALLINT     DEFAULT 0 NOT NULL,
  CONSTRAINT PK_R3_CONTACT_WEB_ADDRESSES PRIMARY KEY (ID),
  CONSTRAINT FK_R3_CONTACT_WEB_ADDR_CONTACT FOREIGN KEY (CONTACT_ID)
    REFERENCES R3_CONTACTS (ID) ON DELETE CASCADE,
  CONSTRAINT FK_R3_CONTACT_WEB_ADDR_PERSON FOREIGN KEY (PERSON_ID)
    REFERENCES R3_PERSONS (ID) ON DELETE CASCADE
);

/* ------------------------------------------------------------------ */
/* Trade documents                                                      */
/* ------------------------------------------------------------------ */

/* Sales invoices (kind 4) and receipts (kind 7). The payer and receiver are
   contacts (R3_CONTACTS.ID) with their data copied at issue; ID_AKWIZYTORA is
   the selling employee (R3_CONTACTS_WORKERS.ID); MAGNUM the warehouse the
   goods left when MAGAZYNOWY is 1. RODZAJ_RABATU greater than 0 means the
   items carry a catalogue price and a discount. */
CREATE TABLE GM_FS (
  ID                       INTEGER       NOT NULL,
  NUMER                    VARCHAR(40)   NOT NULL,
  NR                       INTEGER,
  KOD                      VARCHAR(10),
  MAGAZYNOWY               SMALLINT      DEFAULT 0 NOT NULL,
  MAGNUM                   INTEGER,
  ID_PLATNIKA              INTEGER,
  NAZWA_PELNA_PLATNIKA     VARCHAR(250),
  NAZWA_SKROCONA_PLATNIKA  VARCHAR(40),
  NIP_PLATNIKA             VARCHAR(30),
  ULICA_PLATNIKA           VARCHAR(80),
  NRDOMU_PLATNIKA          VARCHAR(10),
  NRLOKALU_PLATNIKA        VARCHAR(10),
  KOD_PLATNIKA             VARCHAR(10),
  MIEJSCOWOSC_PLATNIKA     VARCHAR(60),
  PANSTWO_PLATNIKA         VARCHAR(60),
  ID_ODBIORCY              INTEGER,
  NAZWA_PELNA_ODBIORCY     VARCHAR(250),
  ULICA_ODBIORCY           VARCHAR(80),
  NRDOMU_ODBIORCY          VARCHAR(10),
  NRLOKALU_ODBIORCY        VARCHAR(10),
  KOD_ODBIORCY             VARCHAR(10),
  MIEJSCOWOSC_ODBIORCY     VARCHAR(60),
  ID_AKWIZYTORA            INTEGER,
  SYGNATURA                VARCHAR(60),
  NAZWA_SPOSOBU_PLATNOSCI  VARCHAR(60),
  RODZAJ_RABATU            SMALLINT      DEFAULT 0 NOT NULL,
  PLN_WARTOSC_NETTO        NUMERIC(15,2) DEFAULT 0 NOT NULL,
  PLN_KWOTA_VAT            NUMERIC(15,2) DEFAULT 0 NOT NULL,
  UWAGI                    VARCHAR(1000),
  DATA_WYSTAWIENIA         DATE          NOT NULL,
  DATA_SPRZEDAZY           DATE,
  DATA_PLATNOSCI           DATE,
  DATAREJESTRACJI          TIMESTAMP     DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT PK_GM_FS PRIMARY KEY (ID)
);
CREATE INDEX GM_FS_DATA_WYSTAWIENIA ON GM_FS (DATA_WYSTAWIENIA);
CREATE INDEX GM_FS_PLATNIK ON GM_FS (ID_PLATNIKA);
CREATE INDEX GM_FS_MAGNUM ON GM_FS (MAGNUM);

/* Sales invoice items. ID_POZYCJI_KOREKTY is the item of the latest
   correction of this line, or NULL. */
CREATE TABLE GM_FSPOZ (
  ID                  INTEGER       NOT NULL,
  ID_GLOWKI           INTEGER       NOT NULL,
  LP                  INTEGER       NOT NULL,
  ID_TOWARU           INTEGER       NOT NULL,
  NAZWA_ORYGINALNA    VARCHAR(250),
  STAWKA              SMALLINT      DEFAULT 0 NOT NULL,
  ILOSC               NUMERIC(15,4) DEFAULT 0 NOT NULL,
  CENA_KATALOGOWA     NUMERIC(15,4) DEFAULT 0 NOT NULL,
  CENA_SP_PLN_NETTO   NUMERIC(15,4) DEFAULT 0 NOT NULL,
  ID_POZYCJI_KOREKTY  INTEGER,
  UWAGI               VARCHAR(500),
  CONSTRAINT PK_GM_FSPOZ PRIMARY KEY (ID),
  CONSTRAINT FK_GM_FSPOZ_GLOWKA FOREIGN KEY (ID_GLOWKI)
    REFERENCES GM_FS (ID) ON DELETE CASCADE
);
CREATE INDEX GM_FSPOZ_TOWAR ON GM_FSPOZ (ID_TOWARU);

/* Sales corrections (kind 6) of the invoice ID_FAKTURY (GM_FS.ID). The values
   before (_PRZED) and after (_PO) the correction are both kept. */
CREATE TABLE GM_KS (
  ID                       INTEGER       NOT NULL,
  ID_FAKTURY               INTEGER,
  NUMER                    VARCHAR(40)   NOT NULL,
  NR                       INTEGER,
  KOD                      VARCHAR(10),
  MAGAZYNOWY               SMALLINT      DEFAULT 0 NOT NULL,
  MAGNUM                   INTEGER,
  ID_PLATNIKA              INTEGER,
  NAZWA_PELNA_PLATNIKA     VARCHAR(250),
  NAZWA_SKROCONA_PLATNIKA  VARCHAR(40),
  NIP_PLATNIKA             VARCHAR(30),
  ULICA_PLATNIKA           VARCHAR(80),
  NRDOMU_PLATNIKA          VARCHAR(10),
  NRLOKALU_PLATNIKA        VARCHAR(10),
  KOD_PLATNIKA             VARCHAR(10),
  MIEJSCOWOSC_PLATNIKA     VARCHAR(60),
  PANSTWO_PLATNIKA         VARCHAR(60),
  ID_ODBIORCY              INTEGER,
  NAZWA_PELNA_ODBIORCY     VARCHAR(250),
  ULICA_ODBIORCY           VARCHAR(80),
  NRDOMU_ODBIORCY          VARCHAR(10),
  NRLOKALU_ODBIORCY        VARCHAR(10),
  KOD_ODBIORCY             VARCHAR(10),
  MIEJSCOWOSC_ODBIORCY     VARCHAR(60),
  ID_AKWIZYTORA            INTEGER,
  SYGNATURA                VARCHAR(60),
  NAZWA_SPOSOBU_PLATNOSCI  VARCHAR(60),
  PLN_WARTOSC_NETTO_PRZED  NUMERIC(15,2) DEFAULT 0 NOT NULL,
  PLN_WARTOSC_NETTO_PO     NUMERIC(15,2) DEFAULT 0 NOT NULL,
  PLN_KWOTA_VAT_PRZED      NUMERIC(15,2) DEFAULT 0 NOT NULL,
  PLN_KWOTA_VAT_PO         NUMERIC(15,2) DEFAULT 0 NOT NULL,
  UWAGI                    VARCHAR(1000),
  DATA_WYSTAWIENIA         DATE          NOT NULL,
  DATA_KOREKTY             DATE,
  DATA_PLATNOSCI           DATE,
  DATAREJESTRACJI          TIMESTAMP     DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT PK_GM_KS PRIMARY KEY (ID)
);
CREATE INDEX GM_KS_FAKTURA ON GM_KS (ID_FAKTURY);
CREATE INDEX GM_KS_DATA_WYSTAWIENIA ON GM_KS (DATA_WYSTAWIENIA);
CREATE INDEX GM_KS_PLATNIK ON GM_KS (ID_PLATNIKA);
CREATE INDEX GM_KS_MAGNUM ON GM_KS (MAGNUM);

/* Sales correction items: before and after values of the corrected line. */
CREATE TABLE GM_KSPOZ (
  ID                        INTEGER       NOT NULL,
  ID_GLOWKI                 INTEGER       NOT NULL,
  LP                        INTEGER       NOT NULL,
  ID_TOWARU                 INTEGER       NOT NULL,
  ID_POZYCJI_FAKTURY        INTEGER,
  NAZWA_ORYGINALNA          VARCHAR(250),
  STAWKA_PRZED              SMALLINT      DEFAULT 0 NOT NULL,
  STAWKA_PO                 SMALLINT      DEFAULT 0 NOT NULL,
  ILOSC_PRZED               NUMERIC(15,4) DEFAULT 0 NOT NULL,
  ILOSC_PO                  NUMERIC(15,4) DEFAULT 0 NOT NULL,
  CENA_KATALOGOWA_PRZED     NUMERIC(15,4) DEFAULT 0 NOT NULL,
  CENA_KATALOGOWA_PO        NUMERIC(15,4) DEFAULT 0 NOT NULL,
  CENA_SP_PLN_NETTO_PRZED   NUMERIC(15,4) DEFAULT 0 NOT NULL,
  CENA_SP_PLN_NETTO_PO      NUMERIC(15,4) DEFAULT 0 NOT NULL,
  UWAGI                     VARCHAR(500),
  CONSTRAINT PK_GM_KSPOZ PRIMARY KEY (ID),
  CONSTRAINT FK_GM_KSPOZ_GLOWKA FOREIGN KEY (ID_GLOWKI)
    REFERENCES GM_KS (ID) ON DELETE CASCADE
);
CREATE INDEX GM_KSPOZ_TOWAR ON GM_KSPOZ (ID_TOWARU);

/* Purchase invoices (kind 3); the supplier is a contact. The _PO values are
   the values of the invoice as issued (named like the after-values of the
   corrections, which keep the difference to them). */
CREATE TABLE GM_FZ (
  ID                       INTEGER       NOT NULL,
  NUMER                    VARCHAR(40)   NOT NULL,
  NR                       INTEGER,
  KOD                      VARCHAR(10),
  MAGAZYNOWY               SMALLINT      DEFAULT 0 NOT NULL,
  MAGNUM                   INTEGER,
  ID_DOSTAWCY              INTEGER,
  NAZWA_PELNA_DOSTAWCY     VARCHAR(250),
  NAZWA_SKROCONA_DOSTAWCY  VARCHAR(40),
  NIP_DOSTAWCY             VARCHAR(30),
  ULICA_DOSTAWCY           VARCHAR(80),
  NRDOMU_DOSTAWCY          VARCHAR(10),
  NRLOKALU_DOSTAWCY        VARCHAR(10),
  KOD_DOSTAWCY             VARCHAR(10),
  MIEJSCOWOSC_DOSTAWCY     VARCHAR(60),
  PANSTWO_DOSTAWCY         VARCHAR(60),
  SYGNATURA                VARCHAR(60),
  NAZWA_SPOSOBU_PLATNOSCI  VARCHAR(60),
  PLN_WARTOSC_NETTO_PO     NUMERIC(15,2) DEFAULT 0 NOT NULL,
  PLN_KWOTA_VAT_PO         NUMERIC(15,2) DEFAULT 0 NOT NULL,
  UWAGI                    VARCHAR(1000),
  DATA_WYSTAWIENIA         DATE          NOT NULL,
  DATA_OTRZYMANIA_FAKTURY  DATE,
  DATA_PLATNOSCI           DATE,
  DATAREJESTRACJI          TIMESTAMP     DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT PK_GM_FZ PRIMARY KEY (ID)
);
CREATE INDEX GM_FZ_DATA_WYSTAWIENIA ON GM_FZ (DATA_WYSTAWIENIA);
CREATE INDEX GM_FZ_DOSTAWCA ON GM_FZ (ID_DOSTAWCY);
CREATE INDEX GM_FZ_MAGNUM ON GM_FZ (MAGNUM);

/* Purchase invoice items. */
CREATE TABLE GM_FZPOZ (
  ID                      INTEGER       NOT NULL,
  ID_GLOWKI               INTEGER       NOT NULL,
  LP                      INTEGER       NOT NULL,
  ID_TOWARU               INTEGER       NOT NULL,
  NAZWA_ORYGINALNA        VARCHAR(250),
  STAWKA_ZAKUPU_PO        SMALLINT      DEFAULT 0 NOT NULL,
  ILOSC_PO                NUMERIC(15,4) DEFAULT 0 NOT NULL,
  CENA_ZAKUPU_NETTO_PO    NUMERIC(15,4) DEFAULT 0 NOT NULL,
  ID_POZYCJI_KORYGUJACEJ  INTEGER,
  UWAGI                   VARCHAR(500),
  CONSTRAINT PK_GM_FZPOZ PRIMARY KEY (ID),
  CONSTRAINT FK_GM_FZPOZ_GLOWKA FOREIGN KEY (ID_GLOWKI)
    REFERENCES GM_FZ (ID) ON DELETE CASCADE
);
CREATE INDEX GM_FZPOZ_TOWAR ON GM_FZPOZ (ID_TOWARU);

/* Purchase corrections (kind 5) of the invoice ID_FAKTURY (GM_FZ.ID). */
CREATE TABLE GM_KZ (
  ID                       INTEGER       NOT NULL,
  ID_FAKTURY               INTEGER,
  NUMER                    VARCHAR(40)   NOT NULL,
  NR                       INTEGER,
  KOD                      VARCHAR(10),
  MAGAZYNOWY               SMALLINT      DEFAULT 0 NOT NULL,
  MAGNUM                   INTEGER,
  ID_DOSTAWCY              INTEGER,
  NAZWA_PELNA_DOSTAWCY     VARCHAR(250),
  NAZWA_SKROCONA_DOSTAWCY  VARCHAR(40),
  NIP_DOSTAWCY             VARCHAR(30),
  ULICA_DOSTAWCY           VARCHAR(80),
  NRDOMU_DOSTAWCY          VARCHAR(10),
  NRLOKALU_DOSTAWCY        VARCHAR(10),
  KOD_DOSTAWCY             VARCHAR(10),
  MIEJSCOWOSC_DOSTAWCY     VARCHAR(60),
  PANSTWO_DOSTAWCY         VARCHAR(60),
  SYGNATURA                VARCHAR(60),
  NAZWA_SPOSOBU_PLATNOSCI  VARCHAR(60),
  PLN_WARTOSC_NETTO_PRZED  NUMERIC(15,2) DEFAULT 0 NOT NULL,
  PLN_WARTOSC_NETTO_PO     NUMERIC(15,2) DEFAULT 0 NOT NULL,
  PLN_KWOTA_VAT_PRZED      NUMERIC(15,2) DEFAULT 0 NOT NULL,
  PLN_KWOTA_VAT_PO         NUMERIC(15,2) DEFAULT 0 NOT NULL,
  UWAGI                    VARCHAR(1000),
  DATA_WYSTAWIENIA         DATE          NOT NULL,
  DATA_KOREKTY             DATE,
  DATA_OTRZYMANIA_FAKTURY  DATE,
  DATA_PLATNOSCI           DATE,
  DATAREJESTRACJI          TIMESTAMP     DEFAULT CURRENT_TIMESTAMP,
  CONSTRAINT PK_GM_KZ PRIMARY KEY (ID)
);
CREATE INDEX GM_KZ_FAKTURA ON GM_KZ (ID_FAKTURY);
CREATE INDEX GM_KZ_DATA_WYSTAWIENIA ON GM_KZ (DATA_WYSTAWIENIA);
CREATE INDEX GM_KZ_DOSTAWCA ON GM_KZ (ID_DOSTAWCY);
CREATE INDEX GM_KZ_MAGNUM ON GM_KZ (MAGNUM);

/* Purchase correction items. */
CREATE TABLE GM_KZPOZ (
  ID                      INTEGER       NOT NULL,
  ID_GLOWKI               INTEGER       NOT NULL,
  LP                      INTEGER       NOT NULL,
  ID_TOWARU               INTEGER       NOT NULL,
  NAZWA_ORYGINALNA        VARCHAR(250),
  STAWKA_ZAKUPU_PO        SMALLINT      DEFAULT 0 NOT NULL,
  ILOSC_PRZED             NUMERIC(15,4) DEFAULT 0 NOT NULL,
  ILOSC_PO                NUMERIC(15,4) DEFAULT 0 NOT NULL,
  CENA_ZAK_NETTO_PRZED    NUMERIC(15,4) DEFAULT 0 NOT NULL,
  CENA_ZAK_NETTO_PO       NUMERIC(15,4) DEFAULT 0 NOT NULL,
  ID_POZYCJI_KORYGUJACEJ  INTEGER,
  UWAGI                   VARCHAR(500),
  CONSTRAINT PK_GM_KZPOZ PRIMARY KEY (ID),
  CONSTRAINT FK_GM_KZPOZ_GLOWKA FOREIGN KEY (ID_GLOWKI)
    REFERENCES GM_KZ (ID) ON DELETE CASCADE
);
CREATE INDEX GM_KZPOZ_TOWAR ON GM_KZPOZ (ID_TOWARU);

/* Account documents: the register entry of every trade document. DOC_ID is
   the ID in the own table of the document, chosen by DOC_KIND_ID: 3 GM_FZ,
   4 GM_FS, 5 GM_KZ, 6 GM_KS, 7 GM_FS (receipt). */
CREATE TABLE R3_ACCOUNT_DOCUMENTS (
  ID               INTEGER      NOT NULL,
  DOC_KIND_ID      INTEGER      NOT NULL,
  DOC_ID           INTEGER      NOT NULL,
  DOCUMENT_NUMBER  VARCHAR(40),
  DOCUMENT_DATE    DATE,
  CONTACT_ID       INTEGER,
  CONSTRAINT PK_R3_ACCOUNT_DOCUMENTS PRIMARY KEY (ID)
);
CREATE UNIQUE INDEX R3_ACCOUNT_DOCUMENTS_DOC ON R3_ACCOUNT_DOCUMENTS (DOC_ID, DOC_KIND_ID);

/* ------------------------------------------------------------------ */
/* Settlements and payments                                             */
/* ------------------------------------------------------------------ */

/* Settlements (receivables and payables) of account documents. AMOUNT_PLN is
   signed like the document (negative for a correction that lowers it); KIND
   'N' receivable, 'Z' payable; IS_CURR_DIFF 1 marks a currency-difference
   settlement. */
CREATE TABLE R3_SETTLEMENT (
  ID                   INTEGER       NOT NULL,
  ACCOUNT_DOC_ID_MAIN  INTEGER       NOT NULL,
  KIND                 CHAR(1)       DEFAULT 'N' NOT NULL,
  AMOUNT_PLN           NUMERIC(15,2) DEFAULT 0 NOT NULL,
  IS_CURR_DIFF         SMALLINT      DEFAULT 0 NOT NULL,
  OPERATION_DATE       DATE          NOT NULL,
  PAYMENT_DATE         DATE,
  CONSTRAINT PK_R3_SETTLEMENT PRIMARY KEY (ID),
  CONSTRAINT FK_R3_SETTLEMENT_DOC FOREIGN KEY (ACCOUNT_DOC_ID_MAIN)
    REFERENCES R3_ACCOUNT_DOCUMENTS (ID) ON DELETE CASCADE
);
CREATE INDEX R3_SETTLEMENT_OPERATION_DATE ON R3_SETTLEMENT (OPERATION_DATE);

/* Payment method of a settlement (one row per settlement). */
CREATE TABLE R3_SP_PLATNOSCI (
  ID                      INTEGER      NOT NULL,
  ID_ROZRACHUNKU          INTEGER      NOT NULL,
  ID_SPOSOBU_ZAPLATY      INTEGER,
  NAZWA_SPOSOBU_ZAPLATY   VARCHAR(60),
  CONSTRAINT PK_R3_SP_PLATNOSCI PRIMARY KEY (ID),
  CONSTRAINT FK_R3_SP_PLATNOSCI_ROZRACHUNEK FOREIGN KEY (ID_ROZRACHUNKU)
    REFERENCES R3_SETTLEMENT (ID) ON DELETE CASCADE
);
CREATE UNIQUE INDEX R3_SP_PLATNOSCI_ROZRACHUNEK ON R3_SP_PLATNOSCI (ID_ROZRACHUNKU);

/* Compensations: one document offsetting settlements against each other. */
CREATE TABLE R3_KOMPENSATY (
  ID             INTEGER       NOT NULL,
  DOC_NUM_FULL   VARCHAR(40)   NOT NULL,
  DOC_DATE       DATE          NOT NULL,
  AMOUNT_PLN     NUMERIC(15,2) DEFAULT 0 NOT NULL,
  CONSTRAINT PK_R3_KOMPENSATY PRIMARY KEY (ID)
);

/* Payments (bank and cash operations, or the booking of a compensation when
   ID_KOMPENSATY is set). CANCELLED 1 marks a cancelled payment. */
CREATE TABLE R3_SETTLE_PAYMENT (
  ID              INTEGER       NOT NULL,
  DOC_NUMBER      VARCHAR(40),
  DESCRIPTION     VARCHAR(250),
  OPERATION_DATE  DATE          NOT NULL,
  AMOUNT_PLN      NUMERIC(15,2) DEFAULT 0 NOT NULL,
  ID_KOMPENSATY   INTEGER,
  CANCELLED       SMALLINT      DEFAULT 0 NOT NULL,
  CONSTRAINT PK_R3_SETTLE_PAYMENT PRIMARY KEY (ID),
  CONSTRAINT FK_R3_SETTLE_PAYMENT_KOMP FOREIGN KEY (ID_KOMPENSATY)
    REFERENCES R3_KOMPENSATY (ID) ON DELETE SET NULL
);

/* Which settlements a payment settles and by how much (a positive amount,
   the part of the payment applied to that settlement). A compensation has
   one link per settlement it offsets. */
CREATE TABLE R3_SETTLE_PAYMENT_LINKS (
  ID              INTEGER       NOT NULL,
  PAYMENT_ID      INTEGER       NOT NULL,
  SETTLEMENT_ID   INTEGER       NOT NULL,
  AMOUNT_PLN      NUMERIC(15,2) DEFAULT 0 NOT NULL,
  CONSTRAINT PK_R3_SETTLE_PAYMENT_LINKS PRIMARY KEY (ID),
  CONSTRAINT FK_R3_SETTLE_PAY_LINKS_PAYMENT FOREIGN KEY (PAYMENT_ID)
    REFERENCES R3_SETTLE_PAYMENT (ID) ON DELETE CASCADE,
  CONSTRAINT FK_R3_SETTLE_PAY_LINKS_SETTLE FOREIGN KEY (SETTLEMENT_ID)
    REFERENCES R3_SETTLEMENT (ID) ON DELETE CASCADE
);

/* ------------------------------------------------------------------ */
/* Warehouse documents                                                  */
/* ------------------------------------------------------------------ */

/* Goods receipts (PZ), possibly booked from the purchase invoice ID_FZ
   (GM_FZ.ID); values in PLN at purchase prices. */
CREATE TABLE GM_PZ (
  ID                       INTEGER       NOT NULL,
  NUMER                    VARCHAR(40)   NOT NULL,
  NR                       INTEGER,
  KOD                      VARCHAR(10),
  MAGNUM                   INTEGER       NOT NULL,
  ID_DOSTAWCY              INTEGER,
  ID_FZ                    INTEGER,
  DATA_WYSTAWIENIA         DATE          NOT NULL,
  WARTOSC_NETTO_ZAKUPU_PO  NUMERIC(15,2) DEFAULT 0 NOT NULL,
  KWOTA_VAT_ZAKUPU_PO      NUMERIC(15,2) DEFAULT 0 NOT NULL,
  UWAGI                    VARCHAR(1000),
  CONSTRAINT PK_GM_PZ PRIMARY KEY (ID)
);
CREATE INDEX GM_PZ_DATA_WYSTAWIENIA ON GM_PZ (DATA_WYSTAWIENIA);
CREATE INDEX GM_PZ_MAGNUM ON GM_PZ (MAGNUM);
CREATE INDEX GM_PZ_FZ ON GM_PZ (ID_FZ);

/* Receipt items. */
CREATE TABLE GM_PZPOZ (
  ID                INTEGER       NOT NULL,
  ID_GLOWKI         INTEGER       NOT NULL,
  LP                INTEGER       NOT NULL,
  ID_TOWARU         INTEGER       NOT NULL,
  ILOSC_PO          NUMERIC(15,4) DEFAULT 0 NOT NULL,
  CENA_ZAKUPU_PO    NUMERIC(15,4) DEFAULT 0 NOT NULL,
  STAWKA_ZAKUPU_PO  SMALLINT      DEFAULT 0 NOT NULL,
  UWAGI             VARCHAR(500),
  CONSTRAINT PK_GM_PZPOZ PRIMARY KEY (ID),
  CONSTRAINT FK_GM_PZPOZ_GLOWKA FOREIGN KEY (ID_GLOWKI)
    REFERENCES GM_PZ (ID) ON DELETE CASCADE
);
CREATE INDEX GM_PZPOZ_TOWAR ON GM_PZPOZ (ID_TOWARU);

/* Warehouse issues. TYP_DOK_MAGAZYNOWEGO tells the kind: 'WZ' an issue to a
   customer (the only kind imported), 'RW' an internal issue, 'MM' a
   transfer. ID_FS is the sales invoice the issue belongs to (GM_FS.ID). */
CREATE TABLE GM_WZ (
  ID                     INTEGER       NOT NULL,
  TYP_DOK_MAGAZYNOWEGO   VARCHAR(4)    DEFAULT 'WZ' NOT NULL,
  NUMER                  VARCHAR(40)   NOT NULL,
  NR                     INTEGER,
  KOD                    VARCHAR(10),
  MAGNUM                 INTEGER       NOT NULL,
  ID_PLATNIKA            INTEGER,
  ID_FS                  INTEGER,
  DATA_WYSTAWIENIA       DATE          NOT NULL,
  PLN_WARTOSC_NETTO      NUMERIC(15,2) DEFAULT 0 NOT NULL,
  PLN_KWOTA_VAT          NUMERIC(15,2) DEFAULT 0 NOT NULL,
  UWAGI                  VARCHAR(1000),
  CONSTRAINT PK_GM_WZ PRIMARY KEY (ID)
);
CREATE INDEX GM_WZ_DATA_WYSTAWIENIA ON GM_WZ (DATA_WYSTAWIENIA);
CREATE INDEX GM_WZ_MAGNUM ON GM_WZ (MAGNUM);
CREATE INDEX GM_WZ_FS ON GM_WZ (ID_FS);

/* Issue items: catalogue price in the currency of the price list with its rate,
   and the PLN sales price after discount; ILOSC_ZAREZ the reserved
   quantity. */
CREATE TABLE GM_WZPOZ (
  ID                               INTEGER       NOT NULL,
  ID_GLOWKI                        INTEGER       NOT NULL,
  LP                               INTEGER       NOT NULL,
  ID_TOWARU                        INTEGER       NOT NULL,
  ILOSC_PO                         NUMERIC(15,4) DEFAULT 0 NOT NULL,
  ILOSC_ZAREZ                      NUMERIC(15,4) DEFAULT 0 NOT NULL,
  CENA_KATALOGOWA                  NUMERIC(15,4) DEFAULT 0 NOT NULL,
  KURS_WALUTY_CENY_KATALOGOWEJ_PO  NUMERIC(15,4) DEFAULT 1 NOT NULL,
  CENA_SP_PLN_ALT_PO               NUMERIC(15,4) DEFAULT 0 NOT NULL,
  STAWKA_SPRZEDAZY_PO              SMALLINT      DEFAULT 0 NOT NULL,
  UWAGI                            VARCHAR(500),
  CONSTRAINT PK_GM_WZPOZ PRIMARY KEY (ID),
  CONSTRAINT FK_GM_WZPOZ_GLOWKA FOREIGN KEY (ID_GLOWKI)
    REFERENCES GM_WZ (ID) ON DELETE CASCADE
);
CREATE INDEX GM_WZPOZ_TOWAR ON GM_WZPOZ (ID_TOWARU);

COMMIT;
