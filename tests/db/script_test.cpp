#include "db/script.h"

#include "db/error.h"

#include <gtest/gtest.h>

namespace kerv::db {
namespace {

TEST(Script, SplitsOnTerminatorAndHonoursSetTerm) {
  const char* script =
      "-- a comment; with a semicolon\n"
      "create table t (a integer); /* block; comment */\n"
      "insert into t values (';');\n"
      "SET TERM ^ ;\n"
      "create procedure p as\nbegin\n  insert into t values (1);\nend^\n"
      "SET TERM ; ^\n"
      "commit;\n"
      "select 'it''s' from rdb$database";
  auto parts = splitScript(script);
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[0], "create table t (a integer)");
  EXPECT_EQ(parts[1], "insert into t values (';')");
  EXPECT_EQ(parts[2], "create procedure p as\nbegin\n  insert into t values (1);\nend");
  EXPECT_EQ(parts[3], "commit");
  EXPECT_EQ(parts[4], "select 'it''s' from rdb$database");
}

TEST(Script, SetTermWithoutTerminatorIsAnError) { EXPECT_THROW(splitScript("set term ;"), DbError); }

}  // namespace
}  // namespace kerv::db
