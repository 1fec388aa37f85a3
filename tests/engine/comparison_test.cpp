#include "engine/comparison.h"

#include "engine/host_messages.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kerv::engine {
namespace {

using namespace wspolne;

/// Source ids in T_ZRODLO; pairings of table 99 in IMPEKSP; what is archived goes to T_ARCH.
class Comparison : public ::testing::Test, public Bazy {
 protected:
  void SetUp() override {
    k.UstawOpcje(opcje);
    k.UtworzZapytania();
    k.Log.UstawLogSzczegolowy(true);
    crmSql("CREATE TABLE T_ARCH (ID INTEGER)");
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query ddl(zrodlo->dbKervSQL, t, "CREATE TABLE T_ZRODLO (ID INTEGER)");
    ddl.execute();
    t.commit();
  }

  void zrodla(std::initializer_list<int> ids) {
    db::Transaction t(zrodlo->dbKervSQL);
    for (int id : ids) {
      db::Query q(zrodlo->dbKervSQL, t, "INSERT INTO T_ZRODLO (ID) VALUES (" + std::to_string(id) + ")");
      q.execute();
    }
    t.commit();
  }
  void powiazanie(int idCrm, const std::string& idOut) {
    crmSql("INSERT INTO IMPEKSP (IDTABELI, IDLICZ, IDTABELIOUT, IDOUT, IDSYSTEMOUT) VALUES (99, " +
           std::to_string(idCrm) + ", 99, '" + idOut + "', 10)");
  }
  std::vector<std::string> zarchiwizowane() { return crmKolumna("SELECT ID FROM T_ARCH ORDER BY ID"); }

  TOpisPorownania opis() {
    TOpisPorownania o;
    o.etykieta = "Test.Porownanie";
    o.tytul = {"Analiza ...", "  Pobieranie zrodla ..."};
    o.przygotujZrodlo = [](db::Query& q) { q.setSql("SELECT ID FROM T_ZRODLO"); };
    o.pobieranieCrm = "  Pobieranie CRM ...";
    o.przygotujCrm = [](db::Query& q) {
      q.setSql("SELECT IDLICZ ID, IDOUT FROM IMPEKSP WHERE IDTABELI = :T");
      q.param("T").setInt(99);
    };
    o.budowanieWspolnych = "  Wspolne";
    o.budowanieDoArchiwizacji = "  Do archiwizacji";
    o.archiwizuj = [this](const TPowiazanie& p) {
      if (p.idCrm == zlyRekord) throw std::runtime_error("nie archiwizuje");
      archiwizacja.param("ID").setInt(p.idCrm);
      archiwizacja.execute();
      k.Log.DodajLogSzczegolowy("    Archiwizuje: " + std::to_string(p.idCrm) + " (" + p.idZrodla + ")");
    };
    o.poArchiwizacji = [this](std::int64_t n) { k.Log.DodajLog("  po " + std::to_string(n)); };
    o.podsumowanie = "  Razem: ";
    o.podsumowanieJednostka = " rekordow";
    return o;
  }

  static std::vector<std::string> bezCzasow(std::vector<std::string> linie) {
    for (auto& l : linie)
      if (l.size() > 3 && l.compare(l.size() - 3, 3, " ms") == 0) l = l.substr(0, l.find_first_not_of(' ')) + "#";
    return linie;
  }

  test::TestHost host = nowyHost();
  TKontekstImportu k{*crm, *zrodlo, host.handle()};
  db::Query archiwizacja{crm->BazaDanych, crm->Transaction, "INSERT INTO T_ARCH (ID) VALUES (:ID)"};
  int zlyRekord = -1;
};

TEST_F(Comparison, ArchivesEveryRecordWhosePairingsAllVanishedOncePerPairing) {
  zrodla({1, 2, 3, 10});
  powiazanie(100, "1");   // one pairing still present: stays
  powiazanie(100, "5");
  powiazanie(200, "8");   // both gone: archived once for each
  powiazanie(200, "7");
  powiazanie(300, "03");  // the text differs from the source's "3": gone
  powiazanie(400, "10");
  powiazanie(500, "2 ");  // a trailing blank: gone

  const TWynikPorownania w = WykonajPorownanie(k, *k.ZapytanieZrodlowe, crm->QueryW, opis());
  EXPECT_EQ(w.stan, TStanFazy::Zakonczona);
  EXPECT_EQ(w.zarchiwizowane, 4);
  EXPECT_FALSE(crm->Transaction.active()) << "committed";
  EXPECT_EQ(zarchiwizowane(), (std::vector<std::string>{"200", "200", "300", "500"}));
  EXPECT_EQ(bezCzasow(k.Log.Linie()),
            (std::vector<std::string>{"Analiza ...",
                                      "  Pobieranie zrodla ...",
                                      "    - otwieranie zapytania",
                                      "    #",
                                      "    - pobieranie danych",
                                      "    #",
                                      cp("    rekordów: 4"),
                                      "    - przetwarzanie danych",
                                      cp("  Sortowanie wyników"),
                                      "  #",
                                      "  Pobieranie CRM ...",
                                      "    - otwieranie zapytania",
                                      "    #",
                                      "    - pobieranie danych",
                                      "    #",
                                      cp("    rekordów: 7"),
                                      "  Przetwarzanie danych ...",
                                      cp("  Sortowanie wyników"),
                                      "  #",
                                      "  Wspolne",
                                      "  #",
                                      cp("  Sortowanie wyników"),
                                      "  #",
                                      "  Do archiwizacji",
                                      // in the order of the source ids' texts
                                      "    Archiwizuje: 300 (03)",
                                      "    Archiwizuje: 500 (2 )",
                                      "    Archiwizuje: 200 (7)",
                                      "    Archiwizuje: 200 (8)",
                                      "  po 4",
                                      "  #",
                                      "  Razem: 4 rekordow"}));
  EXPECT_EQ(k.Postep.suma, 7) << "the progress total is the number of pairings";
  EXPECT_TRUE(teksty(host, KOMUNIKAT_BLAD).empty());
}

TEST_F(Comparison, EmptySourceArchivesEveryPairedRecord) {
  powiazanie(100, "1");
  powiazanie(200, "2");
  EXPECT_EQ(WykonajPorownanie(k, *k.ZapytanieZrodlowe, crm->QueryW, opis()).zarchiwizowane, 2);
  EXPECT_EQ(zarchiwizowane(), (std::vector<std::string>{"100", "200"}));
}

TEST_F(Comparison, EachPairingOnItsOwnInTheCrmQuerysOrder) {
  zrodla({1, 2});
  powiazanie(100, "1");
  powiazanie(100, "5");  // judged alone: gone, although its record has a present pairing
  powiazanie(200, "2");
  powiazanie(300, "8");
  TOpisPorownania o = opis();
  o.kazdePowiazanieOsobno = true;
  o.przygotujCrm = [](db::Query& q) {
    q.setSql("SELECT IDLICZ ID, IDOUT FROM IMPEKSP WHERE IDTABELI = 99 ORDER BY IDLICZ DESC, IDOUT");
  };
  EXPECT_EQ(WykonajPorownanie(k, *k.ZapytanieZrodlowe, crm->QueryW, o).zarchiwizowane, 2);
  EXPECT_EQ(zarchiwizowane(), (std::vector<std::string>{"100", "300"}));
  EXPECT_EQ(bezCzasow(k.Log.Linie()),
            (std::vector<std::string>{"Analiza ...", "  Pobieranie zrodla ...", "    - otwieranie zapytania", "    #",
                                      "    - pobieranie danych", "    #", cp("    rekordów: 2"),
                                      "    - przetwarzanie danych", "  Pobieranie CRM ...",
                                      "    - otwieranie zapytania", "    #", "    - pobieranie danych", "    #",
                                      cp("    rekordów: 4"), "  Przetwarzanie danych ...", "  Do archiwizacji",
                                      "    Archiwizuje: 300 (8)", "    Archiwizuje: 100 (5)", "  po 2", "  #",
                                      "  Razem: 2 rekordow"}));
}

TEST_F(Comparison, AFailedClosingCommitWritesTheSummaryOnlyWhenItComesAfterIt) {
  crmSql("CREATE EXCEPTION E_TEST_COMMIT 'test: commit refused'");
  crmSql("CREATE TRIGGER T_TEST_COMMIT ACTIVE ON TRANSACTION COMMIT POSITION 0 AS BEGIN "
         "IF (EXISTS (SELECT * FROM T_ARCH)) THEN EXCEPTION E_TEST_COMMIT; END");
  powiazanie(100, "1");
  for (bool przed : {false, true}) {
    SCOPED_TRACE(przed);
    auto h = nowyHost();
    TKontekstImportu kk(*crm, *zrodlo, h.handle());
    kk.UstawOpcje(opcje);
    kk.UtworzZapytania();
    TOpisPorownania o = opis();
    o.zatwierdzPrzedPodsumowaniem = przed;
    EXPECT_EQ(WykonajPorownanie(kk, *kk.ZapytanieZrodlowe, crm->QueryW, o).stan, TStanFazy::Bledna);
    EXPECT_EQ(kk.Log.Linie().back() == "  Razem: 1 rekordow", !przed) << kk.Log.Linie().back();
    const auto bledy = teksty(h, KOMUNIKAT_BLAD);
    ASSERT_EQ(bledy.size(), 1u);
    EXPECT_NE(bledy[0].find("test: commit refused"), std::string::npos) << bledy[0];
    EXPECT_FALSE(crm->Transaction.active());
  }
  crmSql("DROP TRIGGER T_TEST_COMMIT");
  EXPECT_TRUE(zarchiwizowane().empty());
}

TEST_F(Comparison, ErrorsRollBackEverythingReportAndStop) {
  struct Przypadek {
    const char* nazwa;
    std::function<void(TOpisPorownania&)> psuj;
    const char* raport;
  };
  const Przypadek przypadki[] = {
      {"the CRM pairings", [](TOpisPorownania& o) { o.przygotujCrm = [](db::Query& q) { q.setSql("SELECT X FROM IMPEKSP"); }; },
       "Wyjątek(1): 0 - "},
      {"the source ids", [](TOpisPorownania& o) { o.przygotujZrodlo = [](db::Query& q) { q.setSql("SELECT ID FROM T_BRAK"); }; },
       "Wyjątek(2): 0 - "},
      {"the second archiving", [this](TOpisPorownania&) { zlyRekord = 200; }, "Wyjątek(2): 0 - nie archiwizuje"},
      {"the closing", [](TOpisPorownania& o) { o.poArchiwizacji = [](std::int64_t) { throw std::runtime_error("koniec"); }; },
       "Wyjątek(2): 0 - koniec"},
  };
  zrodla({1});
  powiazanie(100, "5");
  powiazanie(200, "6");
  for (const auto& p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    auto h = nowyHost();
    TKontekstImportu kk(*crm, *zrodlo, h.handle());
    kk.UstawOpcje(opcje);
    kk.UtworzZapytania();
    zlyRekord = -1;
    TOpisPorownania o = opis();
    p.psuj(o);
    EXPECT_EQ(WykonajPorownanie(kk, *kk.ZapytanieZrodlowe, crm->QueryW, o).stan, TStanFazy::Bledna);
    EXPECT_TRUE(kk.Zatrzymano());
    EXPECT_FALSE(crm->Transaction.active());
    EXPECT_TRUE(zarchiwizowane().empty()) << "nothing archived stays";
    const auto bledy = teksty(h, KOMUNIKAT_BLAD);
    ASSERT_EQ(bledy.size(), 1u);
    EXPECT_EQ(bledy[0].rfind(cp(p.raport), 0), 0u) << bledy[0];
  }
}

}  // namespace
}  // namespace kerv::engine
