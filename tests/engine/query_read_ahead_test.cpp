// Reading the next phase's query ahead: a phase takes the rows read ahead only
// when its query is the one that was read, text and parameter values alike;
// in every other case it reads its query itself, with the same lines.
#include "engine/query_read_ahead.h"

#include "engine/toolkit.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace kerv::engine {
namespace {

using namespace wspolne;

class OdczytNaprzod : public ::testing::Test, public Bazy {
 protected:
  void SetUp() override {
    k.UstawOpcje(opcje);
    db::Transaction t(zrodlo->dbKervSQL);
    db::Query(zrodlo->dbKervSQL, t, "CREATE TABLE T_DOK (ID INTEGER)").execute();
    t.commit();
    db::Query wstaw(zrodlo->dbKervSQL, t, "INSERT INTO T_DOK (ID) VALUES (:ID)");
    for (int id = 1; id <= 6; ++id) {
      wstaw.param("ID").setInt(id);
      wstaw.execute();
    }
    t.commit();
  }

  /// The phase's query: the documents above `od`, each row telling the connection that read it.
  static std::function<void(db::Query&)> zapytanie(int od, const std::string& warunek = {}) {
    return [od, warunek](db::Query& z) {
      z.close();
      z.setSql("SELECT ID, CURRENT_CONNECTION AS POLACZENIE FROM T_DOK WHERE ID > :OD" + warunek + " ORDER BY ID");
      z.param("OD").setInt(od);
    };
  }

  struct Wynik {
    std::vector<int> id;
    std::set<std::int64_t> polaczenia;
  };

  /// One phase on the frame over the query `przygotuj` sets.
  Wynik faza(const std::function<void(db::Query&)>& przygotuj) {
    TOpisFazy o;
    o.etykieta = "Test.Naprzod";
    o.startujTransakcje = false;
    o.przygotuj = przygotuj;
    Wynik w;
    const TWynikFazy wynik = WykonajFaze(k, q, o, [&w](db::Query& row) {
      w.id.push_back(row.field("ID").asInt());
      w.polaczenia.insert(row.field("POLACZENIE").asInt64());
    });
    EXPECT_EQ(wynik.stan, TStanFazy::Zakonczona);
    return w;
  }

  std::int64_t glowne() {
    db::Query ja(zrodlo->dbKervSQL, zrodlo->KervSQLT, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    ja.open();
    return ja.fieldAt(0).asInt64();
  }

  /// The run-log lines from `od` on, times aside.
  std::vector<std::string> linie(std::size_t od) const {
    std::vector<std::string> v;
    for (std::size_t i = od; i < k.Log.Linie().size(); ++i)
      if (k.Log.Linie()[i].find(" ms") == std::string::npos) v.push_back(k.Log.Linie()[i]);
    return v;
  }

  test::TestHost host = nowyHost();
  TKontekstImportu k{*crm, *zrodlo, host.handle()};
  db::Query q{zrodlo->dbKervSQL, zrodlo->KervSQLT};
};

TEST_F(OdczytNaprzod, ThePhaseWhoseQueryWasReadAheadTakesItsRowsWithTheSameLines) {
  const Wynik sam = faza(zapytanie(2));
  const std::vector<std::string> linieSam = linie(0);
  EXPECT_EQ(sam.polaczenia, std::set<std::int64_t>{glowne()});

  const std::size_t od = k.Log.Linie().size();
  k.OdczytNaprzod.Zacznij(1, q, zapytanie(2));
  const Wynik naprzod = faza(zapytanie(2));
  EXPECT_EQ(naprzod.id, sam.id);
  ASSERT_EQ(naprzod.polaczenia.size(), 1u);
  EXPECT_NE(*naprzod.polaczenia.begin(), glowne()) << "read on an attachment of its own";
  EXPECT_EQ(linie(od), linieSam);
  EXPECT_EQ(k.OdczytNaprzod.Wziete(), std::vector<std::size_t>{1});
}

TEST_F(OdczytNaprzod, AnotherQueryIsReadByItsPhaseAndLeavesTheReadToItsOwn) {
  k.OdczytNaprzod.Zacznij(5, q, zapytanie(3));
  const Wynik inny = faza(zapytanie(4));  // another parameter value: not the query read
  EXPECT_EQ(inny.id, (std::vector<int>{5, 6}));
  EXPECT_EQ(inny.polaczenia, std::set<std::int64_t>{glowne()});
  EXPECT_TRUE(k.OdczytNaprzod.Wziete().empty());

  const Wynik swoj = faza(zapytanie(3));
  EXPECT_EQ(swoj.id, (std::vector<int>{4, 5, 6}));
  EXPECT_NE(*swoj.polaczenia.begin(), glowne());
  EXPECT_EQ(k.OdczytNaprzod.Wziete(), std::vector<std::size_t>{5});

  // Taken once: the same query again is the phase's own read.
  const Wynik znowu = faza(zapytanie(3));
  EXPECT_EQ(znowu.polaczenia, std::set<std::int64_t>{glowne()});
}

TEST_F(OdczytNaprzod, WhatIsNotReadAheadIsReadByThePhase) {
  // Divides by zero on any connection but the frame's: the read ahead fails, the phase's own read does not.
  const std::string tylkoGlowne = " AND 1 / IIF(CURRENT_CONNECTION = " + std::to_string(glowne()) + ", 1, 0) = 1";
  struct Przypadek {
    const char* nazwa;
    std::function<void(db::Query&)> naprzod;
  };
  const std::vector<Przypadek> przypadki = {
      {"the query cannot be set", [](db::Query&) { throw std::runtime_error("no warehouses yet"); }},
      {"a text the source refuses", [](db::Query& z) { z.setSql("SELECT ID FROM T_BRAK"); }},
      {"an error while reading", zapytanie(2, tylkoGlowne)},
  };
  for (const Przypadek& p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    k.OdczytNaprzod.Zacznij(1, q, p.naprzod);
    const Wynik w = faza(zapytanie(2, tylkoGlowne));
    EXPECT_EQ(w.id, (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(w.polaczenia, std::set<std::int64_t>{glowne()});
    EXPECT_TRUE(k.OdczytNaprzod.Wziete().empty());
    k.OdczytNaprzod.Porzuc();
  }
}

TEST_F(OdczytNaprzod, AReadThatWouldNotEndIsCancelledWhenLetGo) {
  // Billions of rows to count: only the cancel ends this read.
  k.OdczytNaprzod.Zacznij(1, q, [](db::Query& z) {
    z.setSql("SELECT COUNT(*) FROM RDB$TYPES A, RDB$TYPES B, RDB$TYPES C, RDB$TYPES D");
  });
  k.OdczytNaprzod.Porzuc();
  EXPECT_TRUE(k.OdczytNaprzod.Wziete().empty());
  // The source is as usable as before.
  EXPECT_EQ(faza(zapytanie(5)).id, std::vector<int>{6});
}

}  // namespace
}  // namespace kerv::engine
