#include "db/named_params.h"

#include <gtest/gtest.h>

namespace kerv::db {
namespace {

struct Case {
  const char* in;
  const char* sql;
  std::vector<std::string> names;
};

TEST(NamedParams, ReplacesNamesOutsideQuotesAndComments) {
  const Case cases[] = {
      {"select * from t where a = :A", "select * from t where a = ?", {"A"}},
      {"update s set x = :infostring where id = :ID and x <> :INFOSTRING",
       "update s set x = ? where id = ? and x <> ?",
       {"INFOSTRING", "ID", "INFOSTRING"}},
      {"select ':NOT' from t where a = :a1", "select ':NOT' from t where a = ?", {"A1"}},
      {"select 'it''s :X' from t", "select 'it''s :X' from t", {}},
      {"select \":Q\" from t where b=:B", "select \":Q\" from t where b=?", {"B"}},
      {"select a -- :C here\nfrom t where d = :D", "select a -- :C here\nfrom t where d = ?", {"D"}},
      {"select /* :E */ a from t where f=:F_2$", "select /* :E */ a from t where f=?", {"F_2$"}},
      {"select a from t where x = ?", "select a from t where x = ?", {}},
      {"select a:b from t where c = :", "select a? from t where c = :", {"B"}},
  };
  for (const auto& c : cases) {
    NamedSql r = parseNamedParams(c.in);
    EXPECT_EQ(r.sql, c.sql) << c.in;
    EXPECT_EQ(r.names, c.names) << c.in;
  }
}

}  // namespace
}  // namespace kerv::db
