// Contractors: the record filled from the source query, the binder of the CRM
// procedure, every outcome with its counters, detail and rejection lines, the
// full import's frame and the single-contractor entry.
#include "phases/master/contractors.h"

#include "db/error.h"
#include "db/script.h"
#include "phases_fixture.h"
#include "platform/cp1250.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kerv::phases {
namespace {

using testy::cp;

// ---- Pure pieces ----

TEST(GrupaCenowa, FirstConfiguredIdentifierInTheOrderRetailAToDWins) {
  db::TOpcjeGImp o;
  o.C_CENY_IMPORT_DETAL = 1;
  o.C_CENY_IMPORT_A = 2;
  o.C_CENY_IMPORT_B = 3;
  o.C_CENY_IMPORT_C = 3;  // the same level configured twice: B wins
  o.C_CENY_IMPORT_D = 5;
  const std::pair<std::int32_t, std::int32_t> przypadki[] = {{1, 0}, {2, 1}, {3, 2}, {5, 4}, {4, -1}, {6, -1}, {0, -1}};
  for (auto [rceny, grupa] : przypadki) EXPECT_EQ(GrupaCenowa(rceny, o), grupa) << rceny;

  db::TOpcjeGImp brak;  // no key configured: every identifier is -1
  EXPECT_EQ(GrupaCenowa(1, brak), -1);
  EXPECT_EQ(GrupaCenowa(-1, brak), 0) << "only a source level of -1 equals an absent key";
}

TEST(TypKontrahenta, FromThePurchaserAndDelivererFlags) {
  EXPECT_EQ(TypKontrahenta(true, true), "ODBIORCA/DOSTAWCA");
  EXPECT_EQ(TypKontrahenta(true, false), "ODBIORCA");
  EXPECT_EQ(TypKontrahenta(false, true), "DOSTAWCA");
  EXPECT_EQ(TypKontrahenta(false, false), "");
}

TEST(UwagiKontrahenta, DescriptionThenRoleWordsOnLinesOfTheirOwn) {
  EXPECT_EQ(UwagiKontrahenta("", false, true, true, false), "odbiorca\r\nakwizytor");
  EXPECT_EQ(UwagiKontrahenta("Opis", true, true, true, true), "Opis\r\ndostawca\r\nodbiorca\r\nakwizytor\r\narchiwalny");
  EXPECT_EQ(UwagiKontrahenta("Opis", false, false, false, false), "Opis");
  EXPECT_EQ(UwagiKontrahenta("", false, false, false, true), "archiwalny");
}

TEST(ZapytanieKontrahentow, TheTwoFormsDifferInTheirLastLineOnly) {
  const std::string pelne = ZapytanieKontrahentow(false), jedno = ZapytanieKontrahentow(true);
  const std::string wspolne = "Where K.CONTACT_TYPE=0 \r\n";
  ASSERT_EQ(pelne.substr(pelne.size() - 14), " ORDER BY K.ID");
  ASSERT_EQ(jedno.substr(jedno.size() - 14), "AND K.ID = :ID");
  EXPECT_EQ(pelne.substr(0, pelne.size() - 14), jedno.substr(0, jedno.size() - 14));
  EXPECT_EQ(pelne.substr(pelne.size() - 14 - wspolne.size(), wspolne.size()), wspolne);
}

// ---- Against the development databases ----

class Kontrahenci : public testy::NaBazach {
 protected:
  Kontrahenci() { opcje.ImportKontrahentow = true; }

  /// A contractor (contact type 0) with a short name; `ustaw` sets further columns (SQL, UTF-8).
  void kontrahent(int id, const std::string& skrot, const std::string& ustaw = "") {
    zrodloSql("INSERT INTO R3_CONTACTS (ID, CONTACT_TYPE, SHORT_NAME) VALUES (" + std::to_string(id) + ", 0, '" +
              skrot + "')");
    if (!ustaw.empty()) zrodloSql("UPDATE R3_CONTACTS SET " + ustaw + " WHERE ID = " + std::to_string(id));
  }

  /// The record the phase fills for one source contractor.
  TKontrahent rekord(int id) {
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query q(zrodlo->dbKervSQL, t, ZapytanieKontrahentow(true));
    q.param("ID").setInt(id);
    q.open();
    TKontrahent r;
    if (q.eof()) {
      ADD_FAILURE() << "no contractor " << id;
      return r;
    }
    WypelnijKontrahenta(r, q, TKolumnyKontrahenta(q), opcje);
    return r;
  }

  std::int32_t pelny() { return ImportujKontrahentow(nowyKontekst(), -1); }

  /// A column of a CRM contractor, as text.
  std::string kolumna(const std::string& nazwa, std::int32_t id) {
    return crm1("SELECT " + nazwa + " FROM KONTRAHENT WHERE ID = " + std::to_string(id)).at(0);
  }
  std::int32_t wCache(int id) {
    std::int32_t v = -1;
    k->Cache.Znajdz(kListaKontrahentow, id, v);
    return v;
  }

  /// The run log without the rate line, whose presence depends on the time measured.
  std::vector<std::string> bezTempa() const {
    std::vector<std::string> l = linie();
    const std::string tempo = cp(" kontrahentów/s");
    l.erase(std::remove_if(l.begin(), l.end(),
                           [&](const std::string& s) {
                             return s.size() > tempo.size() && s.compare(s.size() - tempo.size(), tempo.size(), tempo) == 0;
                           }),
            l.end());
    return l;
  }

  static std::string podsumowanie(int nowych, int starych, int zaktualizowanych, int zaDuzo, int skrot) {
    return cp("Nowych: ") + std::to_string(nowych) + ", starych: " + std::to_string(starych) +
           ", zaktualizowanych: " + std::to_string(zaktualizowanych) +
           cp(", błędnych, za dużo rekordów odpowiadających: ") + std::to_string(zaDuzo) +
           cp(", błędnych, inny kontrahent ma ten sam skrót: ") + std::to_string(skrot);
  }

  /// Replaces the CRM procedure by one with the same inputs that answers what TEST_WYNIK_KH holds.
  void udawanaProcedura() {
    crmSql("CREATE TABLE TEST_WYNIK_KH (OAKCJA SMALLINT, OID INTEGER)");
    crmSql("INSERT INTO TEST_WYNIK_KH VALUES (0, 0)");
    const std::string schemat = test::readSourceFile("schema/crm/02_master.sql");
    const auto od = schemat.find("CREATE PROCEDURE SP_IMPORTUJKONTRAHENTA (");
    const auto doAs = schemat.find("\nAS\n", od);
    ASSERT_NE(od, std::string::npos);
    ASSERT_NE(doAs, std::string::npos);
    db::runScript(crm->BazaDanych, "SET TERM ^ ;\nCREATE OR ALTER" + schemat.substr(od + 6, doAs - od - 6) +
                                       "\nAS\nBEGIN\n  SELECT FIRST 1 OAKCJA, OID FROM TEST_WYNIK_KH INTO :OAKCJA, "
                                       ":OIDKONTRAHENTA;\n  OSPOSZNAL = 0;\nEND^\n");
  }
  void wynikProcedury(int akcja, int id) {
    crmSql("UPDATE TEST_WYNIK_KH SET OAKCJA = " + std::to_string(akcja) + ", OID = " + std::to_string(id));
  }

  /// Work of a caller in the CRM transaction, not committed.
  void pracaWywolujacego() {
    db::StartTransakcji(crm->Transaction);
    db::Query q(crm->BazaDanych, crm->Transaction, "INSERT INTO SLOWNIK (ID, IDTYPU, NAZWA) VALUES (777, 99, 'X')");
    q.execute();
  }
  std::int64_t pracaWidoczna() { return crmLiczba("SELECT COUNT(*) FROM SLOWNIK WHERE ID = 777"); }
};

// The record

TEST_F(Kontrahenci, FullNameIsTrimmedAndUpperCasedOrTheShortNameAsRead) {
  kontrahent(1, "Hurt", "FULL_NAME = '  Hurtownia Łódź sp. z o.o. '");
  kontrahent(2, " Sklep u Ani ", "FULL_NAME = '   '");
  kontrahent(3, "bez nazwy");
  EXPECT_EQ(rekord(1).PelnaNazwa, cp("HURTOWNIA ŁÓDŹ SP. Z O.O."));
  EXPECT_EQ(rekord(2).PelnaNazwa, " Sklep u Ani ");
  EXPECT_EQ(rekord(3).PelnaNazwa, "bez nazwy");
  EXPECT_EQ(rekord(1).IdZrodla, "1");
}

TEST_F(Kontrahenci, EmailIsTrimmedCheckedAndDefaultFirst) {
  const std::string dlugi = std::string(70, 'a') + "@firma.com.pl";  // 83 characters
  const std::string miesci = std::string(67, 'a') + "@firma.com.pl";  // 80
  const std::pair<std::string, std::string> przypadki[] = {
      {" biuro@firma.pl  ", "biuro@firma.pl"},
      {"biuro@firma", ""},
      {"jan..kowalski@firma.pl", ""},
      {"księgowość@firma.pl", ""},
      {"\"Dział Handlowy\"@firma.pl", "\"Dział Handlowy\"@firma.pl"},
      {miesci, miesci},
      {dlugi, ""},  // the CRM keeps 80 characters: a cut address would be another mailbox
  };
  int id = 0;
  for (const auto& [adres, oczekiwany] : przypadki) {
    ++id;
    kontrahent(id, "K" + std::to_string(id));
    zrodloSql("INSERT INTO R3_CONTACT_WEB_ADDRESSES (ID, CONTACT_ID, TYPE_ID, ADDRESS, DEFAULT_ADDRESS) VALUES (" +
              std::to_string(id) + ", " + std::to_string(id) + ", 4, '" + adres + "', 1)");
    EXPECT_EQ(rekord(id).Email, cp(oczekiwany.c_str())) << adres;
  }
  kontrahent(50, "DWA");
  zrodloSql("INSERT INTO R3_CONTACT_WEB_ADDRESSES (ID, CONTACT_ID, TYPE_ID, ADDRESS, DEFAULT_ADDRESS) "
            "VALUES (51, 50, 4, 'inny@firma.pl', 0)");
  zrodloSql("INSERT INTO R3_CONTACT_WEB_ADDRESSES (ID, CONTACT_ID, TYPE_ID, ADDRESS, DEFAULT_ADDRESS) "
            "VALUES (52, 50, 4, 'glowny@firma.pl', 1)");
  zrodloSql("INSERT INTO R3_CONTACT_WEB_ADDRESSES (ID, CONTACT_ID, TYPE_ID, ADDRESS, DEFAULT_ADDRESS) "
            "VALUES (53, 50, 5, 'www.firma.pl', 1)");
  EXPECT_EQ(rekord(50).Email, "glowny@firma.pl");
  EXPECT_EQ(rekord(50).Www, "www.firma.pl");
}

TEST_F(Kontrahenci, TownIsThePostOfficeUnlessBlankAndAddressTheStreet) {
  kontrahent(1, "A", "STREET = 'ul. Długa', PLACE = 'Wieliczka', POCZTA = '  '");
  kontrahent(2, "B", "STREET = 'ul. Krótka', PLACE = 'Zabierzów', POCZTA = 'Kraków'");
  const TKontrahent a = rekord(1), b = rekord(2);
  EXPECT_EQ(a.Miasto, cp("Wieliczka"));
  EXPECT_EQ(a.Adres, cp("ul. Długa"));
  EXPECT_EQ(b.Miasto, cp("Kraków"));
  EXPECT_EQ(b.Miejscowosc, cp("Zabierzów"));
  EXPECT_EQ(b.Adres, b.Ulica);
}

TEST_F(Kontrahenci, SecondPhoneIsTheNextOfTypeOneNeverTheFirstAgain) {
  // A fax entered before the landlines: its id is the contractor's smallest.
  kontrahent(1, "A");
  zrodloSql("INSERT INTO R3_CONTACT_PHONES (ID, CONTACT_ID, TYPE_ID, NUMBER) VALUES (10, 1, 2, 'fax')");
  zrodloSql("INSERT INTO R3_CONTACT_PHONES (ID, CONTACT_ID, TYPE_ID, NUMBER) VALUES (11, 1, 1, 'pierwszy')");
  zrodloSql("INSERT INTO R3_CONTACT_PHONES (ID, CONTACT_ID, TYPE_ID, NUMBER) VALUES (12, 1, 3, 'komorka')");
  zrodloSql("INSERT INTO R3_CONTACT_PHONES (ID, CONTACT_ID, TYPE_ID, NUMBER) VALUES (13, 1, 1, 'drugi')");
  kontrahent(2, "B");
  zrodloSql("INSERT INTO R3_CONTACT_PHONES (ID, CONTACT_ID, TYPE_ID, NUMBER) VALUES (14, 2, 3, 'komorka')");
  zrodloSql("INSERT INTO R3_CONTACT_PHONES (ID, CONTACT_ID, TYPE_ID, NUMBER) VALUES (15, 2, 1, 'jedyny')");
  const TKontrahent a = rekord(1), b = rekord(2);
  EXPECT_EQ(a.Telefon1, "pierwszy");
  EXPECT_EQ(a.Telefon2, "drugi");
  EXPECT_EQ(a.Fax, "fax");
  EXPECT_EQ(b.Telefon1, "jedyny");
  EXPECT_EQ(b.Telefon2, "");
}

TEST_F(Kontrahenci, PriceGroupsFromTheConfiguredLevels) {
  opcje.C_CENY_IMPORT_DETAL = 1;
  opcje.C_CENY_IMPORT_A = 2;
  opcje.C_CENY_IMPORT_B = 3;
  opcje.C_CENY_IMPORT_C = 3;
  opcje.C_CENY_IMPORT_D = 5;
  const std::pair<const char*, std::int32_t> przypadki[] = {{"1", 0}, {"2", 1}, {"3", 2}, {"5", 4}, {"6", -1}, {"NULL", -1}};
  int id = 0;
  for (const auto& [rceny, grupa] : przypadki) {
    ++id;
    kontrahent(id, "K" + std::to_string(id));
    zrodloSql("INSERT INTO GM_KONTRAHENCI (IDK, RCENY) VALUES (" + std::to_string(id) + ", " + rceny + ")");
    EXPECT_EQ(rekord(id).GrupaCenowa, grupa) << rceny;
  }
  kontrahent(++id, "bez warunkow");
  EXPECT_EQ(rekord(id).GrupaCenowa, -1) << "no trade terms read as level 0, configured nowhere";
  opcje.C_CENY_IMPORT_B = 0;
  EXPECT_EQ(rekord(id).GrupaCenowa, 2) << "level 0 configured for B";
}

TEST_F(Kontrahenci, PaymentFormsFromTheSourceMethodName) {
  const std::pair<const char*, std::int32_t> przypadki[] = {
      {"Przelew 14 dni", 3}, {"PRZELEW", 3}, {"za pobraniem", 9}, {"Gotówka", 1}, {"barter", 5}, {"  ", 0}};
  int id = 0;
  for (const auto& [nazwa, forma] : przypadki) {
    ++id;
    zrodloSql("INSERT INTO GM_SPOSOBY_ZAP (ID, NAZWA) VALUES (" + std::to_string(id) + ", '" + nazwa + "')");
    kontrahent(id, "K" + std::to_string(id));
    zrodloSql("INSERT INTO GM_KONTRAHENCI (IDK, SPOSOB_ZAP) VALUES (" + std::to_string(id) + ", " + std::to_string(id) + ")");
    EXPECT_EQ(rekord(id).IdFormyPlatnosci, forma) << nazwa;
  }
  kontrahent(++id, "bez sposobu");
  EXPECT_EQ(rekord(id).IdFormyPlatnosci, 0) << "NULL";
}

TEST_F(Kontrahenci, RemarksAndContractorTypeFromTheFlags) {
  kontrahent(1, "A", "PURCHASER = 1, CANVASSER = 1");
  zrodloSql("INSERT INTO R3_DESCRIPTIONS (ID, CONTENT) VALUES (1, 'Stały klient')");
  kontrahent(2, "B", "DELIVERER = 1, ARCHIWALNY = 1, DESCRIPTION_ID = 1");
  kontrahent(3, "C", "PURCHASER = 1, DELIVERER = 1");
  kontrahent(4, "D");
  const TKontrahent a = rekord(1), b = rekord(2), c = rekord(3), d = rekord(4);
  EXPECT_EQ(a.Uwagi, "odbiorca\r\nakwizytor");
  EXPECT_EQ(a.TypKontrahenta, "ODBIORCA");
  EXPECT_EQ(b.Uwagi, cp("Stały klient\r\ndostawca\r\narchiwalny"));
  EXPECT_EQ(b.Opis, cp("Stały klient"));
  EXPECT_EQ(b.TypKontrahenta, "DOSTAWCA");
  EXPECT_EQ(c.Uwagi, "dostawca\r\nodbiorca");
  EXPECT_EQ(c.TypKontrahenta, "ODBIORCA/DOSTAWCA");
  EXPECT_EQ(d.Uwagi, "");
  EXPECT_EQ(d.TypKontrahenta, "");
}

TEST_F(Kontrahenci, TradeTermsCaretakerStatusGroupAndCompanyData) {
  zrodloSql("INSERT INTO R3_CONTACT_GROUPS (ID, NAME) VALUES (1, 'Hurtownie')");
  kontrahent(1, "A", "TAXID = '123-456-78-90', GROUP_ID = 1");
  kontrahent(100, "Kowalski Jan");
  zrodloSql("UPDATE R3_CONTACTS SET CONTACT_TYPE = 2 WHERE ID = 100");
  zrodloSql("INSERT INTO R3_CONTACTS_WORKERS (ID, CONTACT_ID, IMIE_PIERWSZE, NAZWISKO) VALUES (1, 100, 'Jan', 'Kowalski')");
  zrodloSql("INSERT INTO CRM_OS_PERSONS (ID, CONTACT_ID, LOGIN) VALUES (1, 100, 'jkowalski')");
  zrodloSql("INSERT INTO CRM_RESPONSIBILITIES (RESP_ID, OS_PERSON_ID) VALUES (1, 1)");
  zrodloSql("INSERT INTO R3_CONTACTS_CRM (CONTACT_ID, RESPONSIBILITY_ID, PRIVATE) VALUES (1, 1, 1)");
  zrodloSql("INSERT INTO R3_CONTACTS_FIRMS (CONTACT_ID, REGON) VALUES (1, '12345678512347')");
  zrodloSql("INSERT INTO GM_KONTRAHENCI (IDK, MAXDLUG) VALUES (1, 2500.50)");
  kontrahent(2, "B");
  const TKontrahent a = rekord(1), b = rekord(2);
  EXPECT_EQ(a.Opiekun, "Jan Kowalski");
  EXPECT_EQ(a.Status, "PRYWATNY");
  EXPECT_EQ(a.Podgrupa, "Hurtownie");
  EXPECT_EQ(a.Regon, "12345678512347");
  EXPECT_EQ(a.Nip, "123-456-78-90");
  EXPECT_DOUBLE_EQ(a.LimitKredytu, 2500.5);
  EXPECT_EQ(a.Firma, 1);
  EXPECT_EQ(a.FaktKlucz, -1);
  EXPECT_EQ(b.Opiekun, "");
  EXPECT_EQ(b.Status, "");
  EXPECT_DOUBLE_EQ(b.LimitKredytu, 0);
  EXPECT_GT(a.DataWpisu.value, DateTime::today().value - 1);
}

// The binder

TEST_F(Kontrahenci, BinderKnowsTheProcedureDeclaredParameters) {
  crm->IBSPKH.prepare();
  const auto& p = ParametryImportuKontrahenta();
  EXPECT_EQ(crm->IBSPKH.inputNames(), std::vector<std::string>(p.begin() + 3, p.end()));
  EXPECT_EQ(crm1("SELECT TRIM(RDB$PARAMETER_NAME) FROM RDB$PROCEDURE_PARAMETERS WHERE "
                 "RDB$PROCEDURE_NAME = 'SP_IMPORTUJKONTRAHENTA' AND RDB$PARAMETER_TYPE = 1 ORDER BY RDB$PARAMETER_NUMBER"),
            std::vector<std::string>(p.begin(), p.begin() + 3));
}

TEST_F(Kontrahenci, BinderPutsEveryValueInItsParameterCutToItsWidth) {
  opcje.WERSJAZRODLA = 3;
  opcje.IDOPERATORA = 11;
  opcje.IDODDZIALU = 12;
  TKontrahent r;
  r.IdZrodla = "4711";
  r.SkrotNazwy = std::string(45, 'S');
  r.PelnaNazwa = std::string(260, 'P');
  r.Nip = "'1234567890'1234567890XYZ";
  r.Regon = std::string(14, '9');
  r.DataWpisu = DateTime::encode(2024, 5, 6, 7, 8, 9);
  r.Uwagi = std::string(5000, 'U');
  r.Adres = std::string(260, 'A');
  r.Miasto = std::string(90, 'M');
  r.KodPocztowy = "12-345-678X";
  r.NrDomu = "12345678901";
  r.NrMieszkania = "ABCDEFGHIJK";
  r.Wojewodztwo = std::string(90, 'W');
  r.Kraj = std::string(90, 'K');
  r.TypKontrahenta = "ODBIORCA";
  r.Telefon1 = std::string(25, '1');
  r.Telefon2 = std::string(25, '2');
  r.Fax = std::string(25, '3');
  r.Email = "biuro@firma.pl";
  r.Www = std::string(260, 'w');
  r.GrupaCenowa = 3;
  r.LimitKredytu = 2500.5;
  r.IdFormyPlatnosci = 9;
  r.Opiekun = std::string(130, 'O');
  r.Status = "PRYWATNY";
  r.Podgrupa = std::string(90, 'G');
  auto& kk = nowyKontekst();
  db::StartTransakcji(crm->Transaction);
  const TWynikKontrahenta w = ZapiszKontrahenta(crm->IBSPKH, r, kk.Opcje);
  db::CommitTransakcji(crm->Transaction);
  ASSERT_EQ(w.akcja, AKCJA_NOWY);
  ASSERT_GT(w.id, 0);

  const std::pair<const char*, std::string> kolumny[] = {
      {"SKROTNAZWY", std::string(30, 'S')},
      {"PELNANAZWA", std::string(250, 'P')},
      {"NIP", "12345678901234567890"},
      {"REGON", std::string(13, '9')},
      {"UWAGI", std::string(5000, 'U')},
      {"FIRMA", "1"},
      {"IDCENTRALI", "-1"},
      {"IDODDZIALU", "12"},
      {"IDOPERATORA", "11"},
      {"ADRES", std::string(250, 'A')},
      {"MIASTO", std::string(80, 'M')},
      {"KODPOCZTOWY", "12-345-678"},
      {"ADRESDOM", "1234567890"},
      {"ADRESMIESZKANIE", "ABCDEFGHIJ"},
      {"WOJEWODZTWO", std::string(80, 'W')},
      {"KRAJ", std::string(80, 'K')},
      {"ADRESKOR || MIASTOKOR || KODPOCZTOWYKOR || ADRESDOMKOR || ADRESMIESZKANIEKOR || WOJEWODZTWOKOR || KRAJKOR", ""},
      {"TYPKONTRAHENTA", "ODBIORCA"},
      {"USUNIETY", "0"},
      {"TELEFON1", std::string(20, '1')},
      {"TELEFON2", std::string(20, '2')},
      {"FAX", std::string(20, '3')},
      {"EMAIL", "biuro@firma.pl"},
      {"WWW", std::string(250, 'w')},
      {"SKYPE || NRDEALERSKI || EXXLOGIN || KIERUNEK || TELEFONKOMORKOWY || ZRODLOKONTAKTU", ""},
      {"IDZRODLOKONTAKTU", "-1"},
      {"GRUPACENOWA", "3"},
      {"IDPOLECAJACEGO", "-1"},
      {"CAST(LIMITWARTOSC * 10 AS INTEGER)", "25005"},
      {"CAST(ODSETKIPROCENT AS INTEGER)", "0"},
      {"CAST(RABATPROC AS INTEGER)", "0"},
      {"IDGRUPAMANAGEROW", "-1"},
      {"IDFORMYPLATNOSCI", "9"},
      {"TERMINPLATNOSCI", "0"},
      {"IDPODGRUPY", "-1"},
      {"FAKTKLUCZ", "-1"},
      {"MANAGER", std::string(121, 'O')},
      {"STATUS", "PRYWATNY"},
      {"PODGRUPA", std::string(80, 'G')},
  };
  for (const auto& [nazwa, wartosc] : kolumny) EXPECT_EQ(kolumna(nazwa, w.id), wartosc) << nazwa;
  EXPECT_EQ(crm1("SELECT IDTABELI || '|' || IDLICZ || '|' || IDTABELIOUT || '|' || IDOUT || '|' || NUMERDOK || '|' || "
                 "IDSYSTEMOUT || '|' || WERSJAZRODLA FROM IMPEKSP"),
            std::vector<std::string>{"25|" + std::to_string(w.id) + "|25|4711|" + std::string(45, 'S') + "|10|3"});
}

TEST_F(Kontrahenci, BinderRefusesAProcedureDeclaredOtherwise) {
  auto& kk = nowyKontekst();
  db::StoredProc inna(crm->BazaDanych, crm->Transaction, "SP_WYDAJDODAJPOZYCJESLOWNIKA");
  EXPECT_THROW(ZapiszKontrahenta(inna, TKontrahent{}, kk.Opcje), db::DbError);
  EXPECT_FALSE(crm->Transaction.active()) << "nothing was executed";
}

// Outcomes, counters, detail and rejection lines

TEST_F(Kontrahenci, NewThenUnchangedThenUpdated) {
  opcje.KontrahenciWszystkieDane = true;
  kontrahent(1, "ALFA", "FULL_NAME = 'Alfa sp. z o.o.'");
  const std::int32_t id = pelny();
  ASSERT_GT(id, 0);
  const std::vector<std::string> oczekiwane = {
      "Before: 0 ",
      cp("Rozpoczynam import kontrahentów..."),
      "  - otwieranie zapytania",
  };
  const auto l = bezTempa();
  ASSERT_EQ(l.size(), 13u);
  EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 3), oczekiwane);
  EXPECT_TRUE(linieZapytania(l, 2, 1));
  EXPECT_EQ(std::vector<std::string>(l.begin() + 8, l.end()),
            (std::vector<std::string>{"FULL_NAME/ID Velto", "DOD: ALFA SP. Z O.O. (" + std::to_string(id) + ")",
                                      "After: 0 ", podsumowanie(1, 0, 0, 0, 0), ""}));
  EXPECT_EQ(wCache(1), id);
  EXPECT_TRUE(k->Cache.Posortowana(kListaKontrahentow));
  EXPECT_FALSE(crm->Transaction.active());
  EXPECT_EQ(wywolaneHaki(), (std::vector<std::string>{"SP_ON_BEFORE_I_KONTRAHENT", "SP_ON_AFTER_I_KONTRAHENT"}));

  EXPECT_EQ(pelny(), id);
  EXPECT_NE(std::find(linie().begin(), linie().end(), "STA: ALFA SP. Z O.O. (" + std::to_string(id) + ")"), linie().end());
  EXPECT_NE(std::find(linie().begin(), linie().end(), podsumowanie(0, 1, 0, 0, 0)), linie().end());

  zrodloSql("UPDATE R3_CONTACTS SET FULL_NAME = 'Alfa SA' WHERE ID = 1");
  EXPECT_EQ(pelny(), id);
  EXPECT_NE(std::find(linie().begin(), linie().end(), "AKT: ALFA SA (" + std::to_string(id) + ")"), linie().end());
  EXPECT_NE(std::find(linie().begin(), linie().end(), podsumowanie(0, 0, 1, 0, 0)), linie().end());
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTRAHENT"), 1);
  EXPECT_TRUE(odrzuty().empty());
}

TEST_F(Kontrahenci, RefusalsAreCountedReportedAndNeverCached) {
  opcje.SZUKACNIP = 1;
  crmSql("INSERT INTO KONTRAHENT (ID, SKROTNAZWY, NIP) VALUES (9001, 'X1', '1234567890')");
  crmSql("INSERT INTO KONTRAHENT (ID, SKROTNAZWY, NIP) VALUES (9002, 'X2', '123 456 78 90')");
  crmSql("INSERT INTO KONTRAHENT (ID, SKROTNAZWY) VALUES (9003, 'BETA')");
  kontrahent(1, "Alfa", "FULL_NAME = 'Alfa', TAXID = '123-456-78-90'");  // two CRM contractors share the tax id
  kontrahent(2, "Beta", "FULL_NAME = 'Beta SA'");                        // the short name is taken
  kontrahent(3, "Gamma", "FULL_NAME = 'Gamma'");
  EXPECT_GT(pelny(), 0);
  const std::string zaDuzo = cp("Odpowiada za dużo rekordów: ALFA/Alfa/");
  const std::string skrot = cp("Inny kontrahent ma ten sam skrót: BETA SA Beta");
  EXPECT_EQ(odrzuty(), (std::vector<std::string>{zaDuzo, skrot}));
  auto ma = [this](const std::string& s) { return std::find(linie().begin(), linie().end(), s) != linie().end(); };
  EXPECT_TRUE(ma("BLD: ALFA"));
  EXPECT_TRUE(ma("ODRZUT: " + zaDuzo));
  EXPECT_TRUE(ma("SKR: BETA SABeta"));
  EXPECT_TRUE(ma("ODRZUT: " + skrot));
  EXPECT_TRUE(ma(podsumowanie(1, 0, 0, 1, 1)));
  EXPECT_EQ(wCache(1), -1);
  EXPECT_EQ(wCache(2), -1);
  EXPECT_GT(wCache(3), 0);

  // Adding new contractors switched off: contractors the CRM does not know are refused without a counter.
  opcje.NIEDODAJNOWEGO = 1;
  kontrahent(4, "Delta", "FULL_NAME = 'Delta'");
  EXPECT_GT(pelny(), 0) << "Gamma is still accepted";
  const std::string nieDodawac = cp("Opcje nie pozwalają na dodanie kontrahenta DELTA Delta");
  EXPECT_TRUE(ma("BLD: DELTADelta"));
  EXPECT_TRUE(ma("ODRZUT: " + nieDodawac));
  EXPECT_TRUE(ma(cp("ODRZUT: Opcje nie pozwalają na dodanie kontrahenta BETA SA Beta")));
  EXPECT_TRUE(ma(podsumowanie(0, 1, 0, 1, 0)));
  EXPECT_EQ(odrzuty().back(), nieDodawac);
  EXPECT_EQ(wCache(4), -1);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTRAHENT"), 4);
}

TEST_F(Kontrahenci, OutcomesTheCrmDoesNotDefineAreNeitherCountedNorLogged) {
  udawanaProcedura();
  kontrahent(1, "Alfa", "FULL_NAME = 'Alfa'");
  for (int akcja : {2, 3, 8, 255}) {
    wynikProcedury(akcja, 55);
    auto& kk = nowyKontekst();
    EXPECT_EQ(ImportujKontrahentow(kk, 1), -1) << akcja;
    EXPECT_TRUE(linie().empty()) << akcja;
    EXPECT_EQ(wCache(1), -1) << akcja;
    kk.Crm.Transaction.rollback();
  }
  wynikProcedury(3, 55);
  EXPECT_EQ(pelny(), -1);
  EXPECT_NE(std::find(linie().begin(), linie().end(), podsumowanie(0, 0, 0, 0, 0)), linie().end());
  EXPECT_TRUE(odrzuty().empty());
}

TEST_F(Kontrahenci, OnlyTheLowByteOfTheOutcomeCountsAndOnlyPositiveIdsAreCached) {
  udawanaProcedura();
  kontrahent(1, "Alfa", "FULL_NAME = 'Alfa'");
  wynikProcedury(1, 0);
  auto& kk = nowyKontekst();
  EXPECT_EQ(ImportujKontrahentow(kk, 1), 0) << "updated with id 0: returned";
  EXPECT_EQ(linie(), std::vector<std::string>{"AKT: ALFA (0)"});
  EXPECT_EQ(wCache(1), -1) << "but not cached";

  wynikProcedury(256 + AKCJA_BEZ_ZMIAN, 77);
  EXPECT_EQ(ImportujKontrahentow(kk, 1), 77);
  EXPECT_EQ(linie().back(), "STA: ALFA (77)");
  EXPECT_EQ(wCache(1), 77);
  kk.Crm.Transaction.rollback();
}

// The full import's frame

TEST_F(Kontrahenci, SwitchedOffDoesNothing) {
  opcje.ImportKontrahentow = false;
  kontrahent(1, "Alfa");
  EXPECT_EQ(pelny(), -1);
  EXPECT_TRUE(linie().empty());
  EXPECT_TRUE(wywolaneHaki().empty());
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTRAHENT"), 0);
}

TEST_F(Kontrahenci, BeforeHookCanSkipThePhase) {
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, WYNIK, KOMUNIKAT) VALUES ('SP_ON_BEFORE_I_KONTRAHENT', 3, 'nie teraz')");
  kontrahent(1, "Alfa");
  EXPECT_EQ(pelny(), -1);
  EXPECT_EQ(linie(), std::vector<std::string>{"Before: 3 nie teraz"});
  EXPECT_EQ(wywolaneHaki(), std::vector<std::string>{"SP_ON_BEFORE_I_KONTRAHENT"});
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTRAHENT"), 0);
}

TEST_F(Kontrahenci, StopRequestStillCommitsWhatTheTransactionHolds) {
  kontrahent(1, "Alfa");
  auto& kk = nowyKontekst();
  pracaWywolujacego();
  kk.Zatrzymaj();
  EXPECT_EQ(ImportujKontrahentow(kk, -1), -1);
  EXPECT_EQ(linie().size(), 9u) << "hook line, title, query runner lines and the detail header; no summary";
  EXPECT_EQ(linie().back(), "FULL_NAME/ID Velto");
  EXPECT_FALSE(crm->Transaction.active());
  EXPECT_EQ(pracaWidoczna(), 1);
  EXPECT_EQ(wywolaneHaki(), std::vector<std::string>{"SP_ON_BEFORE_I_KONTRAHENT"});
}

TEST_F(Kontrahenci, RowErrorAfterAPeriodicCommitKeepsTheCommittedRowsAndStops) {
  crmSql("CREATE TRIGGER TEST_KONTRAHENT_BLAD FOR KONTRAHENT BEFORE INSERT AS BEGIN "
         "IF (NEW.SKROTNAZWY = 'K2001') THEN EXCEPTION E_CRM; END");
  db::runScript(zrodlo->dbKervSQL,
                "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 2001) DO BEGIN "
                "INSERT INTO R3_CONTACTS (ID, CONTACT_TYPE, SHORT_NAME) VALUES (:I, 0, 'K' || :I); "
                "I = I + 1; END END^\n");
  auto& kk = nowyKontekst();
  const std::int32_t wynik = ImportujKontrahentow(kk, -1);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTRAHENT"), 2000);
  EXPECT_EQ(std::to_string(wynik), crm1("SELECT MAX(ID) FROM KONTRAHENT").at(0)) << "the result so far";
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(1): 0 - ")), 0u) << bledy()[0];
  EXPECT_TRUE(kk.Zatrzymano());
  EXPECT_EQ(linie().back(), "DOD: K2000 (" + std::to_string(wynik) + ")") << "no summary";
  EXPECT_EQ(wywolaneHaki(), std::vector<std::string>{"SP_ON_BEFORE_I_KONTRAHENT"});
  EXPECT_FALSE(crm->Transaction.active());
}

// The single-contractor entry

TEST_F(Kontrahenci, SingleAnswersFromTheCacheWithoutTouchingEitherDatabase) {
  opcje.ImportKontrahentow = false;
  auto& kk = nowyKontekst();
  kk.Cache.Dodaj(kListaKontrahentow, 42, 4242);
  EXPECT_EQ(ImportujKontrahentow(kk, 42), 4242);
  EXPECT_TRUE(linie().empty());
  EXPECT_FALSE(kk.ZapytanieKontrahentow->prepared());
  EXPECT_FALSE(crm->Transaction.active());
}

TEST_F(Kontrahenci, SingleImportsInsideTheCallersTransactionAndNeverCommits) {
  opcje.ImportKontrahentow = false;
  kontrahent(5, "Alfa", "FULL_NAME = 'Alfa'");
  auto& kk = nowyKontekst();
  pracaWywolujacego();
  const std::int32_t id = ImportujKontrahentow(kk, 5);
  ASSERT_GT(id, 0);
  EXPECT_EQ(linie(), std::vector<std::string>{"DOD: ALFA (" + std::to_string(id) + ")"});
  EXPECT_EQ(wCache(5), id);
  EXPECT_TRUE(crm->Transaction.active());
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTRAHENT"), 0) << "not committed";
  EXPECT_EQ(ImportujKontrahentow(kk, 5), id);
  EXPECT_EQ(linie().size(), 1u) << "the second call answers from the cache";
  db::CommitTransakcji(crm->Transaction);
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTRAHENT"), 1);
  EXPECT_EQ(pracaWidoczna(), 1);
}

TEST_F(Kontrahenci, SingleForAPersonOrAMissingIdReturnsMinusOne) {
  kontrahent(6, "Nowak Anna");
  zrodloSql("UPDATE R3_CONTACTS SET CONTACT_TYPE = 1 WHERE ID = 6");
  auto& kk = nowyKontekst();
  EXPECT_EQ(ImportujKontrahentow(kk, 6), -1);
  EXPECT_EQ(ImportujKontrahentow(kk, 999), -1);
  EXPECT_TRUE(linie().empty());
  EXPECT_EQ(ImportujKontrahentow(kk, 0), -1);
  EXPECT_EQ(ImportujKontrahentow(kk, -7), -1);
  EXPECT_EQ(linie(), (std::vector<std::string>{"FULL_NAME/ID Velto", "FULL_NAME/ID Velto"}));
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTRAHENT"), 0);
  EXPECT_TRUE(bledy().empty());
}

TEST_F(Kontrahenci, ContractorQueryStaysPreparedBetweenSingleCalls) {
  kontrahent(1, "Alfa");
  kontrahent(2, "Beta");
  auto& kk = nowyKontekst();
  db::Query& q = *kk.ZapytanieKontrahentow;
  ImportujKontrahentow(kk, 1);
  ASSERT_TRUE(q.prepared());
  EXPECT_EQ(q.sql(), ZapytanieKontrahentow(true));
  // The statement of the first call is the one the second call runs.
  const Firebird::IMessageMetadata* wejscie = q.inputLayout().meta();
  ImportujKontrahentow(kk, 2);
  EXPECT_TRUE(q.prepared());
  EXPECT_EQ(q.inputLayout().meta(), wejscie);
  EXPECT_GT(wCache(2), 0);
  db::CommitTransakcji(crm->Transaction);

  // A full import takes the full text; the next single call the single one again.
  ImportujKontrahentow(kk, -1);
  EXPECT_EQ(q.sql(), ZapytanieKontrahentow(false));
  kontrahent(3, "Gamma");
  EXPECT_GT(ImportujKontrahentow(kk, 3), 0);
  EXPECT_EQ(q.sql(), ZapytanieKontrahentow(true));
  db::CommitTransakcji(crm->Transaction);
}

TEST_F(Kontrahenci, SingleRefusalIsNotCachedSoTheNextCallAsksAgain) {
  crmSql("INSERT INTO KONTRAHENT (ID, SKROTNAZWY) VALUES (9003, 'DELTA')");
  kontrahent(4, "Delta", "FULL_NAME = 'Delta'");
  auto& kk = nowyKontekst();
  EXPECT_EQ(ImportujKontrahentow(kk, 4), -1);
  EXPECT_EQ(ImportujKontrahentow(kk, 4), -1);
  const std::string odrzut = cp("Inny kontrahent ma ten sam skrót: DELTA Delta");
  EXPECT_EQ(std::count(linie().begin(), linie().end(), "ODRZUT: " + odrzut), 2);
  EXPECT_EQ(odrzuty(), std::vector<std::string>{odrzut}) << "the host hears a text once per run";
  kk.Crm.Transaction.rollback();
}

TEST_F(Kontrahenci, SingleErrorRollsBackTheCallersWorkAndStopsTheRun) {
  crmSql("CREATE TRIGGER TEST_KONTRAHENT_BLAD FOR KONTRAHENT BEFORE INSERT AS BEGIN "
         "IF (NEW.SKROTNAZWY = 'ZEPSUTY') THEN EXCEPTION E_CRM; END");
  kontrahent(8, "ZEPSUTY");
  auto& kk = nowyKontekst();
  pracaWywolujacego();
  EXPECT_EQ(ImportujKontrahentow(kk, 8), -1);
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(1): 0 - ")), 0u) << bledy()[0];
  EXPECT_TRUE(kk.Zatrzymano());
  EXPECT_FALSE(crm->Transaction.active());
  EXPECT_EQ(pracaWidoczna(), 0);
}

}  // namespace
}  // namespace kerv::phases
