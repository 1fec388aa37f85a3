#include "db/metadata.h"

#include "db/query.h"
#include "db/script.h"
#include "db/transaction.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace kerv::db {
namespace {

class MetadataTest : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    db = test::createDatabase(dir.file("m.fdb"), GetParam());
    runScript(*db,
              "create table T (ID integer not null, NAME varchar(40), NOTE blob sub_type 1);\n"
              "create view V (ID, NAME) as select ID, NAME from T;\n");
  }

  test::TempDir dir;
  std::unique_ptr<Attachment> db;
};

TEST_P(MetadataTest, TablesViewsAndColumnsAsTheCatalogueHasThem) {
  Metadata m(*db);
  EXPECT_EQ(m.columns("T"), (std::vector<std::string>{"ID", "NAME", "NOTE"}));
  EXPECT_TRUE(m.hasTable("t"));
  EXPECT_TRUE(m.hasColumn("V", "name"));
  EXPECT_FALSE(m.hasColumn("V", "NOTE"));
  EXPECT_FALSE(m.hasColumn("T", "NAM"));
  EXPECT_FALSE(m.hasTable("NO_SUCH_TABLE"));
  EXPECT_FALSE(m.hasColumn("NO_SUCH_TABLE", "ID"));
  EXPECT_EQ(m.missingColumns("T", {"note", "CODE", "ID", "SIZE"}), (std::vector<std::string>{"CODE", "SIZE"}));
  EXPECT_EQ(m.missingColumns("NO_SUCH_TABLE", {"ID"}), std::vector<std::string>{"ID"});
}

TEST_P(MetadataTest, EachTableIsReadOnceAndTheCallersTransactionIsLeftAlone) {
  Metadata m(*db);
  Transaction tr(*db);
  Query ins(*db, tr, "insert into T (ID) values (1)");
  ins.execute();
  ASSERT_TRUE(m.hasColumn("T", "NOTE"));
  EXPECT_TRUE(tr.active());
  tr.commit();

  runScript(*db, "alter table T drop NOTE;\n");
  // Answered from what was read before; a new object reads the catalogue again.
  EXPECT_TRUE(m.hasColumn("T", "NOTE"));
  EXPECT_FALSE(Metadata(*db).hasColumn("T", "NOTE"));
}

INSTANTIATE_TEST_SUITE_P(Dialects, MetadataTest, ::testing::Values(1u, 3u),
                         [](const auto& p) { return "Dialect" + std::to_string(p.param); });

}  // namespace
}  // namespace kerv::db
