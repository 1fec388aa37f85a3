// Runs' records in a log folder: finding a configuration's summaries among other
// files, the files of a run, the retention, and the times of the summaries.
#include "host/run/summary_files.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace kerv::host {
namespace {

namespace fs = std::filesystem;

// Backdates the file's modification time by ageSeconds, so that the files differ in age as well as
// in name.
void write(const fs::path& file, const std::string& text, int ageSeconds = 0) {
  std::ofstream(file) << text;
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
}

// The summary has no end time, a run time of 90.5 s and a single error, so the reader has to work
// out endedAt and count the errors array.
std::string summary(int config, const std::string& crm, const std::string& outcome, int exitCode) {
  return "{\"outcome\": \"" + outcome + "\", \"exitCode\": " + std::to_string(exitCode) + ", \"crmDatabase\": \"" +
         crm + "\", \"configId\": " + std::to_string(config) +
         ", \"startedAt\": \"2024-05-01 12:00:00\", \"seconds\": 90.5, \"distinctRejections\": 3, \"errors\": [\"x\"]}";
}

TEST(SummaryFiles, AConfigurationsSummariesAreFoundNewestFirstAmongOtherFiles) {
  test::TempDir dir;
  write(dir.path() / "kerv-import-1-20240501-120000.json", summary(1, "/db/crm.fdb", "failed", 1), 300);
  write(dir.path() / "kerv-import-1-20240501-130000-2.json", summary(1, "/db/crm.fdb", "completed", 0), 10);
  write(dir.path() / "kerv-import-2-20240501-130000.json", summary(2, "/db/crm.fdb", "completed", 0));
  write(dir.path() / "kerv-import-1-20240501-130001.json", summary(1, "/db/other.fdb", "completed", 0));
  write(dir.path() / "kerv-import-1-20240501-130002.json", "{\"outcome\": \"comp");
  write(dir.path() / "kerv-import-1-20240501-130003.json", "[1, 2]");
  write(dir.path() / "kerv-import-1-20240501-130004.txt", summary(1, "/db/crm.fdb", "completed", 0));
  // Only the schedule's names are read: a summary under any other name is passed over.
  write(dir.path() / "newest.json", summary(1, "/db/crm.fdb", "completed", 0));

  // Of the eight files, only two are summaries of configuration 1 in /db/crm.fdb. The others are
  // left out because they belong to another configuration, record another CRM database, are
  // truncated or not an object, have another extension, or do not carry the schedule's name.
  auto found = findSummaries(dir.path().string(), "/db/crm.fdb", 1, 10);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(fs::path(found[0].file).filename(), "kerv-import-1-20240501-130000-2.json");
  EXPECT_EQ(found[0].outcome, "completed");
  EXPECT_EQ(found[1].exitCode, 1);
  EXPECT_EQ(found[1].distinctRejections, 3);
  EXPECT_EQ(found[1].errors, 1u);
  EXPECT_EQ(found[1].startedAt, DateTime::encode(2024, 5, 1, 12, 0, 0));
  // Without an end time the end is the start plus the run's time.
  EXPECT_NEAR(found[1].endedAt.value, DateTime::encode(2024, 5, 1, 12, 1, 30, 500).value, 1e-8);
  // The last argument caps how many summaries are returned.
  EXPECT_EQ(findSummaries(dir.path().string(), "/db/crm.fdb", 1, 1).size(), 1u);
  EXPECT_TRUE(findSummaries((dir.path() / "missing").string(), "/db/crm.fdb", 1, 10).empty());
}

TEST(SummaryFiles, ARunsRecordIsKeptForTheRetentionAndGoesWhole) {
  test::TempDir dir;
  const std::string d = dir.path().string();
  const DateTime at = DateTime::encode(2024, 5, 1, 12, 0, 7);
  // Every file of a run shares one base name, built from the configuration id and the start time.
  const RunFiles first = runFiles(d, 7, at);
  EXPECT_EQ(fs::path(first.summary).filename(), "kerv-import-7-20240501-120007.json");
  EXPECT_EQ(fs::path(first.rejections).filename(), "kerv-import-7-20240501-120007-rejections.csv");
  EXPECT_EQ(fs::path(first.changes).filename(), "kerv-import-7-20240501-120007-changes.csv");
  EXPECT_EQ(fs::path(first.log).filename(), "kerv-import-7-20240501-120007.log");
  ASSERT_TRUE(writeLogFolderFile(first.log, "line\n"));
  // Only the log exists at this point, yet the next call still moves to the "-2" names; any one
  // file of a run is enough to claim the base name.
  EXPECT_EQ(fs::path(runFiles(d, 7, at).summary).filename(), "kerv-import-7-20240501-120007-2.json")
      << "a second run in the same second does not overwrite the first, whichever of its files is there";
  std::string why;
  // A missing folder makes the write fail, and why is filled with the reason.
  EXPECT_FALSE(writeLogFolderFile((dir.path() / "missing" / "x.json").string(), "{}", &why));
  EXPECT_FALSE(why.empty());

  // Runs of 7 (and one of another configuration, and other files) over 40 days.
  const DateTime now = DateTime::encode(2024, 6, 10, 12, 0, 0);
  // Day i is dated i + 0.5 days before now, so the 40 runs are 0.5 to 39.5 days old.
  for (int day = 0; day < 40; ++day) {
    const RunFiles f = runFiles(d, 7, now + (-static_cast<double>(day) - 0.5));
    for (const std::string* file : {&f.summary, &f.rejections, &f.changes, &f.log}) write(*file, "x");
  }
  for (const char* name : {"kerv-import-77-20200101-000000.json", "kerv-import-7-notes.json", "run.json"})
    write(dir.path() / name, "{}");
  auto runsLeft = [&] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
      n += e.path().filename().string().starts_with("kerv-import-7-2") && e.path().extension() == ".json";
    return n;
  };
  const std::size_t before = runsLeft();
  // Keeping 30 days leaves the runs 0.5 to 29.5 days old, which is 30 runs; the newest 20 and the
  // cap of 1000 do not bite.
  pruneRunFiles(d, 7, Retention{30, 20, 1000}, now);
  EXPECT_EQ(runsLeft(), 30u) << "the runs of the last 30 days, of " << before;
  // 5 days would leave 5 runs, but the newest 20 are kept whatever their age.
  pruneRunFiles(d, 7, Retention{5, 20, 1000}, now);
  EXPECT_EQ(runsLeft(), 20u) << "the newest 20 stay whatever their age";
  // An age of 0 sets no age limit, and the cap of 10 cuts the runs to 10 even though at least 3
  // may stay.
  pruneRunFiles(d, 7, Retention{0, 3, 10}, now);
  EXPECT_EQ(runsLeft(), 10u) << "no age limit, but never more than the most";
  std::size_t rejections = 0, changes = 0, logs = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string n = e.path().filename().string();
    rejections += n.ends_with("-rejections.csv");
    changes += n.ends_with("-changes.csv");
    logs += n.ends_with(".log");
  }
  EXPECT_EQ(rejections, 10u) << "a run's files go together";
  EXPECT_EQ(changes, 10u);
  EXPECT_EQ(logs, 10u);
  for (const char* name : {"kerv-import-77-20200101-000000.json", "kerv-import-7-notes.json", "run.json"})
    EXPECT_TRUE(fs::exists(dir.path() / name)) << name << " is not a run's record of 7";
}

TEST(SummaryFiles, TimesWithAZoneAreReadAsThisMachinesLocalTime) {
  // The same moment written in three zones, and the older form without one.
  const DateTime local = parseSummaryTime("2024-05-01 12:00:00");
  EXPECT_EQ(local, DateTime::encode(2024, 5, 1, 12, 0, 0));
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so these fields mean 1 May 2024. tm_isdst =
  // -1 lets mktime decide on daylight saving.
  tm.tm_year = 124;
  tm.tm_mon = 4;
  tm.tm_mday = 1;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  char z[32];
  // The local noon written as UTC with a Z.
  std::strftime(z, sizeof z, "%Y-%m-%dT%H:%M:%SZ", &utc);
  EXPECT_EQ(parseSummaryTime(z), local) << z;
  // Two hours later on the UTC clock, stamped +02:00, names the same moment again.
  std::time_t shifted = t + 2 * 3600;
  std::tm plus2{};
  ::gmtime_r(&shifted, &plus2);
  std::strftime(z, sizeof z, "%Y-%m-%dT%H:%M:%S+02:00", &plus2);
  EXPECT_EQ(parseSummaryTime(z), local) << z;
  // Each of these strings is malformed or has an unsupported zone, and each reads as kZeroDate.
  for (const char* bad : {"", "2024-05-01T12:00:00+2", "yesterday", "2024-05-01T12:00:00 CET"})
    EXPECT_EQ(parseSummaryTime(bad), kZeroDate) << bad;
}

TEST(SummaryFiles, ALogFolderThatCannotTakeFilesIsNamedForWhat) {
  test::TempDir dir;
  write(dir.path() / "file", "");
  // An empty string means the folder can take files.
  EXPECT_EQ(logFolderProblem(dir.path().string()), "");
  EXPECT_EQ(logFolderProblem(""), "is not set");
  EXPECT_EQ(logFolderProblem((dir.path() / "missing").string()), "does not exist");
  EXPECT_EQ(logFolderProblem((dir.path() / "file").string()), "is not a folder");
  // Running as root would pass the permission check, so the unwritable-folder case is only tried
  // for other users.
  if (::geteuid() != 0) {
    fs::create_directory(dir.path() / "locked");
    // With only read and execute for the owner, files cannot be created in the folder.
    fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(logFolderProblem((dir.path() / "locked").string()), "cannot be written");
    // Write permission is restored so the temporary folder can be removed afterwards.
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace kerv::host
