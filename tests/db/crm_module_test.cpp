#include "db/crm_module.h"

#include "db/error.h"
#include "db/script.h"
#include "platform/cp1250.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kerv::db {
namespace {

struct Box {
  std::vector<std::pair<std::string, std::string>> shown;
  TDMIW::MessageBoxFn fn() {
    return [this](const std::string& c, const std::string& t) { shown.emplace_back(c, t); };
  }
};

class CrmModuleEmbedded : public ::testing::Test {
 protected:
  void SetUp() override {
    test::createCrm(dir.file("crm.fdb"))->disconnect();
    loc = CrmLocation{"", dir.path().string() + "/", "crm.fdb"};
  }
  test::TempDir dir;
  CrmLocation loc;
  Box box;
};

TEST_F(CrmModuleEmbedded, ConnectsAndRunsTheConnectionTest) {
  TDMIW dm(loc, box.fn());
  dm.Utworz();
  EXPECT_TRUE(PolaczonoZBaza);
  EXPECT_TRUE(dm.Odpowiada());
  EXPECT_FALSE(dm.TransactionR.active());
  EXPECT_TRUE(dm.Transaction.options().wait) << "the main write transaction waits after creation";
  dm.Rozlacz();
  EXPECT_FALSE(PolaczonoZBaza);
  EXPECT_TRUE(box.shown.empty());
}

TEST_F(CrmModuleEmbedded, FailedConnectIsShownAndThrown) {
  CrmLocation missing{"", dir.path().string() + "/", "nope.fdb"};
  TDMIW dm(missing, box.fn());
  EXPECT_THROW(dm.Utworz(), DbError);
  EXPECT_FALSE(PolaczonoZBaza);
  ASSERT_EQ(box.shown.size(), 1u);
  EXPECT_EQ(box.shown[0].first, utf8ToCp1250("Problem z połączeniem do bazy danych"));
  EXPECT_NE(box.shown[0].second.find("\"" + missing.nazwaBazy() + "\""), std::string::npos);
}

TEST_F(CrmModuleEmbedded, LocksBelongToOneSession) {
  TDMIW dm(loc, box.fn());
  dm.Utworz();
  int first = -5;
  ASSERT_TRUE(dm.ZalozBlokade(100, 7, 11, true, first));
  EXPECT_GT(first, 0);
  EXPECT_FALSE(dm.T_BLOKADY.active());

  TDMIW other(loc, box.fn());
  other.Utworz();
  int second = -5;
  EXPECT_FALSE(other.ZalozBlokade(100, 7, 12, true, second)) << "another session holds it";
  EXPECT_LE(second, 0);
  EXPECT_FALSE(other.T_BLOKADY.active()) << "committed even when refused";

  dm.UsunBlokade(first, true);
  EXPECT_TRUE(other.ZalozBlokade(100, 7, 12, true, second));
  EXPECT_GT(second, 0);
}

// A dry run's lock and configuration row, never committed: unseen by others, and
// still in the way of a real run, which is refused at once rather than made to wait.
TEST_F(CrmModuleEmbedded, ADryRunsUncommittedLockAndRowKeepARealRunOut) {
  {
    TDMIW setup(loc, box.fn());
    setup.Utworz();
    Query add(setup.BazaDanych, setup.Transaction, "insert into KONFIMPORT (IDKONFIMPORT) values (7)");
    add.execute();
    setup.Transaction.commit();
  }
  TDMIW dry(loc, box.fn()), real(loc, box.fn());
  dry.Utworz();
  real.Utworz();
  EXPECT_FALSE(KonfiguracjaZajeta(real.BazaDanych, 7));
  auto run = std::make_unique<UncommittedRun>(dry.BazaDanych,
                                              std::vector<Transaction*>{&dry.Transaction, &dry.T_BLOKADY});
  Query mark(dry.BazaDanych, dry.Transaction, "update KONFIMPORT set DATAOSTATNIEGO = 'NOW' where IDKONFIMPORT = 7");
  mark.execute();
  CommitTransakcji(dry.Transaction);
  int dryLock = 0;
  ASSERT_TRUE(dry.ZalozBlokade(100, 7, 11, true, dryLock));
  EXPECT_FALSE(BlokadaZatwierdzona(real.BazaDanych, dryLock)) << "nobody else sees it";
  EXPECT_TRUE(KonfiguracjaZajeta(real.BazaDanych, 7));
  int realLock = -5;
  EXPECT_FALSE(real.ZalozBlokade(100, 7, 12, true, realLock)) << "the lock procedure meets the unseen row";
  EXPECT_LE(realLock, 0);

  run.reset();  // the dry run ends: its lock and its mark of the row go
  EXPECT_FALSE(KonfiguracjaZajeta(real.BazaDanych, 7));
  ASSERT_TRUE(real.ZalozBlokade(100, 7, 12, true, realLock));
  EXPECT_TRUE(BlokadaZatwierdzona(real.BazaDanych, realLock));
  EXPECT_EQ(real.GetIRes("select count(*) from KONFIMPORT where DATAOSTATNIEGO is not null", -1), 0);
}

TEST_F(CrmModuleEmbedded, UnlockWithNoIdOrNoConnectionDoesNothing) {
  TDMIW dm(loc, box.fn());
  dm.Utworz();
  dm.UsunBlokade(0, true);
  dm.UsunBlokade(-3, true);
  dm.Rozlacz();
  dm.UsunBlokade(5, true);
  EXPECT_FALSE(dm.T_BLOKADY.active());
}

TEST_F(CrmModuleEmbedded, SmallQueries) {
  TDMIW dm(loc, box.fn());
  dm.Utworz();
  EXPECT_EQ(dm.GetIRes("select 42 from rdb$database", 7), 42);
  EXPECT_EQ(dm.GetIRes("select 42 from rdb$database where 1 = 0", 7), 7);
  EXPECT_THROW(dm.GetIRes("select nope from rdb$database", 7), DbError);
  EXPECT_FALSE(dm.TransactionR.active());

  std::string longName(121, 'K');
  {
    db::Query ins(dm.BazaDanych, dm.Transaction,
                  "insert into OPERATOR (ID, LOGIN, IMIENAZWISKO) values (900, 'k', :N)");
    ins.param("N").setText(longName);
    ins.execute();
    dm.Transaction.commit();
  }
  EXPECT_EQ(dm.SzukajOperatora(longName + "XYZ", ""), 900) << "only the first 121 characters are passed";
  EXPECT_EQ(dm.SzukajOperatora("Nikt Taki", ""), -1);
  EXPECT_FALSE(dm.Transaction.active());
}

TEST(CrmModuleServer, OwnerPasswordComesFromTheCrm) {
  auto s = test::loopbackServer();
  if (!s.available) GTEST_SKIP() << s.whyNot;
  std::string file = "crm-owner-" + std::to_string(::getpid()) + ".fdb";
  std::filesystem::remove(s.dir + "/" + file);
  {
    ConnectParams p{s.database(file), 1, "SYSDBA", s.sysdbaPassword, "WIN1250"};
    Attachment db(p);
    db.create();
    test::runSchema(db, "schema/crm");
    runScript(db, "insert into PARAMETRY (ID, NAME, IDREPKOPIE, WARTSTRING) select 100, 'C_KNF_SYSDBA_PASSWORD', "
                      "gen_id(BAZA_NR, 0), '" + s.sysdbaPassword + "' from rdb$database;\n"
                      "grant select on PARAMETRY to PLANER;\n"
                      "grant usage on generator BAZA_NR to PLANER;\n");
  }
  Box box;
  // The lookup logs in as PLANER with the test server's password for it.
  {
    TDMIW dm(CrmLocation{s.server + ":", s.dir + "/", file}, box.fn());
    dm.PassDM().ustawienia.ownerLookupPassword = s.planerPassword;
    dm.Utworz();
    EXPECT_TRUE(PolaczonoZBaza);
    EXPECT_EQ(dm.PassDM().HasloWlasciciela, s.sysdbaPassword);
  }
  {
    // Without the separator the main connection string is wrong, while the lookup adds one.
    TDMIW dm(CrmLocation{s.server, s.dir + "/", file}, box.fn());
    dm.PassDM().ustawienia.ownerLookupPassword = s.planerPassword;
    EXPECT_THROW(dm.Utworz(), DbError);
    EXPECT_EQ(dm.PassDM().HasloWlasciciela, s.sysdbaPassword);
    ASSERT_FALSE(box.shown.empty());
    EXPECT_EQ(box.shown.back().second.find(s.sysdbaPassword), std::string::npos) << "no password in messages";
  }
  {
    // A wrong lookup password: no owner password, and the main login fails with the report.
    TDMIW dm(CrmLocation{s.server + ":", s.dir + "/", file}, box.fn());
    dm.PassDM().ustawienia.ownerLookupPassword = "not-the-lookup-password";
    std::size_t shownBefore = box.shown.size();
    EXPECT_THROW(dm.Utworz(), DbError);
    EXPECT_EQ(dm.PassDM().HasloWlasciciela, "");
    EXPECT_FALSE(dm.PassDM().OstatniBlad.empty());
    EXPECT_FALSE(PolaczonoZBaza);
    ASSERT_EQ(box.shown.size(), shownBefore + 1);
    EXPECT_EQ(box.shown.back().second.find("not-the-lookup-password"), std::string::npos);
  }
  {
    ConnectParams p{s.database(file), 1, "SYSDBA", s.sysdbaPassword, "WIN1250"};
    Attachment db(p);
    db.connect();
    runScript(db, "delete from PARAMETRY where NAME = 'C_KNF_SYSDBA_PASSWORD';");
  }
  {
    // No row for this database: the factory fallback is tried, and refused by this server.
    TDMIW dm(CrmLocation{s.server + ":", s.dir + "/", file}, box.fn());
    dm.PassDM().ustawienia.ownerLookupPassword = s.planerPassword;
    EXPECT_THROW(dm.Utworz(), DbError);
    EXPECT_EQ(dm.PassDM().HasloWlasciciela, "tunderbol");
    EXPECT_FALSE(PolaczonoZBaza);
  }
  ConnectParams p{s.database(file), 1, "SYSDBA", s.sysdbaPassword, "WIN1250"};
  Attachment db(p);
  db.connect();
  db.drop();
}

}  // namespace
}  // namespace kerv::db
