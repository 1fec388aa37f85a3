// Creating the development databases from the built-in schemas, and refusing
// what would leave a half-made or overwritten database behind.
#include "host/databases/create_db.h"

#include "db/query.h"
#include "db/transaction.h"
#include "host/cli/commands.h"
#include "host/cli/host_error.h"
#include "host/databases/schema_scripts.h"
#include "platform/cp1250.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kerv::host {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so the comparison with the embedded text sees every byte, line endings
// included.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

/// Expects a HostError whose message holds `part`.
template <class F>
void expectHostError(F&& f, const std::string& part) {
  // Any exception other than HostError is not caught here and escapes to the test framework; a
  // call that returns normally counts as a failure.
  try {
    f();
    ADD_FAILURE() << "no error; expected one saying '" << part << "'";
  } catch (const HostError& e) {
    EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
  }
}

// The UNION ALL yields one count row for RDB$RELATIONS and one for RDB$PROCEDURES, and the loop
// sums them, so a name is found whether it is a table or a procedure; names must be given as the
// catalog stores them.
bool relationExists(db::Attachment& att, const char* name) {
  db::Transaction tr(att);
  db::Query q(att, tr,
              "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ? UNION ALL "
              "SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = ?");
  q.paramAt(0).setText(name);
  q.paramAt(1).setText(name);
  q.open();
  int n = 0;
  for (; !q.eof(); q.next()) n += q.fieldAt(0).asInt();
  return n > 0;
}

// Each schema folder's .sql files, sorted by path, must match the embedded script list one to one
// in name, order and exact content, so a schema file changed without rebuilding the embedded copy
// fails here.
TEST(SchemaScripts, EmbeddedScriptsAreTheSchemaFilesInNameOrder) {
  struct Case {
    const char* folder;
    const std::vector<schema::Script>& scripts;
  };
  for (const Case& c : {Case{"crm", schema::crmScripts()}, Case{"source", schema::sourceScripts()},
                        Case{"config", schema::configScripts()}}) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(fs::path(KERV_SOURCE_DIR) / "schema" / c.folder))
      if (e.path().extension() == ".sql") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(c.scripts.size(), files.size()) << c.folder;
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(c.scripts[i].name, files[i].filename().string()) << c.folder;
      // Comparing with == inside EXPECT_TRUE keeps whole script texts out of the failure output;
      // only the file name is printed.
      EXPECT_TRUE(c.scripts[i].text == readFile(files[i])) << c.folder << "/" << c.scripts[i].name << " differs";
    }
  }
}

// The CRM database is opened in dialect 1 and the other two in dialect 3; the lambdas wrap the
// source and config creators so each fits the plain function pointer in Case. The config case has
// no procedure to check.
TEST(CreateDatabase, EachKindGetsItsSchemaAndDialect) {
  test::TempDir dir;
  struct Case {
    void (*create)(const std::string&, const DbLogin&);
    unsigned dialect;
    const char* table;
    const char* procedure;
  };
  const Case cases[] = {
      {createCrmDatabase, 1, "KONFIMPORT", "SP_IMPORTUJKONTRAHENTA"},
      {[](const std::string& p, const DbLogin& l) { createSourceDatabase(p, l); }, 3, "GM_TOWARY", "SEL_SETTLE_PAYMENT"},
      {[](const std::string& p, const DbLogin& l) { createConfigDatabase(p, l); }, 3, "STAWKI", nullptr}};
  int n = 0;
  for (const Case& c : cases) {
    std::string path = dir.file("db" + std::to_string(n++) + ".fdb");
    // The empty braces pass a default DbLogin, as the command-line tests do when no login options
    // are given.
    c.create(path, {});
    auto att = openDatabase(path, c.dialect, {});
    EXPECT_TRUE(relationExists(*att, c.table)) << c.table;
    if (c.procedure) {
      EXPECT_TRUE(relationExists(*att, c.procedure)) << c.procedure;
    }
    db::Transaction tr(*att);
    // One row gives the dialect from MON$DATABASE and, through a subquery, the default character
    // set from RDB$DATABASE.
    db::Query q(*att, tr, "SELECT MON$SQL_DIALECT, (SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE) FROM MON$DATABASE");
    q.open();
    EXPECT_EQ(q.fieldAt(0).asInt(), static_cast<int>(c.dialect)) << c.table;
    // The character set name comes back blank-padded, hence the trim before comparing.
    EXPECT_EQ(trim(q.fieldAt(1).asText()), "WIN1250");
  }
}

// The file holds plain text rather than a database, so the refusal must come from the file's
// existence alone, and its content must stay untouched.
TEST(CreateDatabase, RefusesAnExistingFileAndLeavesItAsItWas) {
  test::TempDir dir;
  std::string path = dir.file("taken.fdb");
  { std::ofstream(path) << "not a database"; }
  expectHostError([&] { createCrmDatabase(path); }, "already exists");
  EXPECT_EQ(readFile(path), "not a database");
}

TEST(CreateDatabase, RefusesAMissingOrUnwritableFolder) {
  test::TempDir dir;
  expectHostError([&] { createSourceDatabase(dir.file("no-such-folder/s.fdb")); }, "folder does not exist");
  // No user may create files here, not even root.
  expectHostError([&] { createSourceDatabase("/proc/kerv-test.fdb"); }, "cannot create files in the folder /proc");
  EXPECT_FALSE(fs::exists("/proc/kerv-test.fdb"));
  // Root ignores permission bits, so the read-only folder check runs only for other users; the
  // folder is made writable again afterwards so the temporary directory can be removed.
  if (::geteuid() != 0) {
    fs::path ro = dir.path() / "read-only";
    fs::create_directory(ro);
    ::chmod(ro.c_str(), 0555);
    expectHostError([&] { createSourceDatabase((ro / "s.fdb").string()); }, "cannot create files in the folder");
    ::chmod(ro.c_str(), 0755);
  }
}

// The error must name the whole connection string, host, port and path, as the user typed it.
TEST(CreateDatabase, UnreachableServerIsSaidSo) {
  expectHostError([] { createCrmDatabase("127.0.0.1/3059:/tmp/kerv-unreachable.fdb", {"SYSDBA", "x"}); },
                  "cannot reach the database server for 127.0.0.1/3059:/tmp/kerv-unreachable.fdb");
}

// The first script succeeds and the second fails on an unknown type; the label argument prefixes
// the script name in the error, giving "test/02_bad.sql", and no partly built file may remain.
TEST(CreateDatabase, AFailingScriptLeavesNoDatabase) {
  test::TempDir dir;
  std::string path = dir.file("half.fdb");
  const std::vector<schema::Script> scripts = {{"01_ok.sql", "CREATE TABLE T1 (ID INTEGER);"},
                                               {"02_bad.sql", "CREATE TABLE T2 (ID NO_SUCH_TYPE);"}};
  expectHostError([&] { createDatabase(path, 3, {}, scripts, "test"); }, "schema script test/02_bad.sql failed");
  EXPECT_FALSE(fs::exists(path));
}

// The config folder is missing, so the second creation fails after the source database was made;
// the command must delete the source, and the rerun with a valid config path succeeds, showing
// that the path was left free.
TEST(CreateSourceCommand, SecondDatabaseFailingRemovesTheFirst) {
  test::TempDir dir;
  std::string source = dir.file("s.fdb"), config = dir.file("missing/c.fdb");
  std::ostringstream out, err;
  int rc = kCreateSourceCommand.run({source, "--config-db", config}, out, err);
  EXPECT_EQ(rc, kExitFailed);
  EXPECT_NE(err.str().find("folder does not exist"), std::string::npos) << err.str();
  EXPECT_FALSE(fs::exists(source)) << "the source database must not stay behind";

  rc = kCreateSourceCommand.run({source, "--config-db", dir.file("c.fdb")}, out, err);
  EXPECT_EQ(rc, kExitOk) << err.str();
  EXPECT_TRUE(fs::exists(source));
  EXPECT_TRUE(fs::exists(dir.file("c.fdb")));
}

TEST(DatabaseNames, RemoteOrFile) {
  struct Case {
    const char* name;
    bool remote;
  };
  const Case cases[] = {{"/tmp/a.fdb", false},          {"a.fdb", false},          {"./x:y.fdb", false},
                        {"/srv/db:1/a.fdb", false},     {"C:a.fdb", false},        {"localhost:/x.fdb", true},
                        {"127.0.0.1/3051:/x.fdb", true}, {"db-host:alias", true},  {"inet://host/x.fdb", true}};
  for (const Case& c : cases) EXPECT_EQ(isRemoteDatabase(c.name), c.remote) << c.name;
}

// Skipped when no loopback server is available; the process id keeps database names apart between
// concurrent runs, and the database is dropped at the end so the server keeps nothing behind.
TEST(CreateDatabase, OnTheLoopbackServer) {
  auto s = test::loopbackServer();
  if (!s.available) GTEST_SKIP() << s.whyNot;
  std::string name = s.database("host-create-" + std::to_string(::getpid()) + ".fdb");
  DbLogin login{"SYSDBA", s.sysdbaPassword};
  createConfigDatabase(name, login);
  expectHostError([&] { createConfigDatabase(name, login); }, "already exists");
  expectHostError([&] { openDatabase(name, 3, {"SYSDBA", "wrong-password"}); }, "refused the login");
  auto att = openDatabase(name, 3, login);
  att->drop();
}

}  // namespace
}  // namespace kerv::host
