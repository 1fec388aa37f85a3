// Files in a log folder that another user can write to: what that user plants
// under the names the run logs, the trace and the schedule's files take (links to
// a file of ours, their own files, pipes, hard links) is refused and never
// written through; what is created is private. The summaries read back take only
// the schedule's names and survive any content.
#include "engine/run_log.h"
#include "host/run/json_reader.h"
#include "host/run/run_import.h"
#include "host/run/summary_files.h"
#include "other_user.h"
#include "platform/cp1250.h"
#include "platform/datetime.h"
#include "platform/safe_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace kerv {
namespace {

namespace fs = std::filesystem;
using platform::OpenFor;
using platform::UnsafeFileError;
using Reason = UnsafeFileError::Reason;
using namespace std::chrono_literals;

std::string contents(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

/// A log folder every user may write to, and a file of ours outside it that a
/// planted name may point at (as /etc/shadow would be for a run as root).
class SharedLogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    KERV_SKIP_UNLESS_ROOT();
    test::shareFolder(logs);
    std::ofstream(victim) << "precious\n";
    ::chmod(victim.c_str(), 0600);
  }

  /// `what` done by the other user in the log folder; true when it was done.
  bool planted(const std::function<int()>& what) { return test::asOtherUser(what) == 0; }
  bool plantLink(const std::string& name, const std::string& target) {
    const std::string link = logs + "/" + name;
    return planted([&] { return ::symlink(target.c_str(), link.c_str()); });
  }

  test::TempDir dir;
  std::string logs = dir.file("logs");
  std::string victim = dir.file("victim");
};

TEST_F(SharedLogFolder, WhatAnotherUserPlantsUnderAFileNameIsRefusedAndNotWrittenThrough) {
  struct Case {
    const char* planting;
    std::function<bool(const std::string& path)> plant;
    Reason reason;
  };
  const std::string missing = dir.file("not-there-yet");
  const Case cases[] = {
      {"a link to a file of ours", [&](const std::string& p) { return planted([&] { return ::symlink(victim.c_str(), p.c_str()); }); },
       Reason::SymbolicLink},
      {"a link to where a file of ours would be made",
       [&](const std::string& p) { return planted([&] { return ::symlink(missing.c_str(), p.c_str()); }); },
       Reason::SymbolicLink},
      {"a file of its own, which it could read",
       [&](const std::string& p) {
         return planted([&] {
           const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
           return fd < 0 ? 1 : ::close(fd);
         });
       },
       Reason::OtherOwner},
      {"a named pipe, which would hold the writer",
       [&](const std::string& p) { return planted([&] { return ::mkfifo(p.c_str(), 0666); }); }, Reason::NotRegular},
      {"a folder", [&](const std::string& p) { return planted([&] { return ::mkdir(p.c_str(), 0777); }); },
       Reason::NotRegular},
      // Where hard links to others' files are allowed (fs.protected_hardlinks = 0): the name is
      // then one more name of a file of ours.
      {"a hard link to a file of ours", [&](const std::string& p) { return ::link(victim.c_str(), p.c_str()) == 0; },
       Reason::HardLinks},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (OpenFor how : {OpenFor::Replace, OpenFor::Append, OpenFor::CreateNew}) {
      SCOPED_TRACE(std::string(c.planting) + (how == OpenFor::Replace  ? ", replaced"
                                              : how == OpenFor::Append ? ", appended to"
                                                                       : ", made anew"));
      const std::string path = logs + "/file-" + std::to_string(n++);
      ASSERT_TRUE(c.plant(path));
      try {
        platform::UniqueFd fd = platform::openOwnFile(path, how);
        platform::writeAll(fd.get(), "written through\n", path);
        ADD_FAILURE() << "opened";
      } catch (const UnsafeFileError& e) {
        EXPECT_EQ(e.reason(), how == OpenFor::CreateNew ? Reason::Exists : c.reason);
        EXPECT_EQ(e.path(), path);
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << "the message names the file";
      }
      EXPECT_EQ(contents(victim), "precious\n");
      EXPECT_FALSE(fs::exists(missing));
    }
  }
}

TEST_F(SharedLogFolder, FilesAreCreatedPrivateAndReadableByTheGroupOfASetGroupIdFolder) {
  const std::string own = logs + "/own.log";
  std::ofstream(own) << "earlier run\n";
  ::chmod(own.c_str(), 0644);
  {
    platform::UniqueFd fd = platform::openOwnFile(own, OpenFor::Replace);
    platform::writeAll(fd.get(), "this run\n", own);
  }
  EXPECT_EQ(contents(own), "this run\n");
  EXPECT_EQ(modeOf(own), 0600u) << "a file of ours from before is narrowed";

  ::umask(022);
  { platform::UniqueFd fd = platform::openOwnFile(logs + "/new.log", OpenFor::CreateNew); }
  EXPECT_EQ(modeOf(logs + "/new.log"), 0600u);

  const std::string group = dir.file("group");
  ASSERT_EQ(::mkdir(group.c_str(), 0750), 0);
  ASSERT_EQ(::chown(group.c_str(), 0, test::kOtherGid), 0);
  ASSERT_EQ(::chmod(group.c_str(), 02750), 0);
  { platform::UniqueFd fd = platform::openOwnFile(group + "/run.log", OpenFor::Append); }
  EXPECT_EQ(modeOf(group + "/run.log"), 0640u);
  struct stat st {};
  ASSERT_EQ(::stat((group + "/run.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, test::kOtherGid) << "the folder's group";

  platform::makePrivateFolders(dir.file("made/logs"));
  EXPECT_EQ(modeOf(dir.file("made")), 0700u);
  EXPECT_EQ(modeOf(dir.file("made/logs")), 0700u);
  platform::makePrivateFolders(group + "/config-1");
  EXPECT_EQ(modeOf(group + "/config-1"), 02750u);
}

// The run logs and the trace as the worker writes them: a planted link under their names
// stops the run with an error naming the file (a trace line is lost, and said once).
TEST_F(SharedLogFolder, RunLogsAndTheTraceAreNeverWrittenThroughAPlantedName) {
  engine::TLogImportu log;
  log.UstawKatalog(logs);
  log.UstawIdOddzialu(1);
  log.UstawLogSzczegolowy(true);
  log.DodajLog("Kontrahent ACME: 1 000,00 zł");
  const std::string working = log.SciezkaLoguRoboczego();
  EXPECT_EQ(fs::path(working).filename(), "KervSQL_ODDZIAL#1_PRACUJE.log");

  ASSERT_TRUE(plantLink("KervSQL_ODDZIAL#1_PRACUJE.log", victim));
  try {
    log.ZapiszLog(true);
    ADD_FAILURE() << "the working log was written";
  } catch (const std::runtime_error& e) {
    const std::string message = cp1250ToUtf8(e.what());
    EXPECT_NE(message.find("Nie można utworzyć pliku \"" + working + "\""), std::string::npos) << message;
    EXPECT_NE(message.find("dowiązanie symboliczne"), std::string::npos) << message;
  }
  EXPECT_EQ(contents(victim), "precious\n");

  // The dated log of the minute the run ends in (and of the next, should the minute turn meanwhile).
  const DateTime now = DateTime::now();
  for (DateTime t : {now, now + 1.0 / (24 * 60)})
    ASSERT_TRUE(plantLink(fs::path(log.SciezkaLogu(formatDateTime("yyyy-mm-dd_hh.nn", t))).filename(), victim));
  EXPECT_THROW(log.ZapiszLog(false), std::runtime_error);
  EXPECT_EQ(contents(victim), "precious\n");

  ASSERT_TRUE(plantLink("debug_import.log", victim));
  log.UstawSlad(true);
  const std::size_t before = log.Linie().size();
  log.ZapiszSlad("Execute 1");
  log.ZapiszSlad("Execute 5");
  EXPECT_EQ(contents(victim), "precious\n");
  ASSERT_EQ(log.Linie().size(), before + 1) << "the refused trace is said once";
  const std::string said = cp1250ToUtf8(log.Linie().back());
  EXPECT_NE(said.find(log.SciezkaSladu()), std::string::npos) << said;
}

TEST_F(SharedLogFolder, TheWorkingLogIsRemovedOnlyWhenItIsAFileOfOurs) {
  engine::TLogImportu log;
  log.UstawKatalog(logs);
  log.UstawIdOddzialu(2);
  log.DodajLog("linia");
  log.ZapiszLog(true);
  EXPECT_EQ(modeOf(log.SciezkaLoguRoboczego()), 0600u) << "customer data, the owner's alone";
  log.ZakonczImport(false);
  EXPECT_FALSE(fs::exists(log.SciezkaLoguRoboczego())) << "a completed run removes its working log";

  // Another user's file under the name stays: the run did not write it.
  ASSERT_TRUE(planted([p = log.SciezkaLoguRoboczego()] {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    return fd < 0 ? 1 : ::close(fd);
  }));
  log.ZakonczImport(false);
  EXPECT_TRUE(fs::exists(log.SciezkaLoguRoboczego()));
}

// A run's record is named by the second the run starts: names that anything holds
// already are passed over, and a file that turns up under the chosen name meanwhile is
// refused rather than written through.
TEST_F(SharedLogFolder, ARunsRecordPassesOverPlantedNamesAndRefusesOneThatTurnsUp) {
  const DateTime at = DateTime::encode(2024, 5, 1, 12, 0, 7);
  const std::string base = "kerv-import-7-20240501-120007";
  ASSERT_TRUE(plantLink(base + ".json", victim));
  ASSERT_TRUE(plantLink(base + "-2-changes.csv", dir.file("nowhere")));
  const host::RunFiles files = host::runFiles(logs, 7, at);
  EXPECT_EQ(fs::path(files.summary).filename(), base + "-3.json");
  EXPECT_EQ(fs::path(host::runFiles(logs, 7, at, true).summary).filename(), "kerv-import-7-dry-run-20240501-120007.json")
      << "a dry run's record is named apart";

  ASSERT_TRUE(plantLink(base + "-3.log", victim));
  std::string why;
  EXPECT_FALSE(host::writeLogFolderFile(files.log, "the run's lines\n", &why));
  EXPECT_EQ(why, "exists already");
  EXPECT_EQ(contents(victim), "precious\n");
  ASSERT_TRUE(host::writeLogFolderFile(files.summary, "{}\n", &why)) << why;
  EXPECT_EQ(modeOf(files.summary), 0600u);

  // run --summary FILE replaces a file of ours, but not a link: refused before anything runs.
  host::RunSettings s;
  s.crmDatabase = dir.file("crm.fdb");
  s.configId = 7;
  s.summaryFile = (fs::path(logs) / (base + ".json")).string();
  std::ostringstream out, err;
  EXPECT_EQ(host::runImport(s, out, err), 2);
  EXPECT_NE(err.str().find(s.summaryFile + " is a symbolic link"), std::string::npos) << err.str();
  EXPECT_EQ(contents(victim), "precious\n");
}

TEST_F(SharedLogFolder, TheSummaryReaderTakesTheSchedulesFilesOnlyAndSurvivesAnyContent) {
  const std::string crm = "/srv/crm.fdb";
  const std::string good = R"({"outcome": "failed", "exitCode": 1, "crmDatabase": "/srv/crm.fdb", "configId": 3,
                              "startedAt": "2024-05-01 12:00:00", "seconds": 60})";
  const std::string bomb(2'000'000, '[');
  std::ofstream(dir.file("summary.json")) << good;
  const std::string elsewhere = dir.file("summary.json");
  struct Plant {
    const char* name;
    std::function<int(const std::string& path)> make;
  };
  const auto write = [](const std::string& text) {
    return [text](const std::string& p) {
      const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) return 1;
      const bool all = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      return ::close(fd) == 0 && all ? 0 : 1;
    };
  };
  const Plant plants[] = {
      {"kerv-import-3-20240501-120001.json", write(bomb)},                             // two million '['
      {"kerv-import-3-20240501-120002.json", write(std::string(3 << 20, ' ') + good)},  // larger than a summary
      {"kerv-import-3-20240501-120003.json", write(std::string(40, '{') + "\"a\":1")},  // nested, and cut
      {"kerv-import-3-20240501-120004.json", write(R"({"configId": 3, "crmDatabase": "/srv/crm.fdb", "outcome": "x",
                                                      "seconds": 1e999, "exitCode": -1e400, "startedAt": "\u00zz"})")},
      {"kerv-import-3-20240501-120005.json", [](const std::string& p) { return ::mkfifo(p.c_str(), 0666); }},
      {"kerv-import-3-20240501-120006.json",
       [&](const std::string& p) { return ::symlink(elsewhere.c_str(), p.c_str()); }},
      {"someone-elses.json", write(good)},  // a summary, but not under a name the schedule gives
  };
  for (const Plant& p : plants) {
    const std::string path = logs + "/" + p.name;
    ASSERT_TRUE(planted([&] { return p.make(path); })) << p.name;
  }
  std::vector<host::SummaryRecord> found;
  const auto start = std::chrono::steady_clock::now();
  found = host::findSummaries(logs, crm, 3, 8);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "no pipe held the reader";
  EXPECT_TRUE(found.empty()) << found.size() << " read, first " << found.front().file;

  std::ofstream(logs + "/kerv-import-3-20240501-115959.json") << good;
  found = host::findSummaries(logs, crm, 3, 8);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].outcome, "failed");

  // The parser itself: deep nesting is refused, not recursed into.
  EXPECT_THROW(host::parseJson(bomb), std::runtime_error);
  EXPECT_NO_THROW(host::parseJson(std::string(host::kMaxJsonDepth, '[') + std::string(host::kMaxJsonDepth, ']')));
  EXPECT_THROW(host::parseJson(std::string(host::kMaxJsonDepth + 1, '[') + std::string(host::kMaxJsonDepth + 1, ']')),
               std::runtime_error);
}

}  // namespace
}  // namespace kerv
