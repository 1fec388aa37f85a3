// Warehouses: the selected set and its lists, the configured numbers, and the
// phase against the development databases.
#include "phases/master/warehouses.h"

#include "db/script.h"
#include "phases_fixture.h"
#include "platform/cp1250.h"

#include <gtest/gtest.h>

namespace kerv::phases {
namespace {

using testy::cp;

// ---- The selected set ----

TEST(TMagazyny, KeptInNameOrderIgnoringCaseFirstNameWins) {
  TMagazyny m;
  m.Dodaj("Sklep", 7);
  m.Dodaj("Wszystkie", 0);
  m.Dodaj("Hurtownia", 3);
  m.Dodaj("SKLEP", 9);       // the same name in other letters: dropped
  m.Dodaj("wszystkie", 0);
  EXPECT_EQ(m.Ilosc(), 3);
  EXPECT_EQ(m.ListaId(), "3,7,0");
  EXPECT_EQ(m.ListaNazw(), "Hurtownia,Sklep,Wszystkie");
}

TEST(TMagazyny, NamesListQuotesWhatCommaTextNeedsQuoted) {
  TMagazyny m;
  m.Dodaj(cp("Magazyn główny"), 1);
  m.Dodaj("A,B", 2);
  m.Dodaj("Hala \"B\"", 3);
  m.Dodaj("Tab\tulator", 4);
  m.Dodaj(cp("Łódź"), 5);
  EXPECT_EQ(m.ListaNazw(), cp("\"A,B\",\"Hala \"\"B\"\"\",\"Magazyn główny\",\"Tab\tulator\",Łódź"));
  EXPECT_EQ(m.ListaId(), "2,3,1,4,5");

  TMagazyny pusty;
  EXPECT_EQ(pusty.ListaId(), "");
  EXPECT_EQ(pusty.ListaNazw(), "");
  TMagazyny bezNazwy;
  bezNazwy.Dodaj("", 4);
  EXPECT_EQ(bezNazwy.ListaNazw(), "\"\"");
}

TEST(NumeryMagazynow, CommaTextTable) {
  using V = std::vector<std::string>;
  const std::pair<const char*, V> przypadki[] = {
      {"", V{}},
      {"   ", V{}},
      {",", V{}},
      {"  ,  ", V{}},
      {"M1", V{"M1"}},
      {"M2,M1", V{"M1", "M2"}},
      {"M1, M2", V{"M1", "M2"}},
      {"M1 M2", V{"M1", "M2"}},
      {"M1,,M2", V{"", "M1", "M2"}},
      {"M1,", V{"M1"}},
      {",M1", V{"", "M1"}},
      {"\"M 1\",M2", V{"M 1", "M2"}},
      {"\"a\"\"b\"", V{"a\"b"}},
      {"\"M1\"x", V{"M1", "x"}},
      {"m1,M1,M2", V{"m1", "M2"}},
      {"\tM1\r\n,\r\nM2\t", V{"M1", "M2"}},
  };
  for (const auto& [tekst, oczekiwane] : przypadki) EXPECT_EQ(NumeryMagazynow(tekst), oczekiwane) << tekst;
}

// ---- The phase ----

class Magazyny : public testy::NaBazach {
 protected:
  void magazyn(int id, const std::string& numer, const std::string& nazwa, int archiwalny = 0) {
    zrodloSql("INSERT INTO GM_MAGAZYNY (ID, NUMER, NAZWA, ARCHIWALNY) VALUES (" + std::to_string(id) + ", '" + numer +
              "', '" + nazwa + "', " + std::to_string(archiwalny) + ")");
  }

  /// Three warehouses, the last one archived.
  void trzy() {
    magazyn(1, "M1", "Magazyn główny");
    magazyn(2, "M2", "Hurtownia");
    magazyn(3, "M3", "Stary magazyn", 1);
  }

  engine::TKontekstImportu& uruchom() {
    auto& kontekst = nowyKontekst();
    ImportujMagazyny(kontekst);
    return kontekst;
  }

  /// Dictionary entries of warehouses: "NAZWA|INFOSTRING" by id.
  std::vector<std::string> slownik() {
    return crm1("SELECT NAZWA || '|' || INFOSTRING FROM SLOWNIK WHERE IDTYPU = 18 ORDER BY ID");
  }
  std::int32_t idSlownika(const std::string& nazwaUtf8) {
    return static_cast<std::int32_t>(
        crmLiczba("SELECT ID FROM SLOWNIK WHERE IDTYPU = 18 AND NAZWA = '" + nazwaUtf8 + "'"));
  }
  std::int32_t wCache(int idMagazynu) {
    std::int32_t v = -1;
    k->Cache.Znajdz(kListaMagazynow, idMagazynu, v);
    return v;
  }
};

TEST_F(Magazyny, EmptyConfigurationSelectsEveryActiveWarehouseAndAll) {
  trzy();
  auto& kk = uruchom();
  const auto& l = linie();
  ASSERT_EQ(l.size(), 9u);
  EXPECT_EQ(l[0], cp("Import magazynów..."));
  EXPECT_TRUE(linieZapytania(l, 1, 2));
  EXPECT_EQ(l[7], cp("Stany: 3 : Hurtownia,\"Magazyn główny\",Wszystkie"));
  EXPECT_EQ(l[8], "");
  EXPECT_EQ(ListaIdMagazynow(kk), "2,1,0");
  EXPECT_FALSE(kk.Zatrzymano());
  EXPECT_TRUE(bledy().empty());

  // Archived warehouses are never read; names are upper-cased, numbers go to INFOSTRING.
  EXPECT_EQ(slownik(), (std::vector<std::string>{cp("MAGAZYN GŁÓWNY|M1"), "HURTOWNIA|M2"}));
  EXPECT_EQ(wCache(1), idSlownika("MAGAZYN GŁÓWNY"));
  EXPECT_EQ(wCache(2), idSlownika("HURTOWNIA"));
  EXPECT_EQ(wCache(3), -1);
  EXPECT_TRUE(kk.Cache.Posortowana(kListaMagazynow));
  EXPECT_FALSE(crm->Transaction.active()) << "committed at the end";
}

TEST_F(Magazyny, SecondRunFindsTheSameEntriesAndChangesNothing) {
  trzy();
  uruchom();
  const auto przed = slownik();
  const std::int32_t id1 = wCache(1);
  uruchom();
  EXPECT_EQ(slownik(), przed);
  EXPECT_EQ(wCache(1), id1);
  EXPECT_EQ(crm->UpdateSlownik.rowsAffected(), 0) << "INFOSTRING already holds the number";

  // A number changed in the CRM is put back.
  crmSql("UPDATE SLOWNIK SET INFOSTRING = 'X' WHERE IDTYPU = 18");
  uruchom();
  EXPECT_EQ(slownik(), przed);
}

TEST_F(Magazyny, ConfiguredNumbersMatchIgnoringCase) {
  trzy();
  magazyn(4, "m4", "Sklep");
  opcje.MAGAZYNDEF = " m1, M4 ";
  auto& kk = uruchom();
  EXPECT_EQ(ListaIdMagazynow(kk), "1,4");
  EXPECT_EQ(linie().at(7), cp("Stany: 2 : \"Magazyn główny\",Sklep"));
  EXPECT_EQ(linie().back(), "");
  EXPECT_FALSE(kk.Zatrzymano());
}

TEST_F(Magazyny, ConfiguredNumberOfAnArchivedOrMissingWarehouseStopsTheRun) {
  for (const char* konfiguracja : {"M1,M3", "M1,M9", "M1,,M2"}) {
    SCOPED_TRACE(konfiguracja);
    if (slownik().empty()) trzy();
    opcje.MAGAZYNDEF = konfiguracja;
    auto& kk = uruchom();
    const auto& l = linie();
    ASSERT_EQ(l.size(), 9u);
    EXPECT_EQ(l[7], cp("Nie odnaleziono wszystkich wybranych magazynów"));
    EXPECT_EQ(l[8], cp("Być może jeden z podanych magazynów jest nieaktywny - taki magazyn należy wyłączyć z importu"));
    EXPECT_TRUE(kk.Zatrzymano());
    EXPECT_FALSE(kk.Cache.Posortowana(kListaMagazynow)) << "a stopping run leaves the list as it is";
    EXPECT_EQ(slownik().size(), 2u) << "what was read is committed";
    EXPECT_FALSE(crm->Transaction.active());
    EXPECT_TRUE(bledy().empty());
  }
}

TEST_F(Magazyny, NamesEqualButForLetterCaseKeepTheFirstByNumber) {
  magazyn(1, "M2", "SKLEP");
  magazyn(2, "M1", "Sklep");
  auto& kk = uruchom();
  EXPECT_EQ(ListaIdMagazynow(kk), "2,0") << "the warehouse numbered M1 is read first";
  EXPECT_EQ(linie().at(7), "Stany: 2 : Sklep,Wszystkie");
  EXPECT_EQ(slownik().size(), 1u) << "the procedure finds the entry by name without regard to letter case";

  opcje.MAGAZYNDEF = "M1,M2";
  auto& k2 = uruchom();
  EXPECT_TRUE(k2.Zatrzymano());
  EXPECT_EQ(linie().at(7), cp("Nie odnaleziono wszystkich wybranych magazynów"));
}

TEST_F(Magazyny, AWarehouseNamedAllReadFirstTakesThePlaceOfThePseudoEntry) {
  magazyn(9, "A0", "Wszystkie");
  magazyn(1, "M1", "Hurtownia");
  EXPECT_EQ(ListaIdMagazynow(uruchom()), "1,9");
}

TEST_F(Magazyny, LongNamesAreCutTo80) {
  const std::string dluga = "Centrum Logistyczne Gadki - magazyn wysokiego skladowania, hala B, strefa przyjec i wydan";
  ASSERT_GT(dluga.size(), 80u);
  magazyn(1, "m6", dluga);
  magazyn(2, "M7", dluga.substr(0, 80) + " inna koncowka");
  auto& kk = uruchom();
  EXPECT_EQ(slownik(), std::vector<std::string>{upperCase(dluga.substr(0, 80)) + "|M6"});
  EXPECT_EQ(wCache(1), wCache(2)) << "both names agree in their first 80 characters";
  EXPECT_EQ(kk.Magazyny->Ilosc(), 3);
}

TEST_F(Magazyny, RowErrorRollsBackReportsNamesTheWarehouseAndStops) {
  crmSql("CREATE TRIGGER TEST_SLOWNIK_BLAD FOR SLOWNIK BEFORE INSERT AS BEGIN "
         "IF (NEW.NAZWA = 'ZEPSUTY') THEN EXCEPTION E_CRM; END");
  magazyn(1, "M1", "Hurtownia");
  magazyn(2, "M2", "Zepsuty");
  magazyn(3, "M3", "Sklep");
  auto& kk = uruchom();
  ASSERT_EQ(bledy().size(), 1u);
  EXPECT_EQ(bledy()[0].rfind(cp("Wyjątek(1): 0 - ")), 0u) << bledy()[0];
  EXPECT_NE(bledy()[0].find("CRM error"), std::string::npos) << bledy()[0];
  EXPECT_TRUE(kk.Zatrzymano());
  EXPECT_EQ(linie().back(), "Zepsuty") << "the detail line names the warehouse";
  EXPECT_TRUE(slownik().empty()) << "rolled back";
  EXPECT_FALSE(crm->Transaction.active());
}

TEST_F(Magazyny, PeriodicCommitsKeepTheRowsBeforeAFailure) {
  crmSql("CREATE TRIGGER TEST_SLOWNIK_BLAD FOR SLOWNIK BEFORE INSERT AS BEGIN "
         "IF (NEW.NAZWA = 'W2001') THEN EXCEPTION E_CRM; END");
  db::runScript(zrodlo->dbKervSQL,
                "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 2001) DO BEGIN "
                "INSERT INTO GM_MAGAZYNY (ID, NUMER, NAZWA) VALUES (:I, 'N' || LPAD(CAST(:I AS VARCHAR(4)), 4, '0'), "
                "'W' || :I); I = I + 1; END END^\n");
  auto& kk = uruchom();
  EXPECT_TRUE(kk.Zatrzymano());
  EXPECT_EQ(slownik().size(), 2000u);
}

TEST_F(Magazyny, StopRequestLeavesAtOnceWithoutClosingLines) {
  trzy();
  auto& kk = nowyKontekst();
  kk.Zatrzymaj();
  ImportujMagazyny(kk);
  EXPECT_EQ(linie().size(), 7u) << "the title and the query runner's lines only";
  EXPECT_TRUE(slownik().empty());
  ASSERT_TRUE(kk.Magazyny);
  EXPECT_EQ(kk.Magazyny->Ilosc(), 0);
}

// ---- The IN-list for later phases ----

TEST_F(Magazyny, NoSetOrAnEmptySetIsAClearErrorNeverAnEmptyInList) {
  auto& kk = nowyKontekst();
  try {
    ListaIdMagazynow(kk);
    FAIL() << "no set: an error expected";
  } catch (const TBrakMagazynow& e) {
    EXPECT_NE(std::string(e.what()).find(cp("Brak wybranych magazynów")), std::string::npos) << e.what();
  }
  EXPECT_THROW(WybraneMagazyny(kk), TBrakMagazynow);

  ImportujMagazyny(kk);  // a source without active warehouses
  EXPECT_EQ(kk.Magazyny->Ilosc(), 0);
  EXPECT_EQ(kk.Magazyny->ListaId(), "");
  EXPECT_THROW(ListaIdMagazynow(kk), TBrakMagazynow);
  EXPECT_NO_THROW(WybraneMagazyny(kk));
}

}  // namespace
}  // namespace kerv::phases
