// Against the test run's Firebird server on loopback: real logins and host:path names.
#include "db/attachment.h"
#include "db/error.h"
#include "db/query.h"
#include "db/transaction.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kerv::db {
namespace {

TEST(LoopbackServer, LoginWithPasswordAndRemoteName) {
  auto s = test::loopbackServer();
  if (!s.available) GTEST_SKIP() << s.whyNot;
  std::string file = "login-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".fdb";
  std::filesystem::remove(s.dir + "/" + file);
  ConnectParams p{s.database(file), 1, "SYSDBA", s.sysdbaPassword, "WIN1250"};
  {
    Attachment created(p);
    created.create();
    Transaction tr(created);
    Query q(created, tr, "select current_user as U, mon$remote_protocol as P from mon$attachments where mon$attachment_id = current_connection");
    q.open();
    EXPECT_EQ(q.field("U").asText().substr(0, 6), "SYSDBA");
    EXPECT_FALSE(q.field("P").asText().empty()) << "the connection goes through the server";
    EXPECT_TRUE(created.answers());
  }
  ConnectParams wrong = p;
  wrong.password = "not-the-password";
  Attachment bad(wrong);
  try {
    bad.connect();
    FAIL() << "a wrong password must be refused";
  } catch (const DbError& e) {
    EXPECT_EQ(std::string(e.what()).find("not-the-password"), std::string::npos) << "no password in messages";
  }
  EXPECT_FALSE(bad.connected());
  EXPECT_FALSE(bad.answers());
  Attachment again(p);
  again.connect();
  again.drop();
}

}  // namespace
}  // namespace kerv::db
