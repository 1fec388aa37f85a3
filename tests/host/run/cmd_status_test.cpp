// kerv-import status against the rows of a real CRM database: the flag without
// a lock, an inactive configuration, one without an interval that has run, and
// the last result taken from a summary left in the log folder under a name the schedule gives.
#include "host/cli/commands.h"
#include "host/databases/create_db.h"
#include "host/databases/konfimport.h"
#include "host/run/json_check.h"
#include "host/run/run_summary.h"
#include "host/run/status_blocks.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace kerv::host {
namespace {

namespace fs = std::filesystem;

// Status reads its lines from the CRM's KONFIMPORT rows and its last results from the summaries in
// each configuration's log folder, so this test builds both by hand in one temporary folder.
TEST(StatusCommand, OneLinePerConfigurationFromTheCrmsRowsAndTheLogFolders) {
  test::TempDir dir;
  const std::string crm = dir.file("crm.fdb");
  createCrmDatabase(crm);
  {
    std::ostringstream out, err;
    // Before any configuration exists, status still exits with 0 and points at add-config instead
    // of printing an empty table.
    ASSERT_EQ(kStatusCommand.run({crm}, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("(none: 'kerv-import add-config' adds one)"), std::string::npos) << out.str();
  }
  const std::string yesterday = formatDateTime("yyyy-mm-dd hh:nn:ss", DateTime::now() + (-1.0));
  // Each row starts from defaultRow with erp.fdb as its source and the given log folder, then the
  // listed columns override it; the lambda opens its own attachment and returns the inserted row's
  // id.
  auto add = [&](const std::string& logDir, std::initializer_list<std::pair<const char*, const char*>> columns) {
    KonfImportSettings k;
    k.sourceDatabase = dir.file("erp.fdb");
    k.logDir = logDir;
    KonfImportRow row = defaultRow(k);
    for (const auto& [column, value] : columns) row.set(column, std::string(value));
    auto att = openDatabase(crm, 1, {});
    return insertKonfImport(*att, row);
  };
  // The folder must exist here because the summaries below are written into it with a plain
  // ofstream, which creates no folders.
  fs::create_directories(dir.path() / "logs");
  // The row is flagged as running but has no lock row; the interval 0.25 shows as "every 6 h", so
  // it is a share of a day (0.25 × 24 = 6).
  const int flagged = add(dir.file("logs"), {{"JESTURUCHOMIONY", "1"}, {"INTERWALAUTOIMP", "0.25"}});
  const int inactive = add(dir.file("logs"), {{"AKTYWNY", "0"}});
  // The row has dates but no interval, which status reports as "not scheduled".
  const int oneOff =
      add(dir.file("logs"), {{"DATAOSTATNIEGO", yesterday.c_str()}, {"DATANASTEPNEGO", yesterday.c_str()}});

  // A summary of a run of `oneOff` that failed, and one of another CRM's configuration of the same id.
  auto summary = [&](const std::string& file, const std::string& crmName, const std::string& started) {
    RunRecord r;
    r.error("first");
    r.error("second");
    RunReport rep;
    rep.crmDatabase = crmName;
    rep.configId = oneOff;
    // Two errors make the outcome failed; with seconds at 75 the block shows "1:15" and exit code
    // 1.
    rep.outcome = r.outcome(false);
    rep.startedAt = started;
    rep.seconds = 75;
    std::ofstream out(dir.path() / "logs" / file);
    writeSummaryJson(out, r, rep);
  };
  // The schedule names its summaries "kerv-import-<id>-<yyyymmdd-hhmmss>.json".
  const std::string named = "kerv-import-" + std::to_string(oneOff) + "-";
  // This is the newest summary with the right name, but it belongs to another CRM, so status must
  // pass over it.
  summary(named + "20240601-080000.json", "/elsewhere/crm.fdb", "2024-06-01 08:00:00");
  // This is the only summary that matches both the CRM and the name; the oneOff block expects its
  // start, "2024-05-01 12:00".
  summary(named + "20240501-120000.json", clientDatabaseName(crm), "2024-05-01 12:00:00");
  summary("my-run.json", clientDatabaseName(crm), "2024-07-01 12:00:00");  // not a name the schedule gives

  std::ostringstream out, err;
  ASSERT_EQ(kStatusCommand.run({crm}, out, err), 0) << err.str();
  // statusBlocks splits the text output into one block per configuration id.
  std::map<int, std::string> blocks = test_run::statusBlocks(out.str());
  ASSERT_EQ(blocks.size(), 3u) << out.str();
  const std::map<int, std::vector<std::string>> expected = {
      {flagged,
       {"erp.fdb all warehouses", "never", "due now", "next run: due now, every 6 h",
        "running: flagged as running (JESTURUCHOMIONY), not locked", "last run: no record in the log folder"}},
      {inactive, {"inactive", "  no\n"}},
      {oneOff,
       {yesterday.substr(0, 16), "not scheduled", "last run: failed 2024-05-01 12:00 (1:15, exit code 1): 2 errors"}},
  };
  // Each expected fragment only has to occur somewhere in its configuration's block, so the order
  // and spacing of the columns stay free.
  for (const auto& [id, parts] : expected)
    for (const std::string& part : parts)
      EXPECT_NE(blocks[id].find(part), std::string::npos) << part << "\n" << out.str();
  EXPECT_NE(out.str().find("ID  Name"), std::string::npos) << "a header names the columns";

  std::ostringstream json, jsonErr;
  // The JSON form must list the same three configurations as the text form.
  ASSERT_EQ(kStatusCommand.run({crm, "--json"}, json, jsonErr), 0) << jsonErr.str();
  const test::Json doc = test::parseJson(json.str());
  ASSERT_EQ(doc["configurations"].items.size(), 3u);
  for (const test::Json& c : doc["configurations"].items) {
    if (c["id"].integer() != oneOff) continue;
    EXPECT_EQ(c["name"].text, "erp.fdb all warehouses");
    EXPECT_EQ(c["lastResult"]["outcome"].text, "failed");
    EXPECT_EQ(c["lastResult"]["errors"].integer(), 2);
    // A time with its zone: "yyyy-mm-ddThh:mm:ss+hh:mm".
    const std::string last = c["lastRun"].text;
    // The 25 characters are 10 for the date, 1 for the T, 8 for the time and 6 for the zone
    // offset.
    ASSERT_EQ(last.size(), 25u) << last;
    EXPECT_EQ(last.substr(0, 16), formatDateTime("yyyy-mm-dd'T'hh:nn", DateTime::now() + (-1.0))) << last;
    // Index 19 is the sign of the zone offset, which may be either way depending on the machine's
    // zone.
    EXPECT_TRUE(last[19] == '+' || last[19] == '-') << last;
  }

  std::ostringstream notCrm, notCrmErr;
  // The configurations point at erp.fdb, but status ran above without this file existing; it is
  // made now only to be given to status as the wrong kind of database.
  createSourceDatabase(dir.file("erp.fdb"));
  // A database with no KONFIMPORT table makes status exit with 1 and explain why on standard
  // error.
  EXPECT_EQ(kStatusCommand.run({dir.file("erp.fdb")}, notCrm, notCrmErr), 1);
  EXPECT_NE(notCrmErr.str().find("is not a CRM database: it has no import configurations (no KONFIMPORT table); it "
                                 "looks like a source database"),
            std::string::npos)
      << notCrmErr.str();
}

}  // namespace
}  // namespace kerv::host
