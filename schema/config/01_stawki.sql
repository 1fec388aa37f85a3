/*
  Configuration database of the ERP (SQL dialect 3, default character set
  WIN1250), kept next to the source database.

  STAWKI: the VAT rates. GM_TOWARY.STAWKAVAT of the source database holds the
  ID of a row here. WARTOSC is the rate in whole percent (23, 8, 5, 0); NAZWA
  the label printed on documents ("23%", "zw" for exempt, "np" for not
  taxable in the country; those two have WARTOSC 0).
*/

CREATE TABLE STAWKI (
  ID        INTEGER      NOT NULL,
  NAZWA     VARCHAR(10)  NOT NULL,
  WARTOSC   SMALLINT     DEFAULT 0 NOT NULL,
  AKTYWNA   SMALLINT     DEFAULT 1 NOT NULL,
  CONSTRAINT PK_STAWKI PRIMARY KEY (ID)
);

COMMIT;
