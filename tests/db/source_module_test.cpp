#include "db/source_module.h"

#include "db/crm_module.h"
#include "db/error.h"
#include "db/query.h"
#include "db/transaction.h"
#include "platform/cp1250.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace kerv::db {
namespace {

class SourceModule : public ::testing::Test {
 protected:
  void SetUp() override {
    test::createCrm(dir.file("crm.fdb"))->disconnect();
    test::createSource(dir.file("erp.fdb"))->disconnect();
    test::createConfig(dir.file("conf.fdb"))->disconnect();
    crm = std::make_unique<TDMIW>(CrmLocation{"", dir.path().string() + "/", "crm.fdb"});
    crm->Utworz();
  }
  TOpcjeGImp bothDatabases() const {
    TOpcjeGImp o;
    o.SERWER = dir.file("erp.fdb");
    o.SCIEZKA = dir.file("conf.fdb");
    o.MaBazeKonfig = true;
    return o;
  }
  std::unique_ptr<TDMImport> module(bool show) {
    return std::make_unique<TDMImport>(*crm, show, [this](const std::string& c, const std::string& t) {
      shown.emplace_back(c, t);
    });
  }
  test::TempDir dir;
  std::unique_ptr<TDMIW> crm;
  std::vector<std::pair<std::string, std::string>> shown;
};

TEST_F(SourceModule, ConnectsBothDatabasesAndKeepsDefaultsForBlankLogins) {
  auto m = module(true);
  TOpcjeGImp o = bothDatabases();
  o.LOGIN = "   ";
  o.HASLO = "";
  EXPECT_TRUE(m->PolaczZrodlo(o));
  EXPECT_TRUE(m->dbKervSQL.connected());
  EXPECT_TRUE(m->dbKonfigKervSQL.connected());
  EXPECT_EQ(m->dbKervSQL.params().user, "sysdba");
  EXPECT_EQ(m->dbKervSQL.params().dialect, 3u);
  m->quPytanie.setSql("select current_timestamp from rdb$database");
  m->quPytanie.open();
  EXPECT_EQ(m->quPytanie.rowCount(), 1u);
  EXPECT_TRUE(m->KervSQLT.active()) << "source reads share the source transaction, started implicitly";
  // A login given in the configuration replaces the default, as stored.
  o.LOGIN = " Jan ";
  EXPECT_TRUE(m->PolaczZrodlo(o));
  EXPECT_EQ(m->dbKervSQL.params().user, " Jan ");
  EXPECT_TRUE(shown.empty());
}

TEST_F(SourceModule, SourceOpenedHereHasASmallPageCacheAndTheCrmKeepsItsOwn) {
  auto m = module(false);
  ASSERT_TRUE(m->PolaczZrodlo(bothDatabases()));
  auto buffers = [](Attachment& db) {
    Transaction t(db);
    Query q(db, t, "select MON$PAGE_BUFFERS from MON$DATABASE");
    q.open();
    return q.fieldAt(0).asInt();
  };
  EXPECT_EQ(buffers(m->dbKervSQL), kStronPamieciZrodla);
  EXPECT_EQ(buffers(m->dbKonfigKervSQL), kStronPamieciZrodla);
  EXPECT_GT(buffers(crm->BazaDanych), kStronPamieciZrodla);
}

TEST_F(SourceModule, EmptyServerFailsWithTheClientErrorAndNoBoxWithoutShow) {
  auto m = module(false);
  TOpcjeGImp o;
  EXPECT_THROW(m->PolaczZrodlo(o), DbError);
  EXPECT_TRUE(shown.empty());
}

TEST_F(SourceModule, ConfigurationFailureNamesTheSourceInTheBox) {
  auto m = module(true);
  TOpcjeGImp o;
  o.SERWER = dir.file("erp.fdb");
  o.SCIEZKA = dir.file("missing.fdb");
  o.MaBazeKonfig = true;
  EXPECT_THROW(m->PolaczZrodlo(o), DbError);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, utf8ToCp1250("Błąd!"));
  EXPECT_EQ(shown[0].second, utf8ToCp1250("Nie mogę nawiązać połączenia z bazą danych:") + dir.file("erp.fdb"));
}

}  // namespace
}  // namespace kerv::db
