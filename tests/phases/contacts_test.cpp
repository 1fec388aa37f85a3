// Contact persons: the record and its sex rule, the binder (every parameter by
// position, the correspondence address equal to the main one), every outcome
// with its counters and detail lines, contractors imported on demand, and the
// closing on every way out: a skipping hook, errors of the opening steps, a
// failing after-hook, and a contractor import that fails in the middle.
#include "phases/master/contacts.h"

#include "db/error.h"
#include "db/script.h"
#include "phases/master/contractors.h"
#include "phases_fixture.h"
#include "platform/cp1250.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kerv::phases {
namespace {

using testy::cp;

// Only the exact upper-case letters map, "F" to 0 and "M" to 1; lower case, another letter, an
// empty string or a leading space all give -1.
TEST(PlecKontaktu, OnlyTheUpperCaseLettersCount) {
  const std::pair<const char*, std::int32_t> przypadki[] = {{"F", 0}, {"f", -1}, {"M", 1}, {"m", -1},
                                                            {"K", -1}, {"", -1},  {" F", -1}};
  for (auto [sex, plec] : przypadki) EXPECT_EQ(PlecKontaktu(sex), plec) << sex;
}

// Persons are imported by default in every test here; one test turns the option off to see the
// phase do nothing.
class Kontakty : public testy::NaBazach {
 protected:
  Kontakty() { opcje.ImportKontaktow = true; }

  /// A source contractor (contact type 0).
  void kontrahent(int id, const std::string& skrot) {
    // The short name is used for both names and pasted into the SQL without escaping, so it must
    // not contain an apostrophe.
    zrodloSql("INSERT INTO R3_CONTACTS (ID, CONTACT_TYPE, SHORT_NAME, FULL_NAME) VALUES (" + std::to_string(id) +
              ", 0, '" + skrot + "', '" + skrot + "')");
  }
  /// A person of a contractor (0: CONTACT_ID NULL); a name part "NULL" is missing; `ustaw` sets more columns (UTF-8).
  void osoba(int id, int kontrahent, const std::string& imie, const std::string& nazwisko,
             const std::string& ustaw = "") {
    // The text "NULL" is left unquoted so the column gets a real null.
    auto tekst = [](const std::string& s) { return s == "NULL" ? s : "'" + s + "'"; };
    // A contractor id of 0 or below writes CONTACT_ID as null.
    zrodloSql("INSERT INTO R3_PERSONS (ID, CONTACT_ID, FIRSTNAME, SURNAME) VALUES (" + std::to_string(id) + ", " +
              (kontrahent > 0 ? std::to_string(kontrahent) : "NULL") + ", " + tekst(imie) + ", " + tekst(nazwisko) +
              ")");
    // ustaw is appended verbatim as the SET clause of a second statement.
    if (!ustaw.empty()) zrodloSql("UPDATE R3_PERSONS SET " + ustaw + " WHERE ID = " + std::to_string(id));
  }
  void telefon(int id, int osoba, int typ, const std::string& numer) {
    zrodloSql("INSERT INTO R3_CONTACT_PHONES (ID, PERSON_ID, TYPE_ID, NUMBER) VALUES (" + std::to_string(id) + ", " +
              std::to_string(osoba) + ", " + std::to_string(typ) + ", '" + numer + "')");
  }
  // domyslny fills DEFAULT_ADDRESS and is 1 unless given.
  void adres(int id, int osoba, int typ, const std::string& a, int domyslny = 1) {
    zrodloSql("INSERT INTO R3_CONTACT_WEB_ADDRESSES (ID, PERSON_ID, TYPE_ID, ADDRESS, DEFAULT_ADDRESS) VALUES (" +
              std::to_string(id) + ", " + std::to_string(osoba) + ", " + std::to_string(typ) + ", '" + a + "', " +
              std::to_string(domyslny) + ")");
  }

  /// The record the phase fills for one source person.
  TKontakt rekord(int id) {
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query q(zrodlo->dbKervSQL, t, ZapytanieKontaktow());
    q.open();
    // Column positions are looked up once from the open query and reused for every row.
    const TKolumnyKontaktu kol(q);
    TKontakt r;
    for (; !q.eof(); q.next())
      if (q.fieldAt(kol.ID).asInt() == id) {
        WypelnijKontakt(r, q, kol);
        return r;
      }
    ADD_FAILURE() << "no person " << id;
    return r;
  }

  void importuj() { ImportujKontakty(nowyKontekst()); }

  /// A column of the CRM person paired with a source person ("" when there is none).
  std::string kolumna(const std::string& nazwa, int idZrodla) {
    const auto v = crm1("SELECT " + nazwa + " FROM KONTAKT K JOIN IMPEKSP IE ON IE.IDLICZ = K.ID AND IE.IDTABELI = 24 "
                        "WHERE IE.IDOUT = '" + std::to_string(idZrodla) + "'");
    return v.empty() ? "" : v.at(0);
  }
  /// The CRM contractor paired with a source contractor, as text; "" when there is none.
  std::string kontrahentCrm(int idZrodla) {
    // Table id 25 marks contractor pairs in IMPEKSP.
    const auto v = crm1("SELECT IDLICZ FROM IMPEKSP WHERE IDTABELI = 25 AND IDOUT = '" + std::to_string(idZrodla) + "'");
    return v.empty() ? "" : v.at(0);
  }

  /// The run log without the rate line, whose presence depends on the time measured.
  std::vector<std::string> bezTempa() const {
    std::vector<std::string> l = linie();
    const std::string tempo = cp(" kontaktów/s");
    l.erase(std::remove_if(l.begin(), l.end(),
                           [&](const std::string& s) {
                             // A line matches when it is longer than the suffix and ends with it;
                             // the suffix goes through cp like every Polish text compared against
                             // the log.
                             return s.size() > tempo.size() && s.compare(s.size() - tempo.size(), tempo.size(), tempo) == 0;
                           }),
            l.end());
    return l;
  }
  /// The detail lines of persons and of contractors imported on demand, sorted:
  /// the persons of one contractor come in no particular order.
  std::vector<std::string> szczegoly() const {
    std::vector<std::string> v;
    for (const auto& l : linie())
      for (const char* p : {"DOD: ", "AKT: ", "STA: ", "PUS: ", "BLD: "})
        if (l.rfind(p, 0) == 0) v.push_back(l);
    std::sort(v.begin(), v.end());
    return v;
  }
  static std::vector<std::string> posortowane(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  // Builds the phase's closing line from the counts of new, unchanged and updated persons, those
  // skipped for an empty name, and the ambiguous ones; the last label goes through cp.
  static std::string podsumowanie(int nowych, int starych, int zaktualizowanych, int pustych, int zaDuzo) {
    return "Nowych: " + std::to_string(nowych) + ", starych: " + std::to_string(starych) +
           ", zaktualizowanych: " + std::to_string(zaktualizowanych) +
           ", pusta nazwa (pominiety): " + std::to_string(pustych) +
           cp(", błędnych, za dużo rekordów odpowiadających: ") + std::to_string(zaDuzo);
  }

  /// Replaces SP_IMPORTKONTAKTY by one with the same inputs that keeps every
  /// call's inputs in TEST_KONTAKT_WE and answers what TEST_KONTAKT_WY holds
  /// for the source id (else outcome 0, id 1).
  void proceduraZapisujaca() {
    const std::string schemat = test::readSourceFile("schema/crm/02_master.sql");
    const auto od = schemat.find("CREATE PROCEDURE SP_IMPORTKONTAKTY (");
    const auto wyjscia = schemat.find("\nRETURNS", od);
    ASSERT_NE(od, std::string::npos);
    ASSERT_NE(wyjscia, std::string::npos);
    // od + 36 is just past "CREATE PROCEDURE SP_IMPORTKONTAKTY (" (36 characters), and the extra 1
    // in the length drops the character before "\nRETURNS".
    const std::string wejscia = schemat.substr(od + 36, wyjscia - od - 37);  // "NAME TYPE," lines, no parentheses
    // The recording table gets one column per input parameter, with the same name and type.
    crmSql("CREATE TABLE TEST_KONTAKT_WE (" + wejscia + ")");
    crmSql("CREATE TABLE TEST_KONTAKT_WY (IDZEW VARCHAR(100), OAKCJA SMALLINT, OID INTEGER)");
    std::string lista, wartosci;
    const auto& p = ParametryImportuKontaktu();
    // The first two entries of ParametryImportuKontaktu are the outputs, as a later test checks,
    // so the insert lists the inputs from index 2.
    for (std::size_t i = 2; i < p.size(); ++i) {
      lista += (i > 2 ? ", " : "") + std::string(p[i]);
      wartosci += (i > 2 ? ", :" : ":") + std::string(p[i]);
    }
    // Without a TEST_KONTAKT_WY row for the source id, the SELECT ... INTO finds nothing and the
    // defaults 0 and 1 set just before it stay.
    db::runScript(crm->BazaDanych,
                  "SET TERM ^ ;\nCREATE OR ALTER PROCEDURE SP_IMPORTKONTAKTY (" + wejscia +
                      ")\nRETURNS (OID INTEGER, OAKCJA SMALLINT)\nAS\nBEGIN\n  INSERT INTO TEST_KONTAKT_WE (" + lista +
                      ") VALUES (" + wartosci +
                      ");\n  OAKCJA = 0;\n  OID = 1;\n  SELECT OAKCJA, OID FROM TEST_KONTAKT_WY WHERE IDZEW = "
                      ":AIDKONTAKTZEW INTO :OAKCJA, :OID;\nEND^\n");
  }
  std::string wejscie(const std::string& nazwa, int idZrodla) {
    // at(0) throws when the procedure was never called for this source id.
    return crm1("SELECT " + nazwa + " FROM TEST_KONTAKT_WE WHERE AIDKONTAKTZEW = '" + std::to_string(idZrodla) + "'")
        .at(0);
  }
};

// The record

TEST_F(Kontakty, RecordFromTheSourceRow) {
  kontrahent(1, "ALFA");
  zrodloSql("INSERT INTO R3_CONTACT_BUSINESS (ID, JOB_TITLE) VALUES (1, 'Kierownik zakupów')");
  // Leading and trailing spaces and lower-case letters test trimming and upper-casing field by
  // field.
  osoba(11, 1, " Łucja", "Żak ",
        "SEX = 'F', BUSINESS_ID = 1, STREET = ' ul. Długa ', BUILDING_NUMBER = '5a', APARTMENT_NUMBER = '7', "
        "ZIPCODE = '30-001', PLACE = ' kraków ', PROVINCE = ' małopolskie', COUNTRY = 'polska ', "
        "PERSONAL_NUMBER = '85010112345', TAXID = '123-456-78-90'");
  telefon(100, 11, 2, "fax");  // the person's first phone id is a fax's
  telefon(101, 11, 1, "pierwszy");
  telefon(102, 11, 3, "komorka");
  telefon(103, 11, 1, "drugi");
  // A non-default e-mail (flag 0) is stored first and is not the one taken.
  adres(110, 11, 4, "inny@firma.pl", 0);
  adres(111, 11, 4, " lucja@firma.pl ");
  adres(112, 11, 5, "www.firma.pl");
  osoba(12, 0, "NULL", "Nowak", "SEX = 'f'");
  adres(120, 12, 4, "lucja@firma");
  osoba(13, 1, "Jan", "NULL", "SEX = 'M'");
  adres(130, 13, 4, std::string(68, 'j') + "@firma.com.pl");  // 81 characters: the CRM would cut it

  const TKontakt a = rekord(11);
  EXPECT_EQ(a.IdZrodla, 11);
  EXPECT_EQ(a.IdKontrahentaZrodla, 1);
  EXPECT_EQ(a.Stanowisko, cp("Kierownik zakupów"));
  EXPECT_EQ(a.Plec, 0);
  EXPECT_EQ(a.Nazwa, cp("ŁUCJA ŻAK"));
  EXPECT_EQ(a.Ulica, cp(" ul. Długa ")) << "as read";
  EXPECT_EQ(a.NrDomu, "5a");
  EXPECT_EQ(a.NrMieszkania, "7");
  EXPECT_EQ(a.KodPocztowy, "30-001");
  EXPECT_EQ(a.Miejscowosc, cp("KRAKÓW"));
  EXPECT_EQ(a.Wojewodztwo, cp("MAŁOPOLSKIE"));
  EXPECT_EQ(a.Kraj, "POLSKA");
  EXPECT_EQ(a.Telefon1, "pierwszy");
  EXPECT_EQ(a.Telefon2, "drugi");
  EXPECT_EQ(a.Fax, "fax");
  EXPECT_EQ(a.TelefonKomorkowy, "");
  EXPECT_EQ(a.Email, "lucja@firma.pl");
  EXPECT_EQ(a.Www, "www.firma.pl");
  EXPECT_EQ(a.Pesel, "85010112345");
  EXPECT_EQ(a.Nip, "123-456-78-90");
  EXPECT_EQ(a.IdKontrahenta, -1) << "filled by the phase";

  // Person 12's e-mail "lucja@firma" and person 13's overlong one both end as "", and a missing
  // surname empties the name as a missing first name does.
  const TKontakt b = rekord(12), c = rekord(13);
  EXPECT_EQ(b.IdKontrahentaZrodla, 0) << "CONTACT_ID NULL";
  EXPECT_EQ(b.Nazwa, "") << "a missing first name makes the whole name empty";
  EXPECT_EQ(b.Plec, -1);
  EXPECT_EQ(b.Email, "");
  EXPECT_EQ(b.Stanowisko, "");
  EXPECT_EQ(c.Nazwa, "");
  EXPECT_EQ(c.Plec, 1);
  EXPECT_EQ(c.Email, "");
  EXPECT_EQ(c.Telefon1, "");
}

// The binder

TEST_F(Kontakty, BinderPutsEveryValueInItsParameterAndRepeatsTheAddress) {
  // The recording procedure replaces the real one so that every value bound to a parameter can be
  // read back.
  proceduraZapisujaca();
  opcje.WERSJAZRODLA = 3;
  opcje.IDOPERATORA = 11;
  opcje.IDODDZIALU = 12;
  // These two options show as the 1s in the option flags expected below ("0101").
  opcje.KontaktyDaneTeleAdresowe = true;
  opcje.KontaktyNipPesel = true;
  auto& kk = nowyKontekst();
  // Binds IBSP to SP_IMPORTKONTAKTY before ZapiszKontakt uses it.
  PrzygotujImportKontaktow(crm->IBSP);
  // Every text is longer than its parameter, so the expected values show each cut: the name to 50
  // characters in ANUMERDOKZEW and 80 in AKONTAKT, job title, street, city, country, province and
  // web address to 250, phones and NIP to 20, postal code, house and flat numbers to 10, PESEL to
  // 15.
  TKontakt r;
  r.IdZrodla = 4711;
  r.IdKontrahentaZrodla = 815;
  r.IdKontrahenta = 77;
  r.Nazwa = std::string(90, 'N');
  r.Stanowisko = std::string(260, 'S');
  r.Telefon1 = std::string(25, '1');
  r.Telefon2 = std::string(25, '2');
  r.Fax = std::string(25, '3');
  r.Email = "a@b.pl";
  r.Ulica = std::string(260, 'U');
  r.KodPocztowy = "12-345-678X";
  r.Miejscowosc = std::string(260, 'M');
  r.Kraj = std::string(260, 'K');
  r.Wojewodztwo = std::string(260, 'W');
  r.NrDomu = "12345678901";
  r.NrMieszkania = "ABCDEFGHIJK";
  r.Plec = 0;
  r.Pesel = std::string(16, '9');
  r.Www = std::string(260, 'w');
  r.Nip = std::string(25, '7');
  const TWynikKontaktu w = ZapiszKontakt(crm->IBSP, r, kk.Opcje);
  // The CRM transaction is committed before the recorded inputs are read back.
  db::CommitTransakcji(crm->Transaction);
  // With no TEST_KONTAKT_WY row the procedure answers its defaults, outcome 0 and id 1, which the
  // phase reads as a new person.
  EXPECT_EQ(w.akcja, KONTAKT_NOWY);
  EXPECT_EQ(w.id, 1);

  const std::pair<const char*, std::string> wartosci[] = {
      {"AIDSYSTEM", "10"},
      {"AIDKONTAKTZEW", "4711"},
      {"AIDTABELIKONTAKT", "24"},
      {"AIDKONTRAHENTZEW", "815"},
      {"AIDKONTRAHENT", "77"},
      {"AIDTABELIKONTRAHENT", "25"},
      {"AIDTABELIKONTAKTZEW", "24"},
      {"AIDTABELIKONTRAHENTZEW", "25"},
      {"ANUMERDOKZEW", std::string(50, 'N')},
      {"AWERSJAZRODLA", "3"},
      {"ASTANOWISKO", std::string(250, 'S')},
      {"ATELEFON1", std::string(20, '1')},
      {"ATELEFON2", std::string(20, '2')},
      {"AFAX", std::string(20, '3')},
      {"ATELEFONKOMORKOWY || ADECYZYJNOSC || ALOGIN || AHASLO || AKIERUNEK || AKLUCZ", ""},
      {"ASTATUS || AEDIT || AUSUNIETY || AGLOWNY", "0000"},
      {"AIDOPERATORA", "11"},
      {"AKONTAKT", std::string(80, 'N')},
      {"AEMAIL", "a@b.pl"},
      {"AADRES", std::string(250, 'U')},
      {"AKODPOCZTOWY", "12-345-678"},
      {"AMIASTO", std::string(250, 'M')},
      {"AKRAJ", std::string(250, 'K')},
      {"AWOJEWODZTWO", std::string(250, 'W')},
      {"AADRESDOM", "1234567890"},
      {"AADRESMIESZKANIE", "ABCDEFGHIJ"},
      {"AADRESPOKOJ || AADRESPOKOJKOR || AKOMUNIKATORID || ASKYPE", ""},
      {"AEXXID", "-1"},
      {"APLEC", "0"},
      {"AIDODDZIALU", "12"},
      {"ATYPPOWIADOMIENIA", "-1"},
      {"APESEL", std::string(15, '9')},
      {"AWWW", std::string(250, 'w')},
      {"ANIP", std::string(20, '7')},
      {"AOPCJE_KONTAKTYWSZYSTKIEDANE || AOPCJE_KONTAKTYDANETELEADR || AOPCJE_KONTAKTYSTANOWISKO || "
       "AOPCJE_KONTAKTYNIPPESEL",
       "0101"},
      // the date value 0 in the four dates, the correspondence address equal to the main one field by field
      {"(SELECT COUNT(*) FROM RDB$DATABASE WHERE ADATAURODZIN = '1899-12-30' AND ATERMINIMIENIN = '1899-12-30' "
       "AND AROCZNICA = '1899-12-30' AND AEXPIR = '1899-12-30')",
       "1"},
      {"(SELECT COUNT(*) FROM RDB$DATABASE WHERE AADRESKOR = AADRES AND AKODPOCZTOWYKOR = AKODPOCZTOWY AND "
       "AMIASTOKOR = AMIASTO AND AKRAJKOR = AKRAJ AND AWOJEWODZTWOKOR = AWOJEWODZTWO AND AADRESDOMKOR = AADRESDOM "
       "AND AADRESMIESZKANIEKOR = AADRESMIESZKANIE)",
       "1"},
      {"(SELECT COUNT(*) FROM RDB$DATABASE WHERE ADATAWPISU > CURRENT_TIMESTAMP - 1)", "1"},
  };
  // Each name is a column, columns joined with || or a subquery, evaluated in the row recorded for
  // source id 4711.
  for (const auto& [nazwa, wartosc] : wartosci) EXPECT_EQ(wejscie(nazwa, 4711), wartosc) << nazwa;
}

TEST_F(Kontakty, GeneralComponentTakesTheProcedureAndRefusesOneDeclaredOtherwise) {
  // IBSP is left prepared for another procedure, to check that PrzygotujImportKontaktow rebinds
  // it.
  crm->IBSP.setName("SP_IMPORTUJKONTRAHENTA");  // what another phase left in it
  crm->IBSP.prepare();
  PrzygotujImportKontaktow(crm->IBSP);
  const auto& p = ParametryImportuKontaktu();
  // The bound inputs must be exactly the list from index 2, and the first two names must be the
  // procedure's output parameters (RDB$PARAMETER_TYPE 1) in declared order.
  EXPECT_EQ(crm->IBSP.inputNames(), std::vector<std::string>(p.begin() + 2, p.end()));
  EXPECT_EQ(crm1("SELECT TRIM(RDB$PARAMETER_NAME) FROM RDB$PROCEDURE_PARAMETERS WHERE "
                 "RDB$PROCEDURE_NAME = 'SP_IMPORTKONTAKTY' AND RDB$PARAMETER_TYPE = 1 ORDER BY RDB$PARAMETER_NUMBER"),
            std::vector<std::string>(p.begin(), p.begin() + 2));

  // Redeclared with only two inputs, the procedure no longer matches the list, so preparing a
  // fresh StoredProc must throw db::DbError and leave the CRM transaction closed.
  db::runScript(crm->BazaDanych, "SET TERM ^ ;\nCREATE OR ALTER PROCEDURE SP_IMPORTKONTAKTY (AIDSYSTEM INTEGER, "
                                 "AIDKONTRAHENT INTEGER)\nRETURNS (OID INTEGER, OAKCJA SMALLINT)\nAS\nBEGIN\nEND^\n");
  db::StoredProc inny(crm->BazaDanych, crm->Transaction);
  EXPECT_THROW(PrzygotujImportKontaktow(inny), db::DbError);
  EXPECT_FALSE(crm->Transaction.active());
}

// Outcomes, counters and detail lines

TEST_F(Kontakty, EveryOutcomeIsCountedAndLogged) {
  proceduraZapisujaca();
  kontrahent(1, "ALFA");
  // Outcome code and returned id for persons 11 to 17; id 505 with outcome 7 gets no detail line
  // and no count.
  const std::pair<int, int> wyniki[] = {{0, 500}, {1, 501}, {3, 502}, {4, 503}, {5, 504}, {7, 505}, {0, 506}};
  int id = 10;
  for (auto [akcja, oid] : wyniki) {
    ++id;
    osoba(id, 1, "Osoba", std::to_string(id));
    crmSql("INSERT INTO TEST_KONTAKT_WY VALUES ('" + std::to_string(id) + "', " + std::to_string(akcja) + ", " +
           std::to_string(oid) + ")");
  }
  // 260 is 256 + 4, so person 17 counts as outcome 4, unchanged (STA).
  crmSql("UPDATE TEST_KONTAKT_WY SET OAKCJA = 256 + 4 WHERE OID = 506");  // only the low byte counts
  importuj();
  // From the expected lines: 0 gives DOD, 1 AKT, 3 PUS with an empty name, 4 STA, 5 BLD without an
  // id; ALFA's line comes from the contractor imported on demand.
  EXPECT_EQ(szczegoly(), posortowane({"DOD: ALFA (" + kontrahentCrm(1) + ")", "DOD: OSOBA 11 (500)",
                                      "AKT: OSOBA 12 (501)", "PUS:  (502)", "STA: OSOBA 14 (503)", "BLD: OSOBA 15",
                                      "STA: OSOBA 17 (506)"}));
  const auto l = bezTempa();
  ASSERT_GE(l.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(l.end() - 3, l.end()),
            (std::vector<std::string>{"After: 0 ", podsumowanie(1, 2, 1, 1, 1), ""}));
  EXPECT_FALSE(crm->Transaction.active());
  // Both hooks ran, the before-hook first.
  EXPECT_EQ(wywolaneHaki(), (std::vector<std::string>{"SP_ON_BEFORE_I_KONTAKTY", "SP_ON_AFTER_I_KONTAKTY"}));
}

TEST_F(Kontakty, NewThenUnchangedThenUpdatedEmptyNameAndAmbiguousNameThroughTheCrm) {
  // With this option the phone reaches the CRM, checked through TELEFON1.
  opcje.KontaktyDaneTeleAdresowe = true;
  kontrahent(1, "ALFA");
  kontrahent(2, "BETA");
  osoba(11, 1, "Jan", "Kowalski");
  telefon(100, 11, 1, "111");
  // No first name gives an empty name, logged as PUS with id -1 and not stored, yet BETA is still
  // imported on its account.
  osoba(12, 2, "NULL", "Bezimienny");
  importuj();
  const std::string jan = kolumna("K.ID", 11), alfa = kontrahentCrm(1), beta = kontrahentCrm(2);
  ASSERT_FALSE(jan.empty());
  const auto l = bezTempa();
  // Sixteen lines: the before-hook line and title, the lines checked by linieZapytania, the header
  // and detail lines, the after-hook line, the summary and an empty line.
  ASSERT_EQ(l.size(), 16u);
  EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 2),
            (std::vector<std::string>{"Before: 0 ", cp("Rozpoczynam import kontaktów...")}));
  EXPECT_TRUE(linieZapytania(l, 2, 2));
  EXPECT_EQ(std::vector<std::string>(l.begin() + 8, l.end()),
            (std::vector<std::string>{"KnO_Nazwisko/ID Velto", "DOD: ALFA (" + alfa + ")",
                                      "DOD: JAN KOWALSKI (" + jan + ")", "DOD: BETA (" + beta + ")", "PUS:  (-1)",
                                      "After: 0 ", podsumowanie(1, 0, 0, 1, 0), ""}))
      << "each contractor imported on demand logs its own line";
  EXPECT_EQ(kolumna("K.IDKONTRAHENTA", 11), alfa);
  EXPECT_EQ(kolumna("K.TELEFON1", 11), "111");
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTAKT"), 1) << "an empty name is not stored";

  // Two CRM persons of the contractor with the name of a new source person, paired with nobody.
  osoba(13, 1, "Anna", "Nowak");
  for (int i : {1, 2})
    crmSql("INSERT INTO KONTAKT (ID, IDKONTRAHENTA, KONTAKT) VALUES (" + std::to_string(900 + i) + ", " + alfa +
           ", 'Anna Nowak')");
  importuj();
  EXPECT_EQ(szczegoly(), posortowane({"STA: ALFA (" + alfa + ")", "STA: BETA (" + beta + ")",
                                      "STA: JAN KOWALSKI (" + jan + ")", "PUS:  (-1)", "BLD: ANNA NOWAK"}));
  // The summary is the second-to-last line, before the closing empty one: nothing new, Jan
  // unchanged, one empty name, one ambiguous.
  EXPECT_EQ(bezTempa().at(bezTempa().size() - 2), podsumowanie(0, 1, 0, 1, 1));

  // A changed phone makes Jan an update on the third run.
  zrodloSql("UPDATE R3_CONTACT_PHONES SET NUMBER = '222' WHERE ID = 100");
  importuj();
  const auto s = szczegoly();
  EXPECT_NE(std::find(s.begin(), s.end(), "AKT: JAN KOWALSKI (" + jan + ")"), s.end());
  EXPECT_EQ(kolumna("K.TELEFON1", 11), "222");
  // The correspondence address must equal the main one field by field, as the binder repeats it.
  EXPECT_EQ(kolumna("K.ADRESKOR || '|' || K.KODPOCZTOWYKOR || '|' || K.MIASTOKOR", 11),
            kolumna("K.ADRES || '|' || K.KODPOCZTOWY || '|' || K.MIASTO", 11));
}

// Contractors on demand

TEST_F(Kontakty, ContractorsReachTheCrmThroughThePersonsOnceEach) {
  kontrahent(1, "ALFA");
  kontrahent(2, "BETA");
  kontrahent(3, "GAMMA");  // no person: not imported here
  osoba(11, 1, "Jan", "Kowalski");
  osoba(12, 1, "Anna", "Nowak");
  osoba(13, 2, "Piotr", "Wójcik");
  // Contractors are not imported as a phase of their own here, so every contractor in the CRM came
  // through a person.
  ASSERT_FALSE(opcje.ImportKontrahentow);
  importuj();
  // Two contractors for three persons: ALFA is imported once for both of its persons.
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTRAHENT"), 2);
  EXPECT_EQ(kontrahentCrm(3), "");
  EXPECT_EQ(kolumna("K.IDKONTRAHENTA", 11), kontrahentCrm(1));
  EXPECT_EQ(kolumna("K.IDKONTRAHENTA", 12), kontrahentCrm(1));
  EXPECT_EQ(kolumna("K.IDKONTRAHENTA", 13), kontrahentCrm(2));
  std::int32_t v = -1;
  // The CRM id of source contractor 2 is kept in the contractor list of the cache.
  EXPECT_TRUE(k->Cache.Znajdz(kListaKontrahentow, 2, v));
  EXPECT_EQ(std::to_string(v), kontrahentCrm(2));
  EXPECT_TRUE(bledy().empty());
}

TEST_F(Kontakty, PersonWithoutAContractorIsSentWithContractorZeroAndMinusOne) {
  proceduraZapisujaca();
  osoba(11, 0, "Jan", "Kowalski");
  importuj();
  // No contractor is sent as source id 0 and CRM id -1.
  EXPECT_EQ(wejscie("AIDKONTRAHENTZEW", 11), "0");
  EXPECT_EQ(wejscie("AIDKONTRAHENT", 11), "-1");
  const auto l = linie();
  EXPECT_NE(std::find(l.begin(), l.end(), "FULL_NAME/ID Velto"), l.end())
      << "the single-contractor import asked for contractor 0 writes its header line";
  EXPECT_TRUE(bledy().empty());
}

TEST_F(Kontakty, APersonOfContractorMinusOneNeverStartsTheFullContractorImport) {
  proceduraZapisujaca();
  zrodloSql("INSERT INTO R3_CONTACTS (ID, CONTACT_TYPE, SHORT_NAME, FULL_NAME) VALUES (-1, 0, 'MINUS', 'Minus')");
  osoba(11, 0, "Jan", "Kowalski", "CONTACT_ID = -1");
  opcje.ImportKontrahentow = true;  // so that a full contractor import would show
  importuj();
  // The -1 reaches the procedure unchanged as the source contractor id.
  EXPECT_EQ(wejscie("AIDKONTRAHENTZEW", 11), "-1");
  EXPECT_EQ(wejscie("AIDKONTRAHENT", 11), "-1");
  const auto l = linie();
  EXPECT_EQ(std::find(l.begin(), l.end(), cp("Rozpoczynam import kontrahentów...")), l.end())
      << "-1 asks the contractor import for all contractors";
  EXPECT_TRUE(bledy().empty());
}

TEST_F(Kontakty, ARefusedContractorIsTriedAgainForEachOfItsPersons) {
  opcje.NIEDODAJNOWEGO = 1;  // the contractor procedure refuses new contractors (outcome 7)
  kontrahent(1, "ALFA");
  osoba(11, 1, "Jan", "Kowalski");
  osoba(12, 1, "Anna", "Nowak");
  importuj();
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTRAHENT"), 0);
  // Each of the two persons retries the refused contractor and logs its own rejection line.
  EXPECT_EQ(std::count_if(linie().begin(), linie().end(), [](const std::string& s) { return s.rfind("ODRZUT: ", 0) == 0; }),
            2);
  EXPECT_EQ(odrzuty().size(), 1u) << "the host hears of a rejection text once";
  // Both persons are still stored, with no contractor (-1).
  EXPECT_EQ(kolumna("K.IDKONTRAHENTA", 11), "-1");
  EXPECT_EQ(kolumna("K.IDKONTRAHENTA", 12), "-1");
}

TEST_F(Kontakty, AFailingContractorImportStopsThePhaseAfterSendingItsPerson) {
  // The trigger raises only for ZLY, the second contractor, so the failure comes when Anna Nowak's
  // contractor is imported on demand.
  crmSql("CREATE EXCEPTION E_TEST_AWARIA 'awaria kontrahenta'");
  db::runScript(crm->BazaDanych, "SET TERM ^ ;\nCREATE TRIGGER T_TEST_AWARIA FOR KONTRAHENT BEFORE INSERT AS\n"
                                 "BEGIN\n  IF (NEW.SKROTNAZWY = 'ZLY') THEN EXCEPTION E_TEST_AWARIA;\nEND^\n");
  kontrahent(1, "DOBRY");
  kontrahent(2, "ZLY");
  kontrahent(3, "TRZECI");
  osoba(11, 1, "Jan", "Kowalski");
  osoba(12, 2, "Anna", "Nowak");
  osoba(13, 3, "Piotr", "Wójcik");
  importuj();
  EXPECT_TRUE(k->Zatrzymano());
  const auto b = bledy();
  ASSERT_EQ(b.size(), 1u);
  // The error is recorded once, starting with the phase's exception prefix and carrying the
  // trigger's message.
  EXPECT_EQ(b[0].rfind(cp("Wyjątek(1): 0 - ")), 0u) << b[0];
  EXPECT_NE(b[0].find("awaria kontrahenta"), std::string::npos) << b[0];
  EXPECT_FALSE(crm->Transaction.active()) << "the closing committed";
  EXPECT_EQ(crm1("SELECT IE.IDOUT || '/' || K.IDKONTRAHENTA FROM KONTAKT K JOIN IMPEKSP IE ON IE.IDLICZ = K.ID "
                 "AND IE.IDTABELI = 24"),
            std::vector<std::string>{"12/-1"})
      << "the first person went with the rollback, the second was sent afterwards, the third never";
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTRAHENT"), 0);
  // The log ends with Anna Nowak's line, since no summary follows a stop.
  EXPECT_EQ(linie().back(), "DOD: ANNA NOWAK (" + kolumna("K.ID", 12) + ")") << "no summary, no empty line";
  // After the failure only the before-hook has run.
  EXPECT_EQ(wywolaneHaki(), std::vector<std::string>{"SP_ON_BEFORE_I_KONTAKTY"});
}

// The closing on every way out

TEST_F(Kontakty, SkippingHookStillClosesWithASummaryOfZeros) {
  // WYNIK 1 makes the before-hook skip the phase, with "pomin" as its message.
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, WYNIK, KOMUNIKAT) VALUES ('SP_ON_BEFORE_I_KONTAKTY', 1, 'pomin')");
  kontrahent(1, "ALFA");
  osoba(11, 1, "Jan", "Kowalski");
  importuj();
  EXPECT_EQ(linie(), (std::vector<std::string>{"Before: 1 pomin", "After: 0 ", podsumowanie(0, 0, 0, 0, 0)}))
      << "no title, no rate line, no empty line";
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTAKT"), 0);
  // A skip is not a stop.
  EXPECT_FALSE(k->Zatrzymano());
}

TEST_F(Kontakty, OptionOffDoesNothing) {
  opcje.ImportKontaktow = false;
  osoba(11, 0, "Jan", "Kowalski");
  importuj();
  // With the option off nothing is logged and no hook is called.
  EXPECT_TRUE(linie().empty());
  EXPECT_TRUE(wywolaneHaki().empty());
}

TEST_F(Kontakty, ErrorsOfTheOpeningStepsAreThePhasesOwn) {
  struct Przypadek {
    const char* nazwa;
    std::string sql;
    std::vector<std::string> linie;
  };
  // One case makes the before-hook raise; the other redeclares SP_IMPORTKONTAKTY with a single
  // input, so the binder refuses it after the title line.
  const Przypadek przypadki[] = {
      {"before-hook", "INSERT INTO TEST_HOOKS (NAZWA, KOMUNIKAT, BLAD) VALUES ('SP_ON_BEFORE_I_KONTAKTY', 'x', 1)", {}},
      {"procedure", "", {"Before: 0 ", cp("Rozpoczynam import kontaktów...")}},
  };
  for (const Przypadek& p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    // Clears the previous case's hook row so that only this case's cause applies.
    crmSql("DELETE FROM TEST_HOOKS");
    if (!p.sql.empty())
      crmSql(p.sql);
    else
      db::runScript(crm->BazaDanych, "SET TERM ^ ;\nCREATE OR ALTER PROCEDURE SP_IMPORTKONTAKTY (AIDSYSTEM INTEGER)\n"
                                     "RETURNS (OID INTEGER, OAKCJA SMALLINT)\nAS\nBEGIN\nEND^\n");
    // Errors accumulate across the cases, so each case must add exactly one.
    const std::size_t przed = bledy().size();
    importuj();
    EXPECT_TRUE(k->Zatrzymano());
    const auto b = bledy();
    ASSERT_EQ(b.size(), przed + 1);
    EXPECT_EQ(b.back().rfind(cp("Wyjątek(2): 0 - ")), 0u) << b.back();
    EXPECT_EQ(linie(), p.linie);
    const auto haki = wywolaneHaki();
    EXPECT_EQ(std::count(haki.begin(), haki.end(), "SP_ON_AFTER_I_KONTAKTY"), 0);
    // Rolled back so the next case starts without an open CRM transaction.
    db::RollbackTransakcji(crm->Transaction);
  }
}

TEST_F(Kontakty, AFailingAfterHookReachesTheRunOrderWithThePersonsCommitted) {
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, KOMUNIKAT, BLAD) VALUES ('SP_ON_AFTER_I_KONTAKTY', 'awaria', 1)");
  kontrahent(1, "ALFA");
  osoba(11, 1, "Jan", "Kowalski");
  // The after-hook's error leaves importuj as a db::DbError instead of being recorded as a phase
  // error.
  EXPECT_THROW(importuj(), db::DbError);
  EXPECT_TRUE(bledy().empty());
  db::RollbackTransakcji(crm->Transaction);
  // After the rollback the person remains, so the persons were committed before the after-hook
  // ran.
  EXPECT_EQ(crmLiczba("SELECT COUNT(*) FROM KONTAKT"), 1);
}

}  // namespace
}  // namespace kerv::phases
