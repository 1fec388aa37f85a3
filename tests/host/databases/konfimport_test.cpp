// kerv-import add-config: a configuration row with sensible defaults, every
// column settable, and clear refusals.
#include "host/databases/konfimport.h"

#include "db/query.h"
#include "db/transaction.h"
#include "host/cli/commands.h"
#include "host/databases/create_db.h"
#include "host/databases/generator.h"
#include "platform/cp1250.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kerv::host {
namespace {

namespace fs = std::filesystem;

// Each instance owns a fresh CRM database in its own temporary directory. Paths the tests derive
// from dir therefore land beside it.
struct Crm {
  test::TempDir dir;
  std::string path = dir.file("crm.fdb");
  Crm() { createCrmDatabase(path); }

  /// Runs add-config; returns the exit code, stdout in `out` and stderr in `err`.
  int add(std::vector<std::string> args, std::string& out, std::string& err) {
    // The CRM path is always the first argument, so callers pass only the options.
    args.insert(args.begin(), path);
    std::ostringstream o, e;
    int rc = kAddConfigCommand.run(args, o, e);
    out = o.str();
    err = e.str();
    return rc;
  }

  /// One column of a configuration row as text ("<null>" for NULL).
  std::string column(int id, const std::string& name) {
    // A new attachment on each call sees whatever the preceding command committed.
    auto att = openDatabase(path, 1, {});
    db::Transaction tr(*att);
    db::Query q(*att, tr, "SELECT " + name + " FROM KONFIMPORT WHERE IDKONFIMPORT = " + std::to_string(id));
    q.open();
    // "<no row>" keeps a missing row apart from NULL ("<null>") and from an empty value.
    if (q.eof()) return "<no row>";
    return q.fieldAt(0).isNull() ? "<null>" : q.fieldAt(0).asText();
  }
};

TEST(AddConfig, DefaultsImportEverythingFromTheGivenSource) {
  Crm crm;
  std::string out, err;
  // Neither the source file nor the config file exists. add-config still succeeds and records
  // their paths.
  ASSERT_EQ(crm.add({"--source", crm.dir.file("source.fdb"), "--config-db", crm.dir.file("config.fdb")}, out, err),
            kExitOk)
      << err;
  // Only the new row's id is printed on stdout, and the first row in an empty CRM gets 1.
  EXPECT_EQ(out, "1\n");
  int importOptions = std::stoi(crm.column(1, "OPCJEIMPORTU"));
  EXPECT_EQ(importOptions, kDefaultImportOptions);
  for (int bit : {1, 2, 3, 4, 21, 22, 25, 26, 29, 30}) EXPECT_TRUE(importOptions & (1 << bit)) << "bit " << bit;
  EXPECT_FALSE(importOptions & (1 << 13)) << "adding new contractors stays allowed";
  EXPECT_EQ(std::stoi(crm.column(1, "OPCJEAKTUALIZACJI")), kDefaultUpdateOptions);
  EXPECT_EQ(crm.column(1, "MAGAZYNDEF"), "");
  EXPECT_EQ(crm.column(1, "INFOBLOB"),
            "C_CENY_IMPORT_DETAL=1,C_CENY_IMPORT_A=2,C_CENY_IMPORT_B=3,C_CENY_IMPORT_C=4,C_CENY_IMPORT_D=5,"
            "C_OPIS_TOWARU_DO=1");
  // Local paths are stored as absolute paths. KATALOG1 defaults to a logs directory beside the
  // CRM, which the command creates.
  EXPECT_EQ(crm.column(1, "SERWER"), fs::absolute(crm.dir.file("source.fdb")).string());
  EXPECT_EQ(crm.column(1, "SCIEZKA"), fs::absolute(crm.dir.file("config.fdb")).string());
  EXPECT_EQ(crm.column(1, "KATALOG1"), (crm.dir.path() / "logs").string());
  EXPECT_TRUE(fs::is_directory(crm.dir.path() / "logs"));
  EXPECT_EQ(crm.column(1, "NAZWASKROTKON"), std::string(kRetailContractorShortName));
  EXPECT_EQ(crm.column(1, "OKRESANALIZY"), "12");
  EXPECT_EQ(crm.column(1, "IDOPERATORA"), "1");
  EXPECT_EQ(crm.column(1, "OPCJE"), "0");
  EXPECT_EQ(crm.column(1, "HASLO"), "");
  EXPECT_EQ(crm.column(1, "DATAOSTATNIEGO"), "<null>");

  // A source given with a host prefix is stored as written. Without --config-db, SCIEZKA stays
  // empty.
  ASSERT_EQ(crm.add({"--source", "db-host:/data/kerv.fdb"}, out, err), kExitOk) << err;
  EXPECT_EQ(out, "2\n");
  EXPECT_EQ(crm.column(2, "SERWER"), "db-host:/data/kerv.fdb");
  EXPECT_EQ(crm.column(2, "SCIEZKA"), "");
}

TEST(AddConfig, OptionsAndSetReachEveryColumn) {
  Crm crm;
  // The file ends in a newline, yet the stored password is "tajne" without it, as checked below.
  std::ofstream(crm.dir.file("haslo")) << "tajne\n";
  std::string out, err;
  ASSERT_EQ(crm.add({"--source", "s.fdb", "--warehouses", "M1, M2", "--period", "-30", "--detailed-log", "--price",
                     "a=7", "--price", "D=none", "--import-options", "0x80000000", "--source-password-file", crm.dir.file("haslo"),
                     "--log-dir", crm.dir.file("my logs"), "--set", "NAZWAPLIKU=zażółć gęślą jaźń", "--set",
                     "DATANASTEPNEGO=2024-07-01 06:30", "--set", "INTERWALAUTOIMP=0.5", "--set", "idoddzialu=3",
                     "--set", "IDKONFIMPORT=40"},
                    out, err),
            kExitOk)
      << err;
  // Setting IDKONFIMPORT through --set chooses the new row's id, which is then printed.
  EXPECT_EQ(out, "40\n");
  EXPECT_EQ(err.find("tajne"), std::string::npos);
  EXPECT_EQ(out.find("tajne"), std::string::npos);
  EXPECT_EQ(crm.column(40, "MAGAZYNDEF"), "M1, M2");
  EXPECT_EQ(crm.column(40, "OKRESANALIZY"), "-30");
  EXPECT_EQ(crm.column(40, "OPCJE"), "1");
  // 0x80000000 sets bit 31 alone, which the integer column holds as -2147483648.
  EXPECT_EQ(crm.column(40, "OPCJEIMPORTU"), "-2147483648") << "bit 31 alone";
  // "a=7" replaces level A's id even though the level is given in lower case. "D=none" removes the
  // C_CENY_IMPORT_D item altogether.
  EXPECT_EQ(crm.column(40, "INFOBLOB"),
            "C_CENY_IMPORT_DETAL=1,C_CENY_IMPORT_A=7,C_CENY_IMPORT_B=3,C_CENY_IMPORT_C=4,C_OPIS_TOWARU_DO=1");
  EXPECT_EQ(crm.column(40, "HASLO"), "tajne");
  EXPECT_EQ(crm.column(40, "KATALOG1"), crm.dir.file("my logs"));
  EXPECT_EQ(crm.column(40, "NAZWAPLIKU"), utf8ToCp1250("zażółć gęślą jaźń")) << "stored as CP1250";
  // The column was given as "idoddzialu", so --set accepts column names in any letter case.
  EXPECT_EQ(crm.column(40, "IDODDZIALU"), "3");
  auto att = openDatabase(crm.path, 1, {});
  db::Transaction tr(*att);
  db::Query q(*att, tr, "SELECT DATANASTEPNEGO, INTERWALAUTOIMP FROM KONFIMPORT WHERE IDKONFIMPORT = 40");
  q.open();
  EXPECT_EQ(q.fieldAt(0).asDateTime(), DateTime::encode(2024, 7, 1, 6, 30));
  // The raw value is compared, so "0.5" is stored as the number 0.5.
  EXPECT_DOUBLE_EQ(q.fieldAt(1).asDateTime().value, 0.5);
}

TEST(AddConfig, Refusals) {
  Crm crm;
  struct Case {
    std::vector<std::string> args;
    int rc;
    const char* message;
  };
  // Each case gives the arguments, the expected exit code and a text stderr must contain.
  // Malformed arguments give kExitUsage, and values a column rejects give kExitFailed.
  const Case cases[] = {
      {{}, kExitUsage, "missing --source"},
      {{"--source", "s.fdb", "--set", "NOSUCH=1"}, kExitFailed, "KONFIMPORT has no column NOSUCH"},
      {{"--source", "s.fdb", "--set", "OPCJE=abc"}, kExitFailed, "OPCJE needs a whole number"},
      {{"--source", "s.fdb", "--set", "DATANASTEPNEGO=soon"}, kExitFailed, "DATANASTEPNEGO needs a date"},
      {{"--source", "s.fdb", "--set", std::string(300, 'x').insert(0, "KATALOG2=")}, kExitFailed,
       "KATALOG2 holds at most 255"},
      {{"--source", "s.fdb", "--set", "OPCJE"}, kExitUsage, "--set needs COLUMN=VALUE"},
      {{"--source", "s.fdb", "--price", "E=3"}, kExitUsage, "--price needs LEVEL=ID"},
      {{"--source", "s.fdb", "--period", "soon"}, kExitUsage, "needs a whole number"},
      {{"--source", "s.fdb", "--bogus"}, kExitUsage, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(crm.add(c.args, out, err), c.rc) << c.message;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(out, "");
  }
  // Row 1 would be the first row added, so its absence shows that none of the refused calls wrote
  // anything.
  EXPECT_EQ(crm.column(1, "IDKONFIMPORT"), "<no row>") << "no row was added by a refused call";
  std::ostringstream o, e;
  // A CRM file that doesn't exist fails with kExitFailed rather than being created.
  EXPECT_EQ(kAddConfigCommand.run({crm.dir.file("nothing.fdb"), "--source", "s.fdb"}, o, e), kExitFailed);
  EXPECT_NE(e.str().find("the database does not exist"), std::string::npos) << e.str();
}

TEST(InfoBlob, ItemsAreReplacedRemovedOrAdded) {
  // Keys match regardless of letter case, and a replaced item takes the new key's spelling (B=2
  // becomes b=5). An empty value removes the item, and an unknown key is appended, with no leading
  // comma on an empty blob.
  EXPECT_EQ(setInfoBlobItem("A=1,B=2", "b", "5"), "A=1,b=5");
  EXPECT_EQ(setInfoBlobItem("A=1,B=2", "A", ""), "B=2");
  EXPECT_EQ(setInfoBlobItem("A=1", "C", "3"), "A=1,C=3");
  EXPECT_EQ(setInfoBlobItem("", "C", "3"), "C=3");
}

}  // namespace
}  // namespace kerv::host
