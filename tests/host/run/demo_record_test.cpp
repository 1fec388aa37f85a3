// What a run keeps and says, on the demo's data (with the earlier import whose
// records the run archives and deletes): every record its counters leave out
// listed, phase by phase; every archived and deleted record listed by its ids;
// the whole record in the log folder without --rejections, and status reading
// it; and each of the usual mistakes answered on standard error before anything
// starts.
#include "db/query.h"
#include "db/transaction.h"
#include "host/cli/commands.h"
#include "host/run/import_fixture.h"
#include "host/run/run_summary.h"
#include "host/run/csv_check.h"
#include "host/run/status_blocks.h"

#include <map>
#include <set>

namespace kerv::host {
namespace {

using namespace test_run;

/// What a phase's own counter line leaves out: every counter but the new, unchanged and updated ones
/// (and a batch's deferred rows).
std::int64_t leftOutByCounters(const test::Json& phase) {
  // The sum leaves out every label matching the listed names and prefixes. For example, counters
  // of Nowych 5, zaktualizowanych 3 and two other labels at 2 and 1 give 3.
  std::int64_t n = 0;
  for (const auto& [label, value] : phase["counters"].members) {
    if (label == "Nowych" || label == "nowych" || label.starts_with("starych") || label == "zaktualizowanych" ||
        label.starts_with("przet."))
      continue;
    n += value.integer();
  }
  return n;
}

// The demo runs once for the whole suite, and every test reads its files or works on its CRM.
// State that tests change, such as the lock row, has to be undone before the next test.
class DemoRecord : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_ = new test::TempDir;
    HostProcess demo({"demo", "--dir", shared_->file("demo")});
    // wait gives -1 when the demo takes longer than 600 s. A non-zero code here fails every test
    // in SetUp, along with the demo's output.
    demoExit_ = demo.wait(600s);
    demoOutput_ = new std::string(demo.output());
  }
  static void TearDownTestSuite() {
    delete demoOutput_;
    delete shared_;
    shared_ = nullptr;
  }
  // Each test stops at once when the demo failed, rather than failing later on missing files.
  void SetUp() override { ASSERT_EQ(demoExit_, 0) << *demoOutput_; }

  static fs::path demoFile(const std::string& name) { return fs::path(shared_->file("demo")) / name; }
  static std::string crm() { return demoFile("crm.fdb").string(); }

  // The statement runs in its own attachment and transaction, so it is committed before any child
  // process or command opens the CRM.
  void execute(const std::string& sql) {
    auto att = openDatabase(crm(), 1, {});
    db::Transaction tr(*att);
    db::Query q(*att, tr, sql);
    q.execute();
    tr.commit();
  }

  // The first column is read as text into a set: duplicates collapse, and the result compares
  // directly with the crm_id strings of the CSV.
  std::set<std::string> ids(const std::string& sql) {
    auto att = openDatabase(crm(), 1, {});
    db::Transaction tr(*att);
    db::Query q(*att, tr, sql);
    q.open();
    std::set<std::string> out;
    for (; !q.eof(); q.next()) out.insert(q.fieldAt(0).asText());
    return out;
  }

  inline static test::TempDir* shared_ = nullptr;
  inline static int demoExit_ = -1;
  inline static std::string* demoOutput_ = nullptr;
};

TEST_F(DemoRecord, TheRejectionsFileHoldsEveryRecordTheCountersLeaveOutPhaseByPhase) {
  const test::Json doc = readJson(demoFile("summary.json"));
  // csvRecords keys each row by the header, and at() throws when a column is missing, so a renamed
  // column fails the test.
  const auto rows = csvRecords(demoFile("rejections.csv"));
  ASSERT_FALSE(rows.empty());
  std::map<std::string, std::int64_t> counted, rejected, skipped;
  for (const auto& r : rows) {
    EXPECT_FALSE(r.at("reason").empty()) << r.at("text");
    EXPECT_FALSE(r.at("source_table").empty()) << r.at("text");
    EXPECT_FALSE(r.at("source_id").empty()) << r.at("text");
    EXPECT_TRUE(r.at("cause") == "data" || r.at("cause") == "configuration") << r.at("cause");
    // A row counts toward its phase's counters only when its counted column is "yes".
    if (r.at("counted") == "yes") ++counted[r.at("phase")];
    // Any outcome other than "skipped" is tallied as rejected.
    ++(r.at("outcome") == "skipped" ? skipped : rejected)[r.at("phase")];
  }
  std::int64_t total = 0;
  for (const auto& p : doc["phases"].items) {
    // Phases with no counters are passed over, as their rows cannot be checked against a counter
    // line.
    if (p["counters"].members.empty()) continue;
    const std::string name = p["name"].text;
    // For each phase, the counted rows must equal leftOutByCounters, and the rejected and skipped
    // tallies must equal the summary's own fields.
    EXPECT_EQ(counted[name], leftOutByCounters(p)) << name << ": the rows its counters count";
    EXPECT_EQ(rejected[name], p["rejected"].integer()) << name;
    EXPECT_EQ(skipped[name], p["skipped"].integer()) << name;
    total += leftOutByCounters(p);
  }
  EXPECT_GT(total, 200) << "the demo leaves records out in many phases";
  // The records the issue counted but listed nowhere, now with their reasons.
  std::map<std::string, std::int64_t> byReason;
  // The reasons are grouped as "phase/reason", so each check below names one reason within one
  // phase.
  for (const auto& r : rows) ++byReason[r.at("phase") + "/" + r.at("reason")];
  EXPECT_GT(byReason["Contact persons/empty-name"], 0);
  EXPECT_GT(byReason["Invoice items/no-header"], 0);
  EXPECT_GT(byReason["Warehouse document items/crm-skipped"], 0);
  // Payments of invoices the run leaves out on purpose are skipped, and say why.
  bool explained = false;
  // Only a skipped payment whose detail names warehouse M5 proves that the run says why it skipped
  // it.
  for (const auto& r : rows)
    explained = explained || (r.at("phase") == "Payments" && r.at("outcome") == "skipped" &&
                              r.at("detail").find("warehouse M5") != std::string::npos);
  EXPECT_TRUE(explained) << "a payment of an invoice of the archived warehouse M5";
}

TEST_F(DemoRecord, EveryArchivedAndDeletedRecordIsListedByItsIds) {
  const test::Json doc = readJson(demoFile("summary.json"));
  // The changes file is found through the summary's files.changes path, not a fixed name.
  const std::string changesFile = doc["files"]["changes"].text;
  ASSERT_FALSE(changesFile.empty());
  const auto rows = csvRecords(changesFile);
  std::map<std::string, std::set<std::string>> crmIds;
  for (const auto& r : rows) {
    EXPECT_FALSE(r.at("crm_id").empty()) << r.at("text");
    EXPECT_FALSE(r.at("source_id").empty()) << r.at("text");
    crmIds[r.at("phase")].insert(r.at("crm_id"));
  }
  for (const auto& p : doc["phases"].items) {
    const std::string name = p["name"].text;
    if (name == "Invoices of removed contractors") continue;  // the CRM's procedure gives only their number
    // A phase reports either archived or deleted records, and one with neither must have no rows
    // in the changes file.
    const std::int64_t removed = !p["archived"].isNull() ? p["archived"].integer()
                                 : !p["deleted"].isNull() ? p["deleted"].integer()
                                                          : 0;
    EXPECT_EQ(static_cast<std::int64_t>(crmIds[name].size()), removed) << name;
  }
  // The checks below compare the listed ids with the CRM's archived rows, so both lists must hold
  // exactly ten.
  ASSERT_EQ(crmIds["Removed goods"].size(), 10u);
  ASSERT_EQ(crmIds["Removed contractors"].size(), 10u);
  EXPECT_EQ(crmIds["Removed goods"], ids("select ID from TOWAR where ARC = 1"));
  EXPECT_EQ(crmIds["Removed contractors"], ids("select ID from KONTRAHENT where ARC = 1"));
  // Deleted invoices and warehouse documents must be gone from FAKHEAD and MAGHEAD respectively.
  for (const std::string& id : crmIds["Removed and changed invoices"])
    EXPECT_TRUE(ids("select ID from FAKHEAD where ID = " + id).empty()) << "invoice " << id << " is gone";
  for (const std::string& id : crmIds["Removed warehouse documents"])
    EXPECT_TRUE(ids("select ID from MAGHEAD where ID = " + id).empty()) << "document " << id << " is gone";
  EXPECT_NE(demoOutput_->find("(1 not listed: the CRM names only their number)"), std::string::npos) << *demoOutput_;
}

TEST_F(DemoRecord, ARunWithoutCopiesKeepsItsWholeRecordAndStatusShowsIt) {
  const fs::path logs = demoFile("logs");
  // The log folder's files are listed by the "kerv-import-" prefix, so files left by the demo
  // itself are in before and drop out of the difference.
  auto records = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(logs))
      if (e.path().filename().string().starts_with("kerv-import-")) names.insert(e.path().filename().string());
    return names;
  };
  const auto before = records();
  // Run without --rejections, the run still has to leave its whole record in the log folder.
  HostProcess run({"run", crm(), "--config", "1"});
  ASSERT_EQ(run.wait(300s), 0) << run.output();
  std::vector<std::string> added;
  for (const std::string& n : records())
    if (!before.contains(n)) added.push_back(n);
  // The four new files are the summary, the log and the two CSVs, all sharing the stem taken from
  // the .json name.
  ASSERT_EQ(added.size(), 4u) << run.output();
  std::string stem;
  for (const std::string& n : added)
    if (n.ends_with(".json")) stem = n.substr(0, n.size() - 5);
  for (const char* ending : {".json", ".log", "-rejections.csv", "-changes.csv"})
    EXPECT_TRUE(fs::exists(logs / (stem + ending))) << stem << ending;
  const test::Json doc = readJson(logs / (stem + ".json"));
  EXPECT_EQ(doc["outcome"].text, "completed");
  // The rejections file holds one row per rejected or skipped record of the whole run.
  EXPECT_EQ(static_cast<std::int64_t>(csvRecords(logs / (stem + "-rejections.csv")).size()),
            doc["rejected"].integer() + doc["skipped"].integer());
  std::ifstream log(logs / (stem + ".log"));
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("Cały import zakończony pomyślnie!"), std::string::npos) << "every line of the run";
  EXPECT_NE(text.str().find("ODRZUT: "), std::string::npos) << "and its rejections";

  std::ostringstream out, err;
  ASSERT_EQ(kStatusCommand.run({crm()}, out, err), 0) << err.str();
  const auto blocks = statusBlocks(out.str());
  ASSERT_EQ(blocks.count(1), 1u) << out.str();
  // Status shows the summary's startedAt to the minute, so the expected text reparses it and
  // reformats it the same way.
  const std::string says =
      "last run: completed " + formatDateTime("yyyy-mm-dd hh:nn", parseSummaryTime(doc["startedAt"].text));
  EXPECT_NE(blocks.at(1).find(says), std::string::npos) << says << "\n" << out.str();
  EXPECT_NE(blocks.at(1).find(std::to_string(doc["rejected"].integer()) + " rejected, " +
                              std::to_string(doc["skipped"].integer()) + " skipped"),
            std::string::npos)
      << out.str();
}

// Lines from "Import of configuration " on are checked. Lines holding the demo folder's path are
// exempt from the 80-column limit, as their length depends on where the test runs.
TEST_F(DemoRecord, TheRunOfTheDemoFitsOneScreen) {
  const std::string& out = *demoOutput_;
  const std::size_t from = out.find("Import of configuration ");
  ASSERT_NE(from, std::string::npos) << out;
  std::istringstream run(out.substr(from));
  std::size_t lines = 0;
  for (std::string l; std::getline(run, l); ++lines) {
    if (l.find(shared_->file("demo")) == std::string::npos) {
      // The width is measured with displayWidth rather than byte length.
      EXPECT_LE(displayWidth(l), 80u) << l;
    }
  }
  EXPECT_LE(lines, 30u) << out;
}

TEST_F(DemoRecord, TheUsualMistakesAreAnsweredOnStandardErrorBeforeAnythingStarts) {
  const std::string source = demoFile("source.fdb").string();
  execute("insert into BLOKADY (TYPOBIEKTU, IDOBIEKTU, IDSESJI) values (100, 1, 999)");
  struct Case {
    const Command* command;
    std::vector<std::string> args;
    int exit;
    std::string says;
  };
  // The expected exit codes are 5 for a missing configuration or a non-CRM to run, 4 for a lock,
  // and 1 for status and the configuration commands.
  const Case cases[] = {
      {&kRunCommand, {crm(), "--config", "99"}, 5,
       "there is no configuration 99 in " + crm() + "; its configurations are 1"},
      {&kRunCommand, {source, "--config", "1"}, 5, "is not a CRM database: it has no import configurations"},
      {&kRunCommand, {crm(), "--config", "1"}, 4, "it is locked by session 999"},
      {&kStatusCommand, {source}, 1, "it looks like a source database of the ERP"},
      {&kScheduleCommand, {crm(), "--once", "--config", "99"}, 5, "there is no configuration 99"},
      {&kAddConfigCommand, {crm(), "--source", source, "--warehouses", "M9"}, 1,
       "warehouse M9 is not an active warehouse of " + source + "; its active warehouses are: M1 ("},
      {&kConfigCommand, {"set", crm(), "--config", "1", "--warehouses", "M5"}, 1,
       "warehouse M5 is not an active warehouse"},
  };
  // Each mistake must be answered only on standard error, with nothing started: no "Started " line
  // appears on standard output.
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(c.command->run(c.args, out, err), c.exit) << c.says << "\n" << out.str() << err.str();
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    EXPECT_EQ(out.str().find(c.says), std::string::npos) << "the answer is on standard error only: " << out.str();
    EXPECT_EQ(out.str().find("Started "), std::string::npos);
  }
  execute("delete from BLOKADY");
}

}  // namespace
}  // namespace kerv::host
