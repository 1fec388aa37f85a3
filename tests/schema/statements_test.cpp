// Every statement the phases run, written out in tests/schema/statements_*.txt,
// prepares against the development CRM, source and configuration databases,
// and every source statement also against a source that has only what the
// import's statements name, but for those that use more and are run only where
// the source's catalogue shows it.
#include "db/error.h"
#include "db/query.h"
#include "db/transaction.h"
#include "host/databases/create_db.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace kerv {
namespace {

struct Statement {
  std::string file, name, db, sql;
};

std::vector<Statement> loadFixtures() {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(KERV_SOURCE_DIR) / "tests/schema"))
    if (e.path().filename().string().rfind("statements_", 0) == 0 && e.path().extension() == ".txt")
      files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<Statement> out;
  for (const auto& f : files) {
    std::istringstream in(test::readSourceFile("tests/schema/" + f.filename().string()));
    std::string line;
    Statement* cur = nullptr;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("--@@", 0) == 0) {
        std::istringstream h(line.substr(4));
        Statement s;
        s.file = f.filename().string();
        h >> s.name >> s.db;
        out.push_back(s);
        cur = &out.back();
      } else if (cur) {
        cur->sql += cur->sql.empty() ? line : "\n" + line;
      }
    }
  }
  for (auto& s : out)
    while (!s.sql.empty() && (s.sql.back() == '\n' || s.sql.back() == ' ' || s.sql.back() == ';')) s.sql.pop_back();
  return out;
}

TEST(SchemaCompleteness, EveryStatementPreparesAgainstItsDatabase) {
  auto statements = loadFixtures();
  ASSERT_FALSE(statements.empty()) << "no statement fixtures found";
  test::TempDir dir;
  auto crm = test::createCrm(dir.file("crm.fdb"));
  auto source = test::createSource(dir.file("source.fdb"));
  auto config = test::createConfig(dir.file("config.fdb"));
  db::Transaction crmTr(*crm), sourceTr(*source), configTr(*config);
  int checked = 0;
  for (const auto& s : statements) {
    db::Attachment* att = s.db == "crm" ? crm.get() : s.db == "source" ? source.get() : s.db == "config" ? config.get() : nullptr;
    db::Transaction* tr = s.db == "crm" ? &crmTr : s.db == "source" ? &sourceTr : &configTr;
    if (!att) {
      ADD_FAILURE() << s.file << ": " << s.name << ": unknown database '" << s.db << "'";
      continue;
    }
    db::Query q(*att, *tr, s.sql);
    try {
      q.prepare();
      ++checked;
    } catch (const db::DbError& e) {
      ADD_FAILURE() << s.file << ": " << s.name << " (" << s.db << "): " << e.what() << "\n" << s.sql;
    }
  }
  EXPECT_EQ(checked, static_cast<int>(statements.size()));
}

TEST(SchemaCompleteness, SourceStatementsPrepareAgainstASourceOfOnlyWhatTheyName) {
  // The headers' page as written for a source whose purchase corrections link
  // to their invoice and carry a correction date; other sources get another form.
  const std::vector<std::string> beyond = {"invoices.headers.page"};
  test::TempDir dir;
  host::createSourceDatabase(dir.file("source.fdb"), {}, host::SourceSchema::ContractOnly);
  host::createConfigDatabase(dir.file("config.fdb"), {}, host::SourceSchema::ContractOnly);
  auto source = host::openDatabase(dir.file("source.fdb"), 3, {});
  auto config = host::openDatabase(dir.file("config.fdb"), 3, {});
  db::Transaction sourceTr(*source), configTr(*config);
  int checked = 0;
  for (const auto& s : loadFixtures()) {
    if (s.db != "source" && s.db != "config") continue;
    db::Query q(s.db == "source" ? *source : *config, s.db == "source" ? sourceTr : configTr, s.sql);
    const bool named = std::find(beyond.begin(), beyond.end(), s.name) == beyond.end();
    try {
      q.prepare();
      EXPECT_TRUE(named) << s.name << " uses only what the contract names: take it off the list";
    } catch (const db::DbError& e) {
      EXPECT_FALSE(named) << s.file << ": " << s.name << ": " << e.what() << "\n" << s.sql;
    }
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

}  // namespace
}  // namespace kerv
