// The schedule: when a configuration is due, the back-off and how bad an exit
// code is; then with real worker processes: one pass over a due, a not yet due
// and a locked configuration, runs that cannot start (backing off, a missing log
// folder), and SIGTERM in the middle of an import.
#include "host/run/schedule.h"

#include "host/cli/commands.h"
#include "host/run/import_fixture.h"
#include "host/run/status_blocks.h"

#include <regex>

namespace kerv::host {
namespace {

using namespace test_run;

// A fixed instant, so that every expected due time in the rule tests is an exact offset from it
// and does not depend on when the test runs.
const DateTime kNow = DateTime::encode(2024, 5, 1, 12, 0, 0);
// DateTime values count in days, so one minute is 1/1440 of a day; kNow + 1 is the same time
// tomorrow.
constexpr double kMinute = 1.0 / (24 * 60);

TEST(ScheduleRules, WhenAConfigurationIsDue) {
  struct Case {
    const char* what;
    Configuration c;
    std::optional<DateTime> due;
  };
  // Offsets are in days from kNow, and an offset of exactly 0 stands for kZeroDate (the date is
  // unset), so a case cannot put a date at kNow itself.
  auto config = [](double last, double next, double interval, bool active = true) {
    Configuration c;
    c.active = active;
    c.lastRun = last == 0 ? kZeroDate : kNow + last;
    c.nextRun = next == 0 ? kZeroDate : kNow + next;
    c.intervalDays = interval;
    return c;
  };
  // The tiny-interval cases show a one-minute floor after the last start. With last at -0.1 min
  // and next at -0.05 min, the last start plus one minute is +0.9 min. That is later than next, so
  // +0.9 min wins. With last at -10 and next at -9, next already sits a minute after the start, so
  // it stands.
  const Case cases[] = {
      {"never run", config(0, 0, 0), kZeroDate},
      {"never run, first run set for tomorrow", config(0, 1, 1), kNow + 1},
      {"its next run an hour ago", config(-1, -1.0 / 24, 1), kNow + (-1.0 / 24)},
      {"a tiny interval: a minute after its last start", config(-10 * kMinute, -9 * kMinute, 0.0001),
       kNow + (-9 * kMinute)},
      {"a tiny interval, started just now", config(-0.1 * kMinute, -0.05 * kMinute, 0.000001), kNow + 0.9 * kMinute},
      {"no interval, run at its next run: done", config(-1.0 / 24, -1.0 / 24, 0), std::nullopt},
      {"no interval, a next run set after its last start", config(-1.0 / 24, -10 * kMinute, 0), kNow + (-10 * kMinute)},
      {"a negative interval moved the next run before the last start", config(-1.0 / 24, -2.0 / 24, -1), std::nullopt},
      {"inactive", config(0, 0, 1, false), std::nullopt},
  };
  // has_value is compared first, so that a case expecting nullopt fails cleanly instead of
  // dereferencing an empty optional below.
  for (const auto& c : cases) {
    const auto got = dueTime(c.c);
    ASSERT_EQ(got.has_value(), c.due.has_value()) << c.what;
    if (got) {
      // The tolerance of 1e-9 days (about 86 microseconds) absorbs the rounding of the double sums
      // in both dueTime and the expectations.
      EXPECT_NEAR(got->value, c.due->value, 1e-9) << c.what;
    }
  }
}

// The back-off starts at 5 minutes after one failure and doubles each time: 5, 10, 20, 40, 80,
// 160. It is capped at 240, because 5·2^6 = 320 would pass it at seven failures.
TEST(ScheduleRules, FailuresBackOffAndExitCodesHaveASeverity) {
  const int minutes[] = {0, 5, 10, 20, 40, 80, 160, 240, 240};
  for (int n = 0; n < 9; ++n) EXPECT_EQ(backOff(n).count(), minutes[n]) << n;
  // A very long row of failures still gives the cap, with no growth or overflow past it.
  EXPECT_EQ(backOff(1000).count(), 240);

  // Exit codes from least to most severe. worseExitCode must pick the later one in either argument
  // order, so that, for example, (3, 1) and (1, 3) both give 1.
  const int fromLeast[] = {0, 4, 3, 1, 2, 5, 7, 6};
  for (std::size_t i = 0; i < std::size(fromLeast); ++i)
    for (std::size_t j = i; j < std::size(fromLeast); ++j) {
      EXPECT_EQ(worseExitCode(fromLeast[i], fromLeast[j]), fromLeast[j]) << i << " " << j;
      EXPECT_EQ(worseExitCode(fromLeast[j], fromLeast[i]), fromLeast[j]) << i << " " << j;
    }
  // Stopped (3), busy (4) and success (0) are not failures; every other code used here counts
  // toward a row of failures.
  for (int code : {1, 2, 5, 6, 7}) EXPECT_TRUE(isFailure(code)) << code;
  for (int code : {0, 3, 4}) EXPECT_FALSE(isFailure(code)) << code;

  auto record = [](int exitCode, double endedMinutesAgo) {
    SummaryRecord r;
    r.exitCode = exitCode;
    r.endedAt = kNow + (-endedMinutesAgo * kMinute);
    return r;
  };
  // The records are newest first: a 5 two minutes ago, then a 1 thirty minutes ago, then a
  // success. The row therefore counts 2 and ends at the success, and the 1 ninety minutes ago does
  // not count. held until = lastEnded (-2 min) + backOff(2) (10 min) = kNow + 8 min.
  FailureHistory h = failureHistory({record(5, 2), record(1, 30), record(0, 60), record(1, 90)});
  EXPECT_EQ(h.inARow, 2);
  EXPECT_EQ(h.lastEnded, kNow + (-2 * kMinute));
  EXPECT_NEAR(heldUntil(h).value, (kNow + 8 * kMinute).value, 1e-9) << "10 minutes after the last failure";
  // The newest record is a stop (3), so the row is 0 even though a failure comes right after it.
  EXPECT_EQ(failureHistory({record(3, 1), record(1, 2)}).inARow, 0) << "a stopped run ends the row";
  // With no history nothing holds the configuration back, and kZeroDate is before any time.
  EXPECT_EQ(heldUntil(failureHistory({})), kZeroDate);
}

/// A date-time as add-config --set takes it.
std::string setText(DateTime t) { return formatDateTime("yyyy-mm-dd hh:nn:ss", t); }

// The error_code overload makes a missing folder give an empty list instead of throwing, which the
// tests use for folders no run could write to.
std::vector<fs::path> summariesIn(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".json") out.push_back(e.path());
  return out;
}

// Adds a way to read a configuration's two KONFIMPORT dates straight from the CRM database, so
// that tests can see what the schedule's worker wrote.
class ScheduleCommand : public ImportFixture {
 protected:
  struct Dates {
    DateTime last, next;
    bool nextNull = false;
  };
  // Each call opens its own attachment and transaction, so it sees what other processes committed
  // before the call.
  Dates dates(int id) {
    auto att = openDatabase(crm, 1, {});
    db::Transaction tr(*att);
    db::Query q(*att, tr,
                "select DATAOSTATNIEGO, DATANASTEPNEGO from KONFIMPORT where IDKONFIMPORT = " + std::to_string(id));
    q.open();
    // nextNull comes from the DATANASTEPNEGO column itself, because a null date and kZeroDate
    // cannot be told apart once read as DateTime.
    return {q.fieldAt(0).asDateTime(), q.fieldAt(1).asDateTime(), q.fieldAt(1).isNull()};
  }
};

// Three configurations: one due a day ago, one due tomorrow, and one never run (due from
// kZeroDate) but locked by another session.
TEST_F(ScheduleCommand, OnePassRunsWhatIsDueLongestDueFirstAndPassesOverTheRest) {
  const DateTime now = DateTime::now();
  const int due = addConfiguration(dir.file("logs-due"), [&](KonfImportRow& r) {
    r.set("INTERWALAUTOIMP", "1");
    r.set("DATAOSTATNIEGO", setText(now + (-2)));
    r.set("DATANASTEPNEGO", setText(now + (-1)));
  });
  const int notDue = addConfiguration(dir.file("logs-not-due"), [&](KonfImportRow& r) {
    r.set("INTERWALAUTOIMP", "1");
    r.set("DATAOSTATNIEGO", setText(now + (-1)));
    r.set("DATANASTEPNEGO", setText(now + 1));
  });
  // Never run, so due longest; but another session is running it.
  const int locked = addConfiguration(dir.file("logs-locked"), [](KonfImportRow& r) { r.set("INTERWALAUTOIMP", "1"); });
  // A second session (999) and a BLOKADY row on the locked configuration make it look busy, so the
  // pass must not start it.
  execute("insert into SESJE (IDSESJI, IDOPERATORA, NAZWASTACJI) values (999, 1, 'BIURO-2')");
  execute("insert into BLOKADY (TYPOBIEKTU, IDOBIEKTU, IDSESJI, IDOPERATORA) values (100, " + std::to_string(locked) +
          ", 999, 1)");
  // Read before the pass, to prove later that the pass left the not-due row untouched.
  const Dates notDueBefore = dates(notDue);

  std::ostringstream out, err;
  // --once makes a single pass and returns, instead of running until stopped.
  const int code = kScheduleCommand.run({crm, "--once", "--session", "1", "--worker", kWorkerProgram}, out, err);
  const std::string o = out.str();
  EXPECT_EQ(code, 4) << "the worst of a completed run and a busy configuration\n" << o << err.str();

  const std::string lockedSays = "configuration " + std::to_string(locked) +
                                 ": not started, another import of it is running (session 999 (Administrator at "
                                 "BIURO-2) since ";
  const std::string dueSays = "configuration " + std::to_string(due) + " (source ";
  ASSERT_NE(o.find(lockedSays), std::string::npos) << o;
  ASSERT_NE(o.find(dueSays), std::string::npos) << o;
  // Never run means due since kZeroDate, the earliest of all, so it is reported before the
  // configuration due a day ago.
  EXPECT_LT(o.find(lockedSays), o.find(dueSays)) << "the one due longest comes first";
  // The trailing space keeps this from matching the start of a longer id that begins with the same
  // digits.
  EXPECT_EQ(o.find("configuration " + std::to_string(notDue) + " "), std::string::npos) << o;
  EXPECT_NE(o.find("\nRun completed ("), std::string::npos) << "the run's own rows and end";

  // START recorded the run and moved the next one on by the interval.
  const Dates after = dates(due);
  // The last run was set during this pass, allowing a minute for the clock.
  EXPECT_GT(after.last.value, now.value - kMinute);
  // The next run is the last run plus the 1-day interval, within 1e-6 days (about 86 ms).
  EXPECT_NEAR(after.next.value, after.last.value + 1, 1e-6);
  EXPECT_EQ(bookkeeping(due), std::make_pair(true, 0)) << "closed and released";
  const auto kept = summariesIn(dir.path() / "logs-due");
  ASSERT_EQ(kept.size(), 1u);
  // The summary's name carries the configuration id, the date as 8 digits and the time as 6.
  EXPECT_TRUE(std::regex_match(kept[0].filename().string(),
                               std::regex("kerv-import-" + std::to_string(due) + "-\\d{8}-\\d{6}\\.json")));
  const test::Json doc = readJson(kept[0]);
  EXPECT_EQ(doc["outcome"].text, "completed");
  fs::path rejections = kept[0];
  // The rejections file sits next to the summary: the summary's stem plus "-rejections.csv".
  rejections.replace_filename(kept[0].stem().string() + "-rejections.csv");
  EXPECT_GT(doc["rejected"].integer(), 0);
  EXPECT_EQ(doc["rejectionsFile"].text, rejections.string()) << "the run's rejections next to its summary";
  EXPECT_EQ(doc["files"]["rejections"].text, rejections.string());
  EXPECT_TRUE(fs::exists(rejections));
  EXPECT_EQ(doc["configId"].integer(), due);
  EXPECT_EQ(doc["sessionId"].integer(), 1);

  // The others are untouched: no worker was started for them.
  const Dates notDueAfter = dates(notDue);
  EXPECT_EQ(notDueAfter.last, notDueBefore.last);
  EXPECT_EQ(notDueAfter.next, notDueBefore.next);
  // The locked configuration's next run stays null, showing that the pass recorded no start for
  // it.
  EXPECT_TRUE(dates(locked).nextNull);
  EXPECT_EQ(bookkeeping(locked).second, 1) << "the other session's lock stays";
  EXPECT_TRUE(summariesIn(dir.path() / "logs-not-due").empty());
  EXPECT_TRUE(summariesIn(dir.path() / "logs-locked").empty());

  // status tells the same from the CRM's rows and the log folders.
  std::ostringstream st, stErr;
  ASSERT_EQ(kStatusCommand.run({crm}, st, stErr), 0) << stErr.str();
  std::map<int, std::string> lines = statusBlocks(st.str());
  // statusBlocks keys each block by the id that starts a row, so three blocks means one per
  // configuration.
  ASSERT_EQ(lines.size(), 3u) << st.str();
  auto minutes = [](DateTime t) { return formatDateTime("yyyy-mm-dd hh:nn", t); };
  // The run record's line gives the minute the run started ("2026-12-14T05:03:51+00:00"); the CRM's
  // last run is set at its end, which may be the next minute.
  const std::string startedAt = doc["startedAt"].text;
  ASSERT_GE(startedAt.size(), 16u) << startedAt;
  // From "2026-12-14T05:03:51+00:00", characters 0–9 give the date and 11–15 give "05:03", which
  // matches the "yyyy-mm-dd hh:nn" form used for the CRM dates.
  const std::string started = startedAt.substr(0, 10) + " " + startedAt.substr(11, 5);
  for (const std::string& part :
       {std::string("source.fdb all warehouses"), minutes(after.last),
        "next run: " + minutes(after.next) + ", every 1 d",
        std::string("  no\n"), "last run: completed " + started})
    EXPECT_NE(lines[due].find(part), std::string::npos) << part << "\n" << st.str();
  for (const std::string& part : {minutes(notDueAfter.last), "next run: " + minutes(notDueAfter.next) + ", every 1 d",
                                  std::string("last run: no record in the log folder")})
    EXPECT_NE(lines[notDue].find(part), std::string::npos) << part << "\n" << st.str();
  for (const std::string& part : {std::string("never"), std::string("next run: due now, every 1 d"),
                                  std::string("running: session 999 (Administrator at BIURO-2) since ")})
    EXPECT_NE(lines[locked].find(part), std::string::npos) << part << "\n" << st.str();
}

// One configuration points at a source that does not exist. The other also has a log folder that
// does not exist, so its worker could not leave a record.
TEST_F(ScheduleCommand, ARunThatCannotStartBacksOffAndAMissingLogFolderDoesNotStopTheSchedule) {
  auto brokenSource = [&](KonfImportRow& r) { r.set("SERWER", dir.file("no-such-source.fdb")); };
  const int broken = addConfiguration(dir.file("logs"), brokenSource);
  const int homeless = addConfiguration(dir.file("no-such-folder"), brokenSource, false);
  const std::vector<std::string> args = {crm, "--once", "--quiet", "--worker", kWorkerProgram};

  std::ostringstream out, err;
  // Both runs fail to start with exit code 5, and the pass returns the worst of them.
  EXPECT_EQ(kScheduleCommand.run(args, out, err), 5) << out.str() << err.str();
  EXPECT_NE(err.str().find("the log folder of configuration " + std::to_string(homeless) + " (KATALOG1) \"" +
                           dir.file("no-such-folder") + "\" does not exist: the worker could not write its run log, so "
                           "the run is not started"),
            std::string::npos)
      << err.str();
  for (int id : {broken, homeless})
    EXPECT_NE(out.str().find("configuration " + std::to_string(id) + ": could not start (exit code 5)"),
              std::string::npos)
        << out.str();
  // Only the configuration with a real log folder got a summary; the other folder does not exist.
  ASSERT_EQ(summariesIn(dir.path() / "logs").size(), 1u);
  const test::Json failed = readJson(summariesIn(dir.path() / "logs")[0]);
  EXPECT_EQ(failed["outcome"].text, "not-started");
  EXPECT_EQ(failed["rejected"].integer(), 0);
  // Four files, matching runFiles: summary, log, rejections and changes.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "logs"), fs::directory_iterator()), 4)
      << "a run whose worker START refused keeps its record all the same: summary, log, rejections, changes";
  EXPECT_TRUE(dates(broken).nextNull) << "START failed before it recorded the run";

  // At once again: the failure in its log folder holds it back; the other one has nothing to remember it by.
  std::ostringstream again, againErr;
  // On the second pass, the broken configuration's one failed record holds it back for 5 minutes,
  // so it is not started and writes no new summary. The homeless one has no record, so it is tried
  // again and fails again.
  EXPECT_EQ(kScheduleCommand.run(args, again, againErr), 5) << again.str() << againErr.str();
  EXPECT_EQ(again.str().find("configuration " + std::to_string(broken) + " (source"), std::string::npos) << again.str();
  EXPECT_NE(again.str().find("configuration " + std::to_string(homeless) + " (source"), std::string::npos);
  EXPECT_EQ(summariesIn(dir.path() / "logs").size(), 1u);

  std::ostringstream st, stErr;
  ASSERT_EQ(kStatusCommand.run({crm}, st, stErr), 0) << stErr.str();
  EXPECT_NE(st.str().find("(held back after 1 failed run)"), std::string::npos) << st.str();
  EXPECT_NE(st.str().find("last run: not-started "), std::string::npos) << st.str();
  EXPECT_NE(st.str().find("unknown: the log folder does not exist"), std::string::npos) << st.str();
}

// Runs the schedule without --once, so only the signal can end it.
TEST_F(ScheduleCommand, SigtermInTheMiddleOfAnImportClosesTheRunAndEndsTheSchedule) {
  const int id = addConfiguration(dir.file("logs"), [](KonfImportRow& r) { r.set("INTERWALAUTOIMP", "1"); });
  HostProcess host({"schedule", crm, "--worker", kWorkerProgram, "--verbose"});
  // This table header in the verbose output shows that the worker is in the middle of an import
  // when the signal is sent.
  ASSERT_FALSE(host.waitForLine("Warehouses     ", 60s).empty()) << host.output();
  ::kill(host.pid(), SIGTERM);
  // A stop ends with 3, which isFailure does not count as a failure.
  EXPECT_EQ(host.wait(60s), 3) << host.output();
  const std::string& o = host.output();
  EXPECT_NE(o.find("Stopping: the worker was asked to stop"), std::string::npos) << o;
  EXPECT_NE(o.find("IMPORT PRZERWANY!"), std::string::npos) << o;
  EXPECT_NE(o.find(" stopped\n"), std::string::npos) << o;
  // find equals rfind only when "; starting" appears at most once, so the schedule ended instead
  // of starting another run after the stop.
  EXPECT_EQ(o.find("; starting"), o.rfind("; starting")) << "started once only";
  EXPECT_EQ(bookkeeping(id), std::make_pair(true, 0)) << "the stopped run released its configuration";
  const auto kept = summariesIn(dir.path() / "logs");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(readJson(kept[0])["outcome"].text, "stopped");
}

}  // namespace
}  // namespace kerv::host
