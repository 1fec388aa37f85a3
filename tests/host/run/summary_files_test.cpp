// Summaries in a log folder: finding a configuration's own among other files,
// the schedule's file names, and keeping only the newest.
#include "host/run/summary_files.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace kerv::host {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text, int ageSeconds = 0) {
  std::ofstream(file) << text;
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
}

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
  EXPECT_EQ(findSummaries(dir.path().string(), "/db/crm.fdb", 1, 1).size(), 1u);
  EXPECT_TRUE(findSummaries((dir.path() / "missing").string(), "/db/crm.fdb", 1, 10).empty());
}

TEST(SummaryFiles, TheScheduleKeepsTheNewestOfItsOwnFilesOnly) {
  test::TempDir dir;
  const std::string d = dir.path().string();
  const DateTime at = DateTime::encode(2024, 5, 1, 12, 0, 7);
  ScheduledFiles first = scheduledFiles(d, 7, at);
  EXPECT_EQ(fs::path(first.summary).filename(), "kerv-import-7-20240501-120007.json");
  EXPECT_EQ(fs::path(first.rejections).filename(), "kerv-import-7-20240501-120007-rejections.csv");
  write(first.summary, "{}");
  EXPECT_EQ(fs::path(scheduledFiles(d, 7, at).summary).filename(), "kerv-import-7-20240501-120007-2.json")
      << "a second run in the same second does not overwrite the first";

  for (const char* name : {"kerv-import-7-20240501-120007-2.json", "kerv-import-7-20240430-235959.json",
                           "kerv-import-7-20240502-000000.json", "kerv-import-7-20240502-000000-rejections.csv",
                           "kerv-import-7-20240430-235959-rejections.csv", "kerv-import-77-20200101-000000.json",
                           "kerv-import-7-notes.json", "run.json"})
    write(dir.path() / name, "{}");
  pruneScheduledFiles(d, 7, 2);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{
                      "kerv-import-7-20240430-235959-rejections.csv", "kerv-import-7-20240501-120007-2.json",
                      "kerv-import-7-20240502-000000-rejections.csv", "kerv-import-7-20240502-000000.json",
                      "kerv-import-7-notes.json", "kerv-import-77-20200101-000000.json", "run.json"}));
}

TEST(SummaryFiles, ALogFolderThatCannotTakeFilesIsNamedForWhat) {
  test::TempDir dir;
  write(dir.path() / "file", "");
  EXPECT_EQ(logFolderProblem(dir.path().string()), "");
  EXPECT_EQ(logFolderProblem(""), "is not set");
  EXPECT_EQ(logFolderProblem((dir.path() / "missing").string()), "does not exist");
  EXPECT_EQ(logFolderProblem((dir.path() / "file").string()), "is not a folder");
  if (::geteuid() != 0) {
    fs::create_directory(dir.path() / "locked");
    fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(logFolderProblem((dir.path() / "locked").string()), "cannot be written");
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
  }
}

}  // namespace
}  // namespace kerv::host
