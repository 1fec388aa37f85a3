// What a dry run cannot show as a real run would go, read from a real CRM's metadata.
#include "host/run/dry_run.h"

#include "db/script.h"
#include "host/databases/create_db.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace kerv::host {
namespace {

// A new CRM gives no warnings. After adding a procedure and a trigger that use autonomous
// transactions, plus a trigger on transaction commit, there are two lines: the first names both
// autonomous objects, the second names the commit trigger.
TEST(DryRunWarnings, NameWhatCommitsOnItsOwn) {
  test::TempDir dir;
  const std::string crm = dir.file("crm.fdb");
  createCrmDatabase(crm);
  auto att = openDatabase(crm, 1, {});
  EXPECT_TRUE(dryRunWarnings(*att).empty()) << "everything of the CRM works in the caller's transaction";

  db::runScript(*att,
                "create table AUDYT (A integer);\n"
                "set term ^ ;\n"
                "create procedure SP_AUDYT as begin\n"
                "  in autonomous transaction do insert into AUDYT values (1);\n"
                "end^\n"
                "create trigger AUDYT_BI for AUDYT before insert as begin\n"
                "  execute statement 'select 1 from rdb$database' with autonomous transaction;\n"
                "end^\n"
                "create trigger PO_ZATWIERDZENIU on transaction commit as begin end^\n"
                "set term ; ^\n");
  const auto lines = dryRunWarnings(*att);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("procedure SP_AUDYT"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("trigger AUDYT_BI"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("PO_ZATWIERDZENIU"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace kerv::host
