/*
 * Tests the import toolkit in three groups. First, progress reporting, which posts a position
 * every krok rows, where krok is fixed by the total; the rate line; and exception report texts.
 * Second, the phase frame WykonajFaze on real CRM and source databases: hooks before and after,
 * title and summary lines, a commit every 2000 rows, rollback and stop on a row error, and the
 * options that move errors between the phase and its caller. Third, the paged frame
 * WykonajFazeStronami, which reads documents in pages of five while keeping a document's lines on
 * one page. Its tests run once reading each page itself and once reading later pages ahead on an
 * attachment of their own.
 */
#include "engine/toolkit.h"

#include "db/error.h"
#include "engine/host_messages.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace kerv::engine {
namespace {

using namespace wspolne;

// ---- Progress, without databases ----

class Progress : public ::testing::Test {
 protected:
  test::TestHost host = nowyHost();
  // No databases are opened here: a default CRM location and log callbacks that do nothing.
  db::TDMIW crm{db::CrmLocation{}, [](const std::string&, const std::string&) {}};
  db::TDMImport zrodlo{crm, false, [](const std::string&, const std::string&) {}};
  TKontekstImportu k{crm, zrodlo, host.handle()};

  /// Positions posted for a phase of `suma` rows.
  std::vector<std::int64_t> pozycje(std::int32_t suma) {
    PostepStart(k, 0, suma);
    // Each PostepKrok may post a position; only every krok-th row is sent once a step is set.
    for (std::int32_t i = 0; i < suma; ++i) PostepKrok(k);
    PostepStart(k, 0, 1);  // a send after the posts: they have all been handled when it returns
    std::vector<std::int64_t> out;
    // Only POSTEP_POZYCJA messages are kept, so the totals, including the one from the
    // synchronising start, are filtered out.
    for (const auto& m : host.messages())
      if (m.msg == KOMUNIKAT_POSTEP && m.wparam == POSTEP_POZYCJA) out.push_back(m.lparam);
    return out;
  }
};

// Expected positions: krok, 2·krok and so on up to do_, then the extra values in dalej. For
// example, co(2, 1000, {1001}) gives 2, 4, …, 1000, 1001.
std::vector<std::int64_t> co(std::int64_t krok, std::int64_t do_, std::vector<std::int64_t> dalej = {}) {
  std::vector<std::int64_t> v;
  for (std::int64_t p = krok; p <= do_; p += krok) v.push_back(p);
  v.insert(v.end(), dalej.begin(), dalej.end());
  return v;
}

// The steps in these tests fit suma / 500 rounded down: 499 gives 0, so every row is posted, 1000
// gives 2, and 2500 gives 5.
TEST_F(Progress, Total499ReportsEveryPosition) {
  EXPECT_EQ(pozycje(499), co(1, 499));
  EXPECT_EQ(k.Postep.krok, 0);
}

TEST_F(Progress, Total1000ReportsEverySecondPosition) { EXPECT_EQ(pozycje(1000), co(2, 1000)); }

// 1001 is not a multiple of the step, yet the last row is posted, so the bar reaches the total.
TEST_F(Progress, Total1001AlsoReportsTheLastPosition) { EXPECT_EQ(pozycje(1001), co(2, 1000, {1001})); }

TEST_F(Progress, StartSendsTheTotalAndZeroChangesNothing) {
  PostepStart(k, 0, 1000);
  // A total of 0 sends nothing and keeps the previous total and step.
  PostepStart(k, 0, 0);
  EXPECT_EQ(k.Postep.suma, 1000);
  EXPECT_EQ(k.Postep.krok, 2);
  const auto got = host.messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, KOMUNIKAT_POSTEP);
  EXPECT_EQ(got[0].wparam, POSTEP_SUMA);
  EXPECT_EQ(got[0].lparam, 1000);
}

TEST_F(Progress, RateLine) {
  // The rate is rows · 1000 / ms. Here 1·1000/400 = 2.5 rounds to 2 and 3·1000/400 = 7.5 rounds to
  // 8, while 0 ms writes no line. Each line starts with a blank before the number.
  DodajLinieTempa(k, 2500, 1000, cp(" kontrahentów/s"));
  DodajLinieTempa(k, 1, 400, " x/s");  // 2.5: ties go to the even neighbour
  DodajLinieTempa(k, 3, 400, " x/s");  // 7.5
  DodajLinieTempa(k, 10, 0, " x/s");   // no time measured: no line
  EXPECT_EQ(k.Log.Linie(), (std::vector<std::string>{cp(" 2500 kontrahentów/s"), " 2 x/s", " 8 x/s"}));
}

TEST(ToolkitTexts, ExceptionReports) {
  // The format is "Wyjątek(kind): 0 - message". The field after the colon stays 0 even for a
  // DbError carrying a code.
  EXPECT_EQ(TekstWyjatku(1, std::runtime_error("zly wiersz")), cp("Wyjątek(1): 0 - zly wiersz"));
  EXPECT_EQ(TekstWyjatku(2, db::DbError("lock conflict", 335544345)), cp("Wyjątek(2): 0 - lock conflict"));
  // A text prefix replaces "Wyjątek(n): ", and a third argument replaces " - " as the separator.
  EXPECT_EQ(TekstWyjatku(cp("Wyjątek(1) 2024.03 : "), std::runtime_error("brak")), cp("Wyjątek(1) 2024.03 : 0 - brak"));
  EXPECT_EQ(TekstWyjatku(cp("Wyjątek: "), std::runtime_error("brak"), "\r\n"), cp("Wyjątek: 0\r\nbrak"));
}

// ---- Query runner and phase frame, on real databases ----

class Frame : public ::testing::Test, public Bazy {
 protected:
  void SetUp() override {
    k.UstawOpcje(opcje);
    // The CRM table that receives each row the binder stores.
    crmSql("CREATE TABLE T_ZAPISY (ID INTEGER)");
  }

  /// A source table of n rows (ids 1..n).
  void wiersze(int n) {
    // Builds the source table T_WIERSZE holding ids 1 to n.
    db::Transaction t(zrodlo->dbKervSQL);
    {
      db::Query ddl(zrodlo->dbKervSQL, t, "CREATE TABLE T_WIERSZE (ID INTEGER)");
      ddl.execute();
    }
    // The new table is committed before the INSERT that names it is prepared.
    t.commit();
    db::Query wstaw(zrodlo->dbKervSQL, t, "INSERT INTO T_WIERSZE (ID) VALUES (:ID)");
    for (int i = 1; i <= n; ++i) {
      wstaw.param("ID").setInt(i);
      wstaw.execute();
    }
    db::CommitTransakcji(t);
  }

  int zapisane() { return std::stoi(crmKolumna("SELECT COUNT(*) FROM T_ZAPISY")[0]); }

  /// The frame's usual description, with the contractor hooks and cache list 1.
  TOpisFazy opis() {
    TOpisFazy o;
    o.etykieta = "Test.Faza";
    // HAK_KONTRAHENT makes the frame call SP_ON_BEFORE_I_KONTRAHENT and SP_ON_AFTER_I_KONTRAHENT
    // around the phase.
    o.hak = HAK_KONTRAHENT;
    o.tytul = "Rozpoczynam test...";
    o.listaCache = 1;
    o.podsumowanie = [this](const TWynikFazy& w) { k.Log.DodajLog("Razem: " + std::to_string(w.wiersze)); };
    return o;
  }

  /// Stores the row's id in the CRM and the cache; fails at `zlyWiersz`.
  auto binder(int zlyWiersz = -1) {
    // Inserts into T_ZAPISY within crm->Transaction, which the frame starts and commits. It also
    // adds id → id·10 to cache list 1. The default -1 never fails, since ids start at 1.
    return [this, zlyWiersz](db::Query& row) {
      const int id = row.fieldAt(0).asInt();
      if (id == zlyWiersz) throw std::runtime_error("zly wiersz " + std::to_string(id));
      ins.param("ID").setInt(id);
      ins.execute();
      k.Cache.Dodaj(1, id, id * 10);
    };
  }

  test::TestHost host = nowyHost();
  TKontekstImportu k{*crm, *zrodlo, host.handle()};
  // The source query runs on the source's own transaction; ins writes on the CRM one.
  db::Query q{zrodlo->dbKervSQL, zrodlo->KervSQLT, "SELECT ID FROM T_WIERSZE ORDER BY ID"};
  db::Query ins{crm->BazaDanych, crm->Transaction, "INSERT INTO T_ZAPISY (ID) VALUES (:ID)"};
};

// Timing lines end in " ms"; each becomes "<ms>" so the expected lists do not depend on how long a
// step took.
std::vector<std::string> bezCzasow(std::vector<std::string> linie) {
  for (auto& l : linie)
    if (l.size() > 3 && l.compare(l.size() - 3, 3, " ms") == 0) l = "<ms>";
  return linie;
}

// 2500 rows are committed by the frame, which then ends the transaction, sorts cache list 1 and
// runs both hooks.
TEST_F(Frame, FullPhaseCommitsEvery2000RowsAndClosesInOrder) {
  wiersze(2500);
  const TWynikFazy w = WykonajFaze(k, q, opis(), binder());
  EXPECT_EQ(w.stan, TStanFazy::Zakonczona);
  EXPECT_EQ(w.wiersze, 2500);
  EXPECT_EQ(zapisane(), 2500);
  EXPECT_FALSE(crm->Transaction.active());
  EXPECT_TRUE(k.Cache.Posortowana(1));
  EXPECT_FALSE(k.Zatrzymano());
  // Log order: before-hook result, title, the runner's open/fetch/count/process lines, summary,
  // after-hook result, then the closing blank.
  EXPECT_EQ(bezCzasow(teksty(host, KOMUNIKAT_LOG)),
            (std::vector<std::string>{"Before: 0 ", "Rozpoczynam test...", "  - otwieranie zapytania", "<ms>",
                                      "  - pobieranie danych", "<ms>", cp("  rekordów: 2500"),
                                      "  - przetwarzanie danych", "Razem: 2500", "After: 0 ", " "}));
  EXPECT_EQ(wywolaneHaki(), (std::vector<std::string>{"SP_ON_BEFORE_I_KONTRAHENT", "SP_ON_AFTER_I_KONTRAHENT"}));
  std::vector<std::int64_t> sumy, pozycje;
  for (const auto& m : host.messages())
    if (m.msg == KOMUNIKAT_POSTEP) (m.wparam == POSTEP_SUMA ? sumy : pozycje).push_back(m.lparam);
  // A total of 1 is sent before the query opens; the row count follows once the rows are fetched.
  // With a step of 5, the positions are 5, 10, …, 2500.
  EXPECT_EQ(sumy, (std::vector<std::int64_t>{1, 2500}));
  EXPECT_EQ(pozycje, co(5, 2500));
}

// Rows fail at 2501 with a commit every 2000 rows. Rows 1 to 2000 stay, while 2001 to 2500 are
// rolled back with the failing row.
TEST_F(Frame, RowErrorRollsBackToTheLastCommitReportsAndStops) {
  wiersze(2600);
  TOpisFazy o = opis();
  o.poBledzie = [this] { k.Log.DodajLogSzczegolowy("BLD: wiersz"); };
  k.Log.UstawLogSzczegolowy(true);
  const TWynikFazy w = WykonajFaze(k, q, o, binder(2501));
  EXPECT_EQ(w.stan, TStanFazy::Bledna);
  EXPECT_EQ(zapisane(), 2000) << "the rows since the last commit are rolled back";
  EXPECT_FALSE(crm->Transaction.active());
  EXPECT_TRUE(k.Zatrzymano());
  EXPECT_EQ(teksty(host, KOMUNIKAT_BLAD), std::vector<std::string>{cp("Wyjątek(1): 0 - zly wiersz 2501")});
  // poBledzie runs after the error is reported, so its detail line comes last. The after-hook is
  // not called and the cache is left unsorted.
  EXPECT_EQ(k.Log.Linie().back(), "BLD: wiersz");
  EXPECT_EQ(wywolaneHaki(), std::vector<std::string>{"SP_ON_BEFORE_I_KONTRAHENT"}) << "no closing";
  EXPECT_FALSE(k.Cache.Posortowana(1));
}

// An exception thrown by poBledzie is reported as kind 2, after the row's kind 1.
TEST_F(Frame, ErrorInTheErrorHandlingIsReportedAsTheSecondKind) {
  wiersze(3);
  TOpisFazy o = opis();
  o.poBledzie = [] { throw std::runtime_error("drugi"); };
  EXPECT_EQ(WykonajFaze(k, q, o, binder(2)).stan, TStanFazy::Bledna);
  EXPECT_EQ(teksty(host, KOMUNIKAT_BLAD),
            (std::vector<std::string>{cp("Wyjątek(1): 0 - zly wiersz 2"), cp("Wyjątek(2): 0 - drugi")}));
  EXPECT_TRUE(k.Zatrzymano());
}

// Opening is inside the row loop's error handling, so a missing table gives kind 1 with the table
// name in the message.
TEST_F(Frame, QueryErrorIsARowError) {
  // no T_WIERSZE table: opening fails
  EXPECT_EQ(WykonajFaze(k, q, opis(), binder()).stan, TStanFazy::Bledna);
  const auto bledy = teksty(host, KOMUNIKAT_BLAD);
  ASSERT_EQ(bledy.size(), 1u);
  EXPECT_EQ(bledy[0].rfind(cp("Wyjątek(1): 0 - ")), 0u);
  EXPECT_NE(bledy[0].find("T_WIERSZE"), std::string::npos) << bledy[0];
}

TEST_F(Frame, WholePhaseInOneTransactionWithoutProgressSteps) {
  wiersze(2500);
  TOpisFazy o = opis();
  // wierszyNaCommit 0 keeps the whole phase in one transaction. The failure at 2400 therefore
  // leaves nothing, and krokPostepu false posts no positions.
  o.wierszyNaCommit = 0;
  o.krokPostepu = false;
  o.separatorWyjatku = "\r\n";
  EXPECT_EQ(WykonajFaze(k, q, o, binder(2400)).stan, TStanFazy::Bledna);
  EXPECT_EQ(zapisane(), 0) << "no commit before the failing row";
  EXPECT_EQ(teksty(host, KOMUNIKAT_BLAD), std::vector<std::string>{cp("Wyjątek(1): 0\r\nzly wiersz 2400")});

  // The first context is stopped after its failure, so the second run needs a fresh one.
  TKontekstImportu kk(*crm, *zrodlo, host.handle());
  EXPECT_EQ(WykonajFaze(kk, q, o, binder()).stan, TStanFazy::Zakonczona);
  EXPECT_EQ(zapisane(), 2500);
  for (const auto& m : host.messages())
    EXPECT_FALSE(m.msg == KOMUNIKAT_POSTEP && m.wparam == POSTEP_POZYCJA) << "position " << m.lparam;
}

TEST_F(Frame, OpeningCanFailAsThePhaseInsteadOfAsARow) {
  // no T_WIERSZE table: opening fails
  TOpisFazy o = opis();
  // zapytanieWZakresieFazy moves opening out of the row handling. Its DbError then reaches the
  // caller, unless bledyFazyZglaszaFaza reports it as kind 2 and requests a stop.
  o.zapytanieWZakresieFazy = true;
  EXPECT_THROW(WykonajFaze(k, q, o, binder()), db::DbError) << "without bledyFazyZglaszaFaza it reaches the caller";
  o.bledyFazyZglaszaFaza = true;
  EXPECT_EQ(WykonajFaze(k, q, o, binder()).stan, TStanFazy::Bledna);
  const auto bledy = teksty(host, KOMUNIKAT_BLAD);
  ASSERT_EQ(bledy.size(), 1u);
  EXPECT_EQ(bledy[0].rfind(cp("Wyjątek(2): 0 - ")), 0u) << bledy[0];
  EXPECT_TRUE(k.Zatrzymano());
}

TEST_F(Frame, StopRequestLeavesAtTheNextRowWithoutSummary) {
  wiersze(10);
  // The loop runs the same stop with and without zatwierdzPrzyZatrzymaniu.
  for (bool zatwierdz : {false, true}) {
    SCOPED_TRACE(zatwierdz);
    crmSql("DELETE FROM T_ZAPISY");
    TKontekstImportu kk(*crm, *zrodlo, host.handle());
    TOpisFazy o = opis();
    o.zatwierdzPrzyZatrzymaniu = zatwierdz;
    o.podsumowanie = nullptr;
    const TWynikFazy w = WykonajFaze(kk, q, o, [&](db::Query& row) {
      ins.param("ID").setInt(row.fieldAt(0).asInt());
      ins.execute();
      if (row.fieldAt(0).asInt() == 3) kk.Zatrzymaj();  // what TERMINATE does from the main thread
    });
    // The stop made during row 3 is seen before row 4, so three rows count. The option decides
    // whether they are committed or left in an open transaction.
    EXPECT_EQ(w.stan, TStanFazy::Zatrzymana);
    EXPECT_EQ(w.wiersze, 3);
    EXPECT_EQ(crm->Transaction.active(), !zatwierdz);
    // In the case that left it open, this rollback drops the three rows, which gives 0.
    db::RollbackTransakcji(crm->Transaction);
    EXPECT_EQ(zapisane(), zatwierdz ? 3 : 0);
    EXPECT_EQ(kk.Log.Linie().back(), "  - przetwarzanie danych") << "no summary, no after-hook, no empty line";
    EXPECT_EQ(wywolaneHaki().back(), "SP_ON_BEFORE_I_KONTRAHENT");
  }
}

TEST_F(Frame, VetoingBeforeHookSkipsThePhase) {
  wiersze(2);
  // A row in TEST_HOOKS sets what the named hook returns: result, message and whether it fails.
  // Result 3 has bit 0 set, so the frame skips the phase without opening the query.
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, WYNIK, KOMUNIKAT) VALUES ('SP_ON_BEFORE_I_KONTRAHENT', 3, 'nie dzisiaj')");
  const TWynikFazy w = WykonajFaze(k, q, opis(), binder());
  EXPECT_EQ(w.stan, TStanFazy::Pominieta);
  EXPECT_FALSE(q.isOpen());
  EXPECT_EQ(teksty(host, KOMUNIKAT_LOG), std::vector<std::string>{"Before: 3 nie dzisiaj"});

  crmSql("UPDATE TEST_HOOKS SET WYNIK = 2");  // bit 0 clear: the phase runs
  EXPECT_EQ(WykonajFaze(k, q, opis(), binder()).stan, TStanFazy::Zakonczona);
  EXPECT_EQ(zapisane(), 2);
}

// A failing after-hook throws DbError straight to the caller.
TEST_F(Frame, FailingHookReachesTheCaller) {
  wiersze(1);
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, KOMUNIKAT, BLAD) VALUES ('SP_ON_AFTER_I_KONTRAHENT', 'awaria', 1)");
  EXPECT_THROW(WykonajFaze(k, q, opis(), binder()), db::DbError);
  EXPECT_EQ(zapisane(), 1) << "committed before the after-hook";
}

// With no rows and no title, the runner lines carry the four-blank prefix, and podsumowaniePoHaku
// puts the summary after the after-hook.
TEST_F(Frame, EmptyQueryWithoutTitleAndSummaryAfterTheHook) {
  wiersze(0);
  TOpisFazy o = opis();
  o.tytul.clear();
  o.prefiks = "    ";
  o.podsumowaniePoHaku = true;
  const TWynikFazy w = WykonajFaze(k, q, o, binder());
  EXPECT_EQ(w.wiersze, 0);
  EXPECT_EQ(bezCzasow(teksty(host, KOMUNIKAT_LOG)),
            (std::vector<std::string>{"Before: 0 ", "    - otwieranie zapytania", "<ms>", "    - pobieranie danych",
                                      "<ms>", cp("    rekordów: 0"), "    - przetwarzanie danych", "After: 0 ",
                                      "Razem: 0", " "}));
  std::vector<std::pair<std::int64_t, std::int64_t>> postep;
  for (const auto& m : host.messages())
    if (m.msg == KOMUNIKAT_POSTEP) postep.emplace_back(m.wparam, m.lparam);
  // A total of 0 never replaces the initial 1, matching the start rule tested above.
  EXPECT_EQ(postep, (std::vector<std::pair<std::int64_t, std::int64_t>>{{POSTEP_SUMA, 1}}))
      << "the bar stays at total 1 and no step is posted";
}

// bledyFazyZglaszaFaza turns the before-hook failure into kind 2 with a stop.
// bledyZamknieciaDoWywolujacego lets the after-hook failure throw instead, with no stop, no error
// message, and the rows already committed.
TEST_F(Frame, OpeningErrorsAreThePhasesWhileClosingErrorsCanStillReachTheCaller) {
  wiersze(2);
  TOpisFazy o = opis();
  o.bledyFazyZglaszaFaza = true;
  o.bledyZamknieciaDoWywolujacego = true;
  o.zamknijPoPominieciu = true;

  struct Przypadek {
    const char* hak;
    int wynik;
    bool blad;
    bool rzuca;  // reaches the caller; otherwise "Wyjątek(2)" and the stop request
  };
  const Przypadek przypadki[] = {
      {"SP_ON_BEFORE_I_KONTRAHENT", 0, true, false},  // the opening: the phase's own error
      {"SP_ON_AFTER_I_KONTRAHENT", 0, true, true},    // the closing after the rows
  };
  for (const Przypadek& p : przypadki) {
    SCOPED_TRACE(p.hak);
    crmSql("DELETE FROM TEST_HOOKS");
    crmSql("DELETE FROM T_ZAPISY");
    crmSql(std::string("INSERT INTO TEST_HOOKS (NAZWA, WYNIK, KOMUNIKAT, BLAD) VALUES ('") + p.hak + "', " +
           std::to_string(p.wynik) + ", 'awaria', " + (p.blad ? "1" : "0") + ")");
    test::TestHost h = nowyHost();
    TKontekstImportu kk(*crm, *zrodlo, h.handle());
    if (p.rzuca) {
      EXPECT_THROW(WykonajFaze(kk, q, o, binder()), db::DbError);
      EXPECT_FALSE(kk.Zatrzymano());
      EXPECT_TRUE(teksty(h, KOMUNIKAT_BLAD).empty());
      EXPECT_EQ(zapisane(), 2);
    } else {
      EXPECT_EQ(WykonajFaze(kk, q, o, binder()).stan, TStanFazy::Bledna);
      EXPECT_TRUE(kk.Zatrzymano());
      const auto b = teksty(h, KOMUNIKAT_BLAD);
      ASSERT_EQ(b.size(), 1u);
      EXPECT_EQ(b[0].rfind(cp("Wyjątek(2): 0 - ")), 0u) << b[0];
    }
    // Ends whatever CRM transaction the failed case left before the next case deletes rows.
    db::RollbackTransakcji(crm->Transaction);
  }

  // A skipping before-hook runs the closing, whose failing after-hook reaches the caller too.
  crmSql("DELETE FROM TEST_HOOKS");
  // Result 1 skips the phase; zamknijPoPominieciu still runs the closing, so the failing
  // after-hook throws.
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, WYNIK) VALUES ('SP_ON_BEFORE_I_KONTRAHENT', 1)");
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, KOMUNIKAT, BLAD) VALUES ('SP_ON_AFTER_I_KONTRAHENT', 'awaria', 1)");
  EXPECT_THROW(WykonajFaze(k, q, o, binder()), db::DbError);
  EXPECT_FALSE(k.Zatrzymano());

  // Without the option the same closing error is the phase's.
  o.bledyZamknieciaDoWywolujacego = false;
  EXPECT_EQ(WykonajFaze(k, q, o, binder()).stan, TStanFazy::Bledna);
  EXPECT_TRUE(k.Zatrzymano());
}

TEST_F(Frame, RowsReadStraightThroughToTheEndDespiteAStop) {
  wiersze(5);
  TOpisFazy o = opis();
  // With no hook, the phase reads the query directly without runner lines or progress.
  // wierszeMimoZatrzymania reads all 5 rows despite the stop at row 2, and startujTransakcje false
  // leaves each commit to the row's own work.
  o.hak = -1;
  o.zapytanieBezposrednio = true;
  o.wierszeMimoZatrzymania = true;
  o.startujTransakcje = false;
  const TWynikFazy w = WykonajFaze(k, q, o, [&](db::Query& row) {
    binder()(row);
    db::CommitTransakcji(crm->Transaction);  // the row's own work commits itself
    if (row.fieldAt(0).asInt() == 2) k.Zatrzymaj();
  });
  EXPECT_EQ(w.stan, TStanFazy::Zakonczona);
  EXPECT_EQ(w.wiersze, 5);
  EXPECT_EQ(zapisane(), 5);
  // The state is Zakonczona, yet the requested stop keeps cache list 1 unsorted.
  EXPECT_FALSE(k.Cache.Posortowana(1)) << "a stopping run leaves the list unsorted";
  EXPECT_EQ(teksty(host, KOMUNIKAT_LOG), (std::vector<std::string>{"Rozpoczynam test...", " "}))
      << "no runner lines, no summary, the empty line";
  for (const auto& m : host.messages()) EXPECT_NE(m.msg, KOMUNIKAT_POSTEP) << "no progress";
}

TEST_F(Frame, RowErrorThatClosesThePhaseFirst) {
  wiersze(3);
  TOpisFazy o = opis();
  o.hak = -1;
  // bladWierszaZamyka closes the phase as if it had ended. Row 1 stays committed, the cache is
  // sorted and the summary is written, but no blank follows. The error is reported as kind 2.
  o.bladWierszaZamyka = true;
  const TWynikFazy w = WykonajFaze(k, q, o, binder(2));
  EXPECT_EQ(w.stan, TStanFazy::Bledna);
  EXPECT_TRUE(k.Zatrzymano());
  EXPECT_EQ(zapisane(), 1) << "nothing rolled back";
  EXPECT_TRUE(k.Cache.Posortowana(1));
  EXPECT_EQ(k.Log.Linie().back().rfind("Razem: ", 0), 0u) << "the summary, without the empty line";
  EXPECT_EQ(teksty(host, KOMUNIKAT_BLAD), std::vector<std::string>{cp("Wyjątek(2): 0 - zly wiersz 2")});
}

TEST_F(Frame, StepOfALargerOperationWithItsOwnErrorReport) {
  wiersze(3);
  TOpisFazy o = opis();
  o.hak = -1;
  o.tytul.clear();
  o.podsumowanie = nullptr;
  // With no hook, title, summary or runner lines, and pustaLinia Brak, a successful run leaves
  // Linie empty.
  o.zapytanieBezposrednio = true;
  o.pustaLinia = TPustaLinia::Brak;
  // poczatekWyjatku replaces the whole "Wyjątek(n): " prefix of the report.
  o.poczatekWyjatku = cp("Wyjątek(2) 2024.03: ");
  EXPECT_EQ(WykonajFaze(k, q, o, binder()).stan, TStanFazy::Zakonczona);
  EXPECT_TRUE(k.Log.Linie().empty()) << "no empty line";
  EXPECT_EQ(WykonajFaze(k, q, o, binder(2)).stan, TStanFazy::Bledna);
  // k is stopped by the failure above, so WykonajPojedynczo gets a fresh context; it returns the
  // state directly.
  TKontekstImportu kk(*crm, *zrodlo, host.handle());
  EXPECT_EQ(WykonajPojedynczo(kk, q, o, binder(1)), TStanFazy::Bledna);
  EXPECT_EQ(teksty(host, KOMUNIKAT_BLAD),
            (std::vector<std::string>{cp("Wyjątek(2) 2024.03: 0 - zly wiersz 2"), cp("Wyjątek(2) 2024.03: 0 - zly wiersz 1")}));

  TKontekstImportu kkk(*crm, *zrodlo, host.handle());
  // ZglosWyjatek reports with the given prefix and requests a stop.
  ZglosWyjatek(kkk, cp("Wyjątek(0): "), std::runtime_error("data"));
  EXPECT_TRUE(kkk.Zatrzymano());
  EXPECT_EQ(teksty(host, KOMUNIKAT_BLAD).back(), cp("Wyjątek(0): 0 - data"));
}

TEST_F(Frame, QueryRunnerTitleLine) {
  wiersze(4);
  // OtworzZapytanie logs the prefixed title and the runner lines, then sets the progress total to
  // the row count.
  OtworzZapytanie(k, q, "  ", cp("Tytuł"));
  EXPECT_EQ(bezCzasow(k.Log.Linie()),
            (std::vector<std::string>{cp("  Tytuł"), "  - otwieranie zapytania", "<ms>", "  - pobieranie danych",
                                      "<ms>", cp("  rekordów: 4"), "  - przetwarzanie danych"}));
  // The query is left open at its first row for the caller to walk.
  EXPECT_EQ(q.rowIndex(), 0u);
  EXPECT_EQ(k.Postep.suma, 4);
}


// ---- Paged frame: documents of several lines, a page of 5 rows ----

/// Every paging test runs twice: the frame reading each page itself, and reading the next page ahead.
class Pages : public ::testing::TestWithParam<bool>, public Bazy {
 protected:
  // Detailed logging is on. T_LINIE in the CRM receives the lines; T_DOK in the source holds
  // documents with a line number LP.
  void SetUp() override {
    k.UstawOpcje(opcje);
    k.Log.UstawLogSzczegolowy(true);
    crmSql("CREATE TABLE T_LINIE (ID INTEGER, LP INTEGER)");
    db::Transaction t(zrodlo->dbKervSQL);
    {
      db::Query ddl(zrodlo->dbKervSQL, t, "CREATE TABLE T_DOK (ID INTEGER, LP INTEGER)");
      ddl.execute();
    }
    t.commit();
  }

  /// Documents 1..n, document i with linie[i-1] lines.
  void dokumenty(const std::vector<int>& linie) {
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query wstaw(zrodlo->dbKervSQL, t, "INSERT INTO T_DOK (ID, LP) VALUES (:ID, :LP)");
    for (std::size_t d = 0; d < linie.size(); ++d)
      for (int lp = 1; lp <= linie[d]; ++lp) {
        wstaw.param("ID").setInt(static_cast<std::int64_t>(d + 1));
        wstaw.param("LP").setInt(lp);
        wstaw.execute();
      }
    db::CommitTransakcji(t);
  }

  // Pages of 5 rows; the parameter picks reading ahead or page by page. The page summary logs rows
  // read/processed/deferred.
  TOpisStron strony(TKursorStron kursor, const char* warunek = "ID > :K") {
    TOpisStron s;
    s.kursor = kursor;
    s.rozmiar = 5;
    s.odczytNaprzod = GetParam();
    s.przygotuj = [this, warunek](db::Query& z, const TStrona& st) {
      // The same query object serves every page, so it is closed before its text is set again.
      z.close();
      z.setSql("SELECT FIRST " + std::to_string(st.limit) + " ID, LP FROM T_DOK WHERE " + warunek +
               " ORDER BY ID, LP");
      // K is the page's cursor; warunek decides whether the page starts after it or at it.
      z.param("K").setInt(st.kursor);
    };
    s.podsumowanieStrony = [this](const TWynikStrony& w) {
      k.Log.DodajLog("strona: " + std::to_string(w.wiersze) + "/" + std::to_string(w.przetworzone) + "/" +
                     std::to_string(w.odroczone));
    };
    return s;
  }

  TOpisFazy opis() {
    TOpisFazy o;
    o.etykieta = "Test.Strony";
    o.podsumowanie = [this](const TWynikFazy& w) { k.Log.DodajLog("razem: " + std::to_string(w.wiersze)); };
    return o;
  }

  auto binder(int zlyDokument = -1) {
    return [this, zlyDokument](db::Query& row) {
      const int id = row.field("ID").asInt(), lp = row.field("LP").asInt();
      // Throws on any line of the given document; the default -1 matches none.
      if (id == zlyDokument) throw std::runtime_error("zly dokument");
      ins.param("ID").setInt(id);
      ins.param("LP").setInt(lp);
      ins.execute();
    };
  }

  /// Lines stored in the CRM, "id/lp" in order, repeats kept.
  std::vector<std::string> zapisane() {
    return crmKolumna("SELECT ID || '/' || LP FROM T_LINIE ORDER BY ID, LP");
  }
  static std::vector<std::string> linie(const std::vector<int>& ile) {
    std::vector<std::string> v;
    for (std::size_t d = 0; d < ile.size(); ++d)
      for (int lp = 1; lp <= ile[d]; ++lp) v.push_back(std::to_string(d + 1) + "/" + std::to_string(lp));
    return v;
  }
  /// The page and total lines of the run log, in order.
  std::vector<std::string> liczniki() {
    std::vector<std::string> v;
    for (const auto& l : k.Log.Linie())
      if (l.rfind("strona: ", 0) == 0 || l.rfind("razem: ", 0) == 0) v.push_back(l);
    return v;
  }

  test::TestHost host = nowyHost();
  TKontekstImportu k{*crm, *zrodlo, host.handle()};
  db::Query q{zrodlo->dbKervSQL, zrodlo->KervSQLT};
  db::Query ins{crm->BazaDanych, crm->Transaction, "INSERT INTO T_LINIE (ID, LP) VALUES (:ID, :LP)"};
};

TEST_P(Pages, TheLastDocumentOfAFullPageGoesWholeToTheNextPage) {
  // Page 1 reads 1/1, 1/2, 2/1, 2/2, 3/1. Document 3 may be cut short, so OdroczOstatni defers it:
  // 4 processed, 1 deferred. Page 2 restarts after document 2 with 3/1 to 3/3 and 4/1. Those 4
  // rows make a short page, and so the last one.
  dokumenty({2, 2, 3, 1});  // 8 rows: page 1 ends inside document 3
  const TWynikFazy w = WykonajFazeStronami(k, q, opis(), strony(TKursorStron::OdroczOstatni), binder());
  EXPECT_EQ(w.stan, TStanFazy::Zakonczona);
  EXPECT_EQ(zapisane(), linie({2, 2, 3, 1}));
  EXPECT_EQ(liczniki(), (std::vector<std::string>{"strona: 5/4/1", "strona: 4/4/0", "razem: 8"}));
  EXPECT_FALSE(crm->Transaction.active());
  // The phase ends with the empty line.
  EXPECT_EQ(k.Log.Linie().back(), "");
}

TEST_P(Pages, AFullPageFollowedByAnEmptyOne) {
  // A full page cannot show it was the last, so a second query runs and finds nothing.
  dokumenty({1, 1, 1, 1, 1});
  for (bool pomin : {false, true}) {
    SCOPED_TRACE(pomin);
    crmSql("DELETE FROM T_LINIE");
    TKontekstImportu kk(*crm, *zrodlo, host.handle());
    TOpisStron s = strony(TKursorStron::ZaOstatnim);
    // pustaStronaPomijana drops the summary of that empty page, though its query is still opened.
    s.pustaStronaPomijana = pomin;
    int strony = 0;
    s.podsumowanieStrony = [&](const TWynikStrony&) { ++strony; };
    const TWynikFazy w = WykonajFazeStronami(kk, q, opis(), s, binder());
    EXPECT_EQ(w.wiersze, 5);
    EXPECT_EQ(zapisane(), linie({1, 1, 1, 1, 1}));
    EXPECT_EQ(strony, pomin ? 1 : 2) << "the second query runs and finds nothing";
    EXPECT_EQ(std::count(kk.Log.Linie().begin(), kk.Log.Linie().end(), "  - otwieranie zapytania"), 2);
  }
}

TEST_P(Pages, ADocumentLongerThanAPageIsReadWholeAndOnlyOnce) {
  // Page 1 holds document 1 and three lines of document 2, which is deferred. Every later page of
  // 5 would then be inside document 2; the frame still reads it whole, stores each line once, and
  // ends.
  dokumenty({2, 12, 1});  // 15 rows; document 2 alone fills several pages
  const TWynikFazy w = WykonajFazeStronami(k, q, opis(), strony(TKursorStron::OdroczOstatni), binder());
  EXPECT_EQ(w.stan, TStanFazy::Zakonczona);
  EXPECT_EQ(zapisane(), linie({2, 12, 1}));
}

// Both cursor kinds are checked against the same source, in which documents 2 to 4 were deleted
// after their keys were copied.
TEST_P(Pages, PagesGoOnAfterRowsLeftTheSourceBetweenTheKeyAndThePage) {
  // The key query sees documents 1-8 (one line each); by the time the page
  // query runs, 2-4 are gone: the first page comes back short, yet the
  // documents after its key are still read.
  dokumenty({1, 1, 1, 1, 1, 1, 1, 1});
  {
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query(zrodlo->dbKervSQL, t, "CREATE TABLE T_KLUCZE (ID INTEGER)").execute();
    t.commit();
    db::Query kopiuj(zrodlo->dbKervSQL, t, "INSERT INTO T_KLUCZE SELECT ID FROM T_DOK");
    kopiuj.execute();
    db::Query(zrodlo->dbKervSQL, t, "DELETE FROM T_DOK WHERE ID BETWEEN 2 AND 4").execute();
    t.commit();
  }
  for (TKursorStron kursor : {TKursorStron::OdroczOstatni, TKursorStron::ZaOstatnim}) {
    SCOPED_TRACE(static_cast<int>(kursor));
    crmSql("DELETE FROM T_LINIE");
    TOpisStron s = strony(kursor, "ID > :K AND ID <= :GornaGranica");
    // The key query skips limit − 1 keys after the cursor and returns the next one as the page's
    // upper bound; from cursor 0 with limit 5 that is key 5. Page 1 then holds only 1/1 and 5/1,
    // which is short, yet paging continues past key 5.
    s.przygotujGranice = [](db::Query& g, const TStrona& st) {
      g.setSql("SELECT FIRST 1 SKIP " + std::to_string(st.limit - 1) + " ID FROM T_KLUCZE WHERE ID > :K ORDER BY ID");
      g.param("K").setInt(st.kursor);
    };
    const TWynikFazy w = WykonajFazeStronami(k, q, opis(), s, binder());
    EXPECT_EQ(w.stan, TStanFazy::Zakonczona);
    EXPECT_EQ(zapisane(), (std::vector<std::string>{"1/1", "5/1", "6/1", "7/1", "8/1"}));
  }
}

TEST_P(Pages, ReadingAgainFromALongDocumentStillEnds) {
  // With "ID >= :K" and ZaOstatnim, the next page starts again at the last document read.
  dokumenty({1, 6});  // the second page would start at document 2 for ever
  const TWynikFazy w =
      WykonajFazeStronami(k, q, opis(), strony(TKursorStron::ZaOstatnim, "ID >= :K"), binder());
  EXPECT_EQ(w.stan, TStanFazy::Zakonczona);
  // The phase ends, counting 11 rows with repeats included.
  EXPECT_EQ(w.wiersze, 11);
}

TEST_P(Pages, ReadingFromTheLastDocumentSendsItAgain) {
  dokumenty({1, 1, 1, 1, 1, 1});
  const TWynikFazy w =
      WykonajFazeStronami(k, q, opis(), strony(TKursorStron::ZaOstatnim, "ID >= :K"), binder());
  // Page 1 reads documents 1 to 5, with cursor 5. Page 2, read with ID >= 5, gives 5/1 and 6/1: 2
  // rows, a short page, so the end. That makes 7 rows, with 5/1 stored twice.
  EXPECT_EQ(w.wiersze, 7);
  EXPECT_EQ(zapisane(), (std::vector<std::string>{"1/1", "2/1", "3/1", "4/1", "5/1", "5/1", "6/1"}));
}

TEST_P(Pages, RowErrorKeepsCommittedPagesAndCanWriteTheInterruptedPage) {
  // Page 1 commits documents 1 and 2 and defers 3. Page 2 reads 3/1, 3/2, then fails at 4/1,
  // rolling back document 3's lines.
  dokumenty({2, 2, 2, 2});  // page 1: documents 1, 2 and (deferred) 3; page 2 fails at document 4
  for (bool liniaStrony : {false, true}) {
    SCOPED_TRACE(liniaStrony);
    crmSql("DELETE FROM T_LINIE");
    TKontekstImportu kk(*crm, *zrodlo, host.handle());
    TOpisStron s = strony(TKursorStron::OdroczOstatni);
    // podsumowanieStronyPrzyBledzie also writes the interrupted page's line: 2 processed. Neither
    // case writes "razem", since the phase failed.
    s.podsumowanieStronyPrzyBledzie = liniaStrony;
    s.podsumowanieStrony = [&](const TWynikStrony& w) { kk.Log.DodajLog("strona: " + std::to_string(w.przetworzone)); };
    const TWynikFazy w = WykonajFazeStronami(kk, q, opis(), s, binder(4));
    EXPECT_EQ(w.stan, TStanFazy::Bledna);
    EXPECT_TRUE(kk.Zatrzymano());
    EXPECT_EQ(zapisane(), linie({2, 2})) << "document 3 was handled after the last commit";
    std::vector<std::string> strony;
    for (const auto& l : kk.Log.Linie())
      if (l.rfind("strona: ", 0) == 0 || l.rfind("razem", 0) == 0) strony.push_back(l);
    const std::vector<std::string> oczekiwane =
        liniaStrony ? std::vector<std::string>{"strona: 4", "strona: 2"} : std::vector<std::string>{"strona: 4"};
    EXPECT_EQ(strony, oczekiwane);
  }
}

TEST_P(Pages, AnErrorOpeningAPageCanWriteThatPageToo) {
  dokumenty({1, 1, 1, 1, 1, 1});  // the second page's query fails
  for (bool liniaStrony : {false, true}) {
    SCOPED_TRACE(liniaStrony);
    crmSql("DELETE FROM T_LINIE");
    TKontekstImportu kk(*crm, *zrodlo, host.handle());
    TOpisStron s = strony(TKursorStron::ZaOstatnim);
    s.podsumowanieStronyPrzyBledzie = liniaStrony;
    const auto przygotuj = s.przygotuj;
    s.przygotuj = [przygotuj](db::Query& z, const TStrona& st) {
      przygotuj(z, st);
      // Pages are numbered from 0, so this replaces the second page's query with one on a missing
      // table.
      if (st.numer == 1) z.setSql("SELECT ID, LP FROM T_BRAK");
    };
    s.podsumowanieStrony = [&](const TWynikStrony& w) {
      kk.Log.DodajLog("strona: " + std::to_string(w.wiersze) + "/" + std::to_string(w.przetworzone));
    };
    const TWynikFazy w = WykonajFazeStronami(kk, q, opis(), s, binder());
    EXPECT_EQ(w.stan, TStanFazy::Bledna);
    EXPECT_EQ(engine::wspolne::teksty(host, KOMUNIKAT_BLAD).back().rfind(cp("Wyjątek(1): ")), 0u);
    EXPECT_EQ(zapisane(), linie({1, 1, 1, 1, 1}));
    std::vector<std::string> strony;
    for (const auto& l : kk.Log.Linie())
      if (l.rfind("strona: ", 0) == 0 || l.rfind("razem", 0) == 0) strony.push_back(l);
    // The failing page summarises as 0/0; the first page stays committed.
    EXPECT_EQ(strony, liniaStrony ? (std::vector<std::string>{"strona: 5/5", "strona: 0/0"})
                                  : std::vector<std::string>{"strona: 5/5"});
  }
}

TEST_P(Pages, StopLeavesThePageUncommittedWithoutLines) {
  dokumenty({1, 1, 1, 1, 1, 1, 1});
  const TWynikFazy w = WykonajFazeStronami(k, q, opis(), strony(TKursorStron::ZaOstatnim), [&](db::Query& row) {
    binder()(row);
    // The stop during document 6 on page 2 ends the phase. Page 1 is committed and summarised,
    // page 2 is neither, and no total is written.
    if (row.field("ID").asInt() == 6) k.Zatrzymaj();
  });
  EXPECT_EQ(w.stan, TStanFazy::Zatrzymana);
  EXPECT_TRUE(crm->Transaction.active()) << "document 6 is neither committed nor rolled back";
  db::RollbackTransakcji(crm->Transaction);
  EXPECT_EQ(zapisane(), linie({1, 1, 1, 1, 1}));
  EXPECT_EQ(liczniki(), std::vector<std::string>{"strona: 5/5/0"});
}

// Each row records the connection that read it, so the test can tell which pages came from the
// read-ahead attachment.
TEST_P(Pages, ReadAheadReadsTheLaterPagesOnAnAttachmentOfItsOwn) {
  // 12 documents of one line, pages of 5, each page bounded by its key query:
  // every row of the page query tells the connection that read it.
  dokumenty(std::vector<int>(12, 1));
  TOpisStron s = strony(TKursorStron::ZaOstatnim);
  s.przygotuj = [](db::Query& z, const TStrona& st) {
    z.close();
    z.setSql("SELECT FIRST " + std::to_string(st.limit) +
             " ID, LP, CURRENT_CONNECTION AS POLACZENIE FROM T_DOK WHERE ID > :K AND ID <= :GornaGranica "
             "ORDER BY ID, LP");
    z.param("K").setInt(st.kursor);
  };
  s.przygotujGranice = [](db::Query& g, const TStrona& st) {
    g.setSql("SELECT FIRST 1 SKIP " + std::to_string(st.limit - 1) + " ID FROM T_DOK WHERE ID > :K ORDER BY ID");
    g.param("K").setInt(st.kursor);
  };
  std::vector<std::int64_t> polaczenia;
  auto zapisz = binder();
  const TWynikFazy w = WykonajFazeStronami(k, q, opis(), s, [&](db::Query& row) {
    zapisz(row);
    polaczenia.push_back(row.field("POLACZENIE").asInt64());
  });
  EXPECT_EQ(w.stan, TStanFazy::Zakonczona);
  EXPECT_EQ(zapisane(), linie(std::vector<int>(12, 1)));
  EXPECT_EQ(liczniki(), (std::vector<std::string>{"strona: 5/5/0", "strona: 5/5/0", "strona: 2/2/0", "razem: 12"}));
  db::Query ja(zrodlo->dbKervSQL, zrodlo->KervSQLT, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
  ja.open();
  const std::int64_t glowne = ja.fieldAt(0).asInt64();
  ASSERT_EQ(polaczenia.size(), 12u);
  for (std::size_t i = 0; i < polaczenia.size(); ++i) {
    SCOPED_TRACE(i);
    // Page 1 (rows 0 to 4) is always read on the main connection; page by page, every row is.
    if (i < 5 || !GetParam()) {
      EXPECT_EQ(polaczenia[i], glowne);
    } else {
      EXPECT_NE(polaczenia[i], glowne);
    }
  }
  if (GetParam()) {
    // Pages 2 and 3 share one read-ahead attachment.
    EXPECT_EQ(polaczenia[5], polaczenia[11]) << "one attachment for the phase";
  }
  // Three openings in either mode: two full pages and a short one. Pages read ahead log their
  // opening like the frame's own.
  EXPECT_EQ(std::count(k.Log.Linie().begin(), k.Log.Linie().end(), "  - otwieranie zapytania"), 3);
}

TEST_P(Pages, TheKeyQueryLooksWithinTheWindowFirstAndFindsTheSameKey) {
  // Documents 1-12 and 40-51, one line each: a gap wider than the window.
  {
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query wstaw(zrodlo->dbKervSQL, t, "INSERT INTO T_DOK (ID, LP) VALUES (:ID, 1)");
    for (int id = 1; id <= 51; ++id) {
      if (id > 12 && id < 40) continue;
      wstaw.param("ID").setInt(id);
      wstaw.execute();
    }
    db::CommitTransakcji(t);
  }
  const auto klucze = [](const TStrona& st) {
    // TekstGranicyStrony builds the key query from column, FROM clause and condition for the
    // page's limit.
    return TekstGranicyStrony({{"D.ID", " FROM T_DOK D ", "D.ID > :K"}}, st.limit);
  };
  {
    db::Query granica(zrodlo->dbKervSQL, zrodlo->KervSQLT, klucze(TStrona{0, 5, 0, 0}));
    db::Query strona(zrodlo->dbKervSQL, zrodlo->KervSQLT, "SELECT ID FROM T_DOK WHERE ID <= :GornaGranica");
    struct Przypadek {
      std::int64_t kursor, oknoDo;
      std::optional<std::int64_t> klucz;
    };
    const Przypadek przypadki[] = {
        {0, 0, 5},    {0, 7, 5},     {5, 15, 10},
        {5, 9, 10},   // four rows in the window: on to the end
        {10, 20, 42}, {42, 106, 47}, {47, 57, std::nullopt},
        {10, std::numeric_limits<std::int64_t>::max(), 42},  // beyond what the column holds
        {51, 0, std::nullopt},
    };
    for (const Przypadek& p : przypadki) {
      SCOPED_TRACE(std::to_string(p.kursor) + " " + std::to_string(p.oknoDo));
      granica.param("K").setInt(p.kursor);
      // kluczStrony first looks for the page's key among keys up to oknoDo; 0 means no window.
      // Window 5 to 9 holds only 4 keys, so the search goes on to the end and finds 10. From 47
      // only 48 to 51 remain, too few for a page, giving no key; from 51 there is none either.
      EXPECT_EQ(detail::kluczStrony(granica, strona, p.oknoDo), p.klucz);
      strona.open();
      // The page query counts rows up to the bound kluczStrony set. A key up to 12 counts itself;
      // above it, ids 13 to 39 are missing, hence −27. Without a key the bound covers all 24 rows.
      EXPECT_EQ(strona.rowCount(), p.klucz ? static_cast<std::size_t>(p.klucz <= 12 ? *p.klucz : *p.klucz - 27) : 24u);
      strona.close();
    }
  }
  // The expected windows fit key + 2·(key − cursor): 5 + 2·5 = 15 and 42 + 2·32 = 106. No advance
  // gives 0, and so does a sum past the int64 range, as with the key of max/2.
  EXPECT_EQ(OknoNastepnejStrony(TStrona{0, 5, 0, 0}, 5), 15);
  EXPECT_EQ(OknoNastepnejStrony(TStrona{10, 5, 2, 20}, 42), 106);
  EXPECT_EQ(OknoNastepnejStrony(TStrona{42, 5, 3, 0}, 42), 0);
  EXPECT_EQ(OknoNastepnejStrony(TStrona{0, 5, 0, 0}, std::numeric_limits<std::int64_t>::max() / 2), 0);

  // Through the frame: the same pages as the rows give.
  TOpisStron s = strony(TKursorStron::ZaOstatnim, "ID > :K AND ID <= :GornaGranica");
  s.przygotujGranice = [&](db::Query& g, const TStrona& st) {
    g.setSql(klucze(st));
    g.param("K").setInt(st.kursor);
  };
  // The 24 documents give four full pages and a short one of 4.
  const TWynikFazy w = WykonajFazeStronami(k, q, opis(), s, binder());
  EXPECT_EQ(w.stan, TStanFazy::Zakonczona);
  EXPECT_EQ(zapisane().size(), 24u);
  EXPECT_EQ(liczniki(), (std::vector<std::string>{"strona: 5/5/0", "strona: 5/5/0", "strona: 5/5/0", "strona: 5/5/0",
                                                  "strona: 4/4/0", "razem: 24"}));
}

TEST_P(Pages, PagesTheReadAheadCannotSetUpAreReadByTheFrame) {
  dokumenty({2, 2, 3, 1});
  TOpisStron s = strony(TKursorStron::OdroczOstatni);
  const auto przygotuj = s.przygotuj;
  s.przygotuj = [&](db::Query& z, const TStrona& st) {
    // Any query object other than the frame's q throws, so a read-ahead query can never be set up.
    if (&z != &q) throw std::runtime_error("only the frame's query");
    przygotuj(z, st);
  };
  const TWynikFazy w = WykonajFazeStronami(k, q, opis(), s, binder());
  EXPECT_EQ(w.stan, TStanFazy::Zakonczona);
  EXPECT_EQ(zapisane(), linie({2, 2, 3, 1}));
  // Pages and counts match the first paging test, so the frame read every page itself.
  EXPECT_EQ(liczniki(), (std::vector<std::string>{"strona: 5/4/1", "strona: 4/4/0", "razem: 8"}));
}

TEST_P(Pages, SkippingHookCanStillClose) {
  // Result 1 skips the phase; zamknijPoPominieciu still calls the after-hook.
  crmSql("INSERT INTO TEST_HOOKS (NAZWA, WYNIK) VALUES ('SP_ON_BEFORE_I_FAKHEAD', 1)");
  TOpisFazy o = opis();
  o.hak = HAK_FAKHEAD;
  o.zamknijPoPominieciu = true;
  o.podsumowaniePoHaku = true;
  const TWynikFazy w = WykonajFazeStronami(k, q, o, strony(TKursorStron::ZaOstatnim), binder());
  EXPECT_EQ(w.stan, TStanFazy::Pominieta);
  EXPECT_EQ(wywolaneHaki(), (std::vector<std::string>{"SP_ON_BEFORE_I_FAKHEAD", "SP_ON_AFTER_I_FAKHEAD"}));
  // podsumowaniePoHaku puts the zero summary after the hook, and a skip adds no blank line.
  EXPECT_EQ(k.Log.Linie().back(), "razem: 0") << "no empty line after a skip";
}

// Names the two modes PageByPage and ReadAhead.
INSTANTIATE_TEST_SUITE_P(Odczyt, Pages, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "ReadAhead" : "PageByPage"; });

}  // namespace
}  // namespace kerv::engine
