#include "host/run/schedule.h"

#include "host/cli/host_error.h"
#include "host/run/group_lock.h"
#include "host/run/host_session.h"
#include "host/run/run_import.h"
#include "host/run/stale_locks.h"
#include "host/run/stop_signals.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace kerv::host {

namespace fs = std::filesystem;

namespace {

/// A busy configuration (locked by another session), or one whose row could not be read,
/// is tried again after this.
constexpr double kBusyRetryDays = 1.0 / (24 * 60);
/// Summaries read back to count failures in a row: enough to reach the longest back-off.
constexpr std::size_t kHistoryDepth = 8;

DateTime later(DateTime a, DateTime b) { return a < b ? b : a; }

DateTime plus(DateTime t, std::chrono::minutes m) { return t + static_cast<double>(m.count()) / (24.0 * 60.0); }

double secondsBetween(DateTime from, DateTime to) { return (to.value - from.value) * 86400.0; }

int severity(int exitCode) {
  switch (exitCode) {
    case 0: return 0;
    case 4: return 1;
    case 3: return 2;
    case 1: return 3;
    case 2: return 4;
    case 5: return 5;
    case 7: return 6;
    case 6: return 7;
    default: return 3;  // an unknown code counts as a failure
  }
}

const char* exitCodeText(int code) {
  switch (code) {
    case 0: return "completed";
    case 1: return "failed";
    case 2: return "not run: its summary file cannot be written";
    case 3: return "stopped";
    case 4: return "another import of it, or of its data version, is running";
    case 5: return "could not start";
    case 6: return "the worker died";
    case 7: return "the worker stopped answering";
    default: return "failed";
  }
}

class Schedule {
 public:
  Schedule(const ScheduleSettings& s, std::ostream& out, std::ostream& err)
      : s_(s), out_(out), err_(err), crmName_(clientDatabaseName(s.crmDatabase)) {}

  int execute();

 private:
  /// What the schedule remembers of a configuration between passes.
  struct State {
    bool seeded = false;  ///< its failures were read from its log folder
    int failures = 0;     ///< failed runs in a row
    DateTime notBefore;   ///< held back until then
    int busyLock = 0;     ///< the lock it was last passed over for (negative: its data version's)
  };

  static bool stopping() { return StopSignals::count() > 0; }
  bool wanted(int id) const {
    return s_.configIds.empty() || std::find(s_.configIds.begin(), s_.configIds.end(), id) != s_.configIds.end();
  }
  std::unique_ptr<db::Attachment> open() const { return openDatabase(s_.crmDatabase, 1, s_.login); }
  State& state(const Configuration& c);
  std::optional<DateTime> due(const Configuration& c) { return dueWithHolds(c, state(c)); }
  static std::optional<DateTime> dueWithHolds(const Configuration& c, const State& st);
  /// Runs the configuration if it is still due; false when it did not run.
  bool attempt(int id);
  void noteMissing(const std::vector<Configuration>& configs);
  void waitFor(double seconds) const;
  void say(const std::string& text) const;
  void warn(const std::string& text) const;

  const ScheduleSettings& s_;
  std::ostream& out_;
  std::ostream& err_;
  const std::string crmName_;
  std::map<int, State> states_;
  std::set<int> missingNoted_;
  std::string lastPlan_;
  int worst_ = 0;
  bool stoppedRun_ = false;
};

void Schedule::say(const std::string& text) const {
  out_ << dateTimeText(DateTime::now()) << " " << terminalText(text, false) << "\n";
  out_.flush();
}

void Schedule::warn(const std::string& text) const {
  out_.flush();
  err_ << "kerv-import schedule: " << terminalText(text, false) << "\n";
  err_.flush();
}

void Schedule::waitFor(double seconds) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::llround(seconds * 1000));
  while (!stopping() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

Schedule::State& Schedule::state(const Configuration& c) {
  State& st = states_[c.id];
  if (!st.seeded) {
    // Failures of earlier schedules (or runs) count: a schedule started again does not hammer a broken source.
    st.seeded = true;
    const FailureHistory h = failureHistory(findSummaries(c.logDir, crmName_, c.id, kHistoryDepth));
    st.failures = h.inARow;
    st.notBefore = later(st.notBefore, heldUntil(h));
  }
  return st;
}

std::optional<DateTime> Schedule::dueWithHolds(const Configuration& c, const State& st) {
  auto d = dueTime(c);
  if (!d) return std::nullopt;
  return later(*d, st.notBefore);
}

void Schedule::noteMissing(const std::vector<Configuration>& configs) {
  for (int id : s_.configIds) {
    const bool found = std::any_of(configs.begin(), configs.end(), [&](const Configuration& c) { return c.id == id; });
    if (!found && missingNoted_.insert(id).second)
      warn("configuration " + std::to_string(id) + " is gone from " + s_.crmDatabase + "; it is looked for again");
    if (found) missingNoted_.erase(id);
  }
}

bool Schedule::attempt(int id) {
  // Read again right before the run: another schedule or a person may have run it meanwhile.
  std::optional<Configuration> fresh;
  try {
    fresh = readConfiguration(*open(), id);
  } catch (const std::exception& e) {
    warn("cannot read configuration " + std::to_string(id) + ": " + terminalText(e.what()));
    states_[id].notBefore = later(states_[id].notBefore, DateTime::now() + kBusyRetryDays);
    return false;
  }
  if (!fresh) return false;
  const Configuration& c = *fresh;
  State& st = state(c);
  const DateTime now = DateTime::now();
  const auto dueAt = dueWithHolds(c, st);
  if (!dueAt || now < *dueAt) return false;
  const std::string name = "configuration " + std::to_string(id);

  // A lock whose kerv-import run has ended is taken over by the run itself.
  if (c.lockedByOther(s_.sessionId) &&
      checkLockHolder(*c.lock, s_.leaseTimeout).state != HolderCheck::State::Gone) {
    // Said once per lock: a long import of someone else's is looked at every minute.
    if (st.busyLock != c.lock->lockId)
      say(name + ": not started, another import of it is running (" + lockHolderText(*c.lock) + ")");
    st.busyLock = c.lock->lockId;
    worst_ = worseExitCode(worst_, 4);
    st.notBefore = later(st.notBefore, now + kBusyRetryDays);
    return false;
  }
  // Another configuration of its data version is being imported (from another schedule or by
  // hand): the next due configuration goes first, and this one is looked at again in a minute.
  std::optional<DataVersionHolder> group;
  try {
    group = dataVersionHolder(*open(), c.dataVersion, s_.sessionId, s_.leaseTimeout);
  } catch (const std::exception&) {
    // Its lock cannot be read here (a CRM without its columns): the run itself says why.
  }
  if (group && group->check.state != HolderCheck::State::Gone) {
    if (st.busyLock != -group->lock.lockId)
      say(name + ": not started yet, its data version " + std::to_string(c.dataVersion) + " is held by " +
          dataVersionHolderText(*group) + "; it is tried again after the other due configurations");
    st.busyLock = -group->lock.lockId;
    worst_ = worseExitCode(worst_, 4);
    st.notBefore = later(st.notBefore, now + kBusyRetryDays);
    return false;
  }
  st.busyLock = 0;

  RunSettings rs;
  rs.crmDatabase = s_.crmDatabase;
  rs.login = s_.login;
  rs.configId = id;
  rs.sessionId = s_.sessionId;
  rs.workerProgram = s_.workerProgram;
  rs.hangTimeout = s_.hangTimeout;
  rs.leaseTimeout = s_.leaseTimeout;
  rs.retention = s_.retention;
  rs.style = s_.style;
  // Quiet: the run's errors still reach standard error; nothing else of it is shown.
  if (s_.quiet) rs.style.verbosity = Verbosity::Quiet;

  const std::string since = c.nextRun != kZeroDate ? "due since " + dateTimeText(c.nextRun)
                            : c.lastRun == kZeroDate ? "never run"
                                                     : "no next run set";
  say(name + " (source " + c.source + "): " + since + "; starting");
  RunFiles files;
  const int code = runImport(rs, out_, err_, &files);
  worst_ = worseExitCode(worst_, code);
  if (code == 3) stoppedRun_ = true;

  const DateTime ended = DateTime::now();
  st.notBefore = later(st.notBefore, now + kMinimumSpacingDays);
  if (isFailure(code)) {
    ++st.failures;
    st.notBefore = later(st.notBefore, plus(ended, backOff(st.failures)));
  } else if (code == 0) {
    st.failures = 0;
  }
  std::string after = name + ": " + exitCodeText(code) + " (exit code " + std::to_string(code) + ")";
  if (!files.summary.empty()) after += ", summary " + files.summary;
  try {
    if (auto row = readConfiguration(*open(), id))
      after += "; next run: " + nextRunText(*row, st.notBefore, st.failures, ended);
  } catch (const std::exception& e) {
    after += "; its row cannot be read again: " + terminalText(e.what());
  }
  say(after);
  return true;
}

int Schedule::execute() {
  StopSignals signals;
  if (!isRemoteDatabase(s_.crmDatabase) && !fs::exists(fs::absolute(s_.crmDatabase))) {
    warn("the CRM database does not exist: " + s_.crmDatabase);
    return 5;
  }
  // Before anything runs: the database is a CRM, and has every configuration asked for.
  try {
    auto crm = open();
    if (std::string why = crmDatabaseProblem(*crm); !why.empty()) {
      warn(s_.crmDatabase + " is not a CRM database: " + why);
      return 5;
    }
    bool missing = false;
    for (int id : s_.configIds)
      if (!readConfiguration(*crm, id)) {
        warn(missingConfigurationText(*crm, s_.crmDatabase, id));
        missing = true;
      }
    if (missing) return 5;
  } catch (const std::exception& e) {
    warn("cannot read the configurations: " + terminalText(e.what()));
    return 5;
  }
  say("schedule of " + crmName_ + (s_.once ? ", one pass" : "") + " (session " + std::to_string(s_.sessionId) + ")");
  while (!stopping()) {
    std::vector<Configuration> configs;
    try {
      configs = readConfigurations(*open());
    } catch (const std::exception& e) {
      warn("cannot read the configurations: " + terminalText(e.what()));
      if (s_.once) return worseExitCode(worst_, 5);
      waitFor(static_cast<double>(s_.rereadEvery.count()));
      continue;
    }
    noteMissing(configs);

    const DateTime now = DateTime::now();
    std::vector<std::pair<DateTime, int>> dueNow;
    for (const Configuration& c : configs)
      if (wanted(c.id))
        if (auto d = due(c); d && !(now < *d)) dueNow.emplace_back(*d, c.id);
    std::sort(dueNow.begin(), dueNow.end());
    bool ran = false;
    for (const auto& [at, id] : dueNow) {
      if (stopping()) break;
      ran = attempt(id) || ran;
    }
    if (stopping()) break;
    // Runs take time: others may have come due meanwhile.
    if (ran && !s_.once) continue;

    std::optional<std::pair<DateTime, const Configuration*>> next;
    for (const Configuration& c : configs)
      if (wanted(c.id))
        if (auto d = due(c); d && (!next || *d < next->first)) next = std::make_pair(*d, &c);
    std::string plan = "no configuration is scheduled";
    if (next) {
      plan = "next: configuration " + std::to_string(next->second->id);
      // The time of a busy one moves on every minute; the line would too.
      plan += next->second->lockedByOther(s_.sessionId) ? " once the other import of it has ended"
                                                        : " at " + dateTimeText(later(next->first, now));
    }
    if (s_.once) {
      if (dueNow.empty()) say("nothing is due; " + plan);
      break;
    }
    if (plan != lastPlan_) say(plan);
    lastPlan_ = plan;
    double wait = static_cast<double>(s_.rereadEvery.count());
    if (next) wait = std::min(wait, secondsBetween(DateTime::now(), next->first));
    waitFor(std::max(wait, 1.0));
  }
  if (stopping()) say("stopped");
  if (s_.once) return stopping() ? worseExitCode(worst_, 3) : worst_;
  return stoppedRun_ ? 3 : 0;
}

}  // namespace

std::optional<DateTime> dueTime(const Configuration& c) {
  if (!c.active) return std::nullopt;
  if (c.intervalDays <= 0 && c.nextRun != kZeroDate && !(c.lastRun < c.nextRun)) return std::nullopt;
  if (c.lastRun == kZeroDate) return c.nextRun;
  return later(c.nextRun, c.lastRun + kMinimumSpacingDays);
}

std::chrono::minutes backOff(int failuresInARow) {
  if (failuresInARow <= 0) return std::chrono::minutes(0);
  const int doublings = std::min(failuresInARow - 1, 6);
  return std::min(std::chrono::minutes(5 << doublings), std::chrono::minutes(240));
}

bool isFailure(int exitCode) { return exitCode != 0 && exitCode != 3 && exitCode != 4; }

int worseExitCode(int a, int b) { return severity(b) > severity(a) ? b : a; }

FailureHistory failureHistory(const std::vector<SummaryRecord>& newestFirst) {
  FailureHistory h;
  for (const SummaryRecord& r : newestFirst) {
    if (!isFailure(r.exitCode)) break;
    if (h.inARow == 0) h.lastEnded = r.endedAt;
    ++h.inARow;
  }
  return h;
}

DateTime heldUntil(const FailureHistory& h) {
  if (h.inARow == 0 || h.lastEnded == kZeroDate) return kZeroDate;
  return plus(h.lastEnded, backOff(h.inARow));
}

std::string nextRunText(const Configuration& c, DateTime held, int failuresInARow, DateTime now) {
  if (!c.active) return "inactive (AKTYWNY 0)";
  const auto d = dueTime(c);
  if (!d) return "not scheduled (no interval)";
  std::string s;
  if (now < held && *d < held)
    s = dateTimeText(held, false) + " (held back after " + std::to_string(failuresInARow) + " failed run" +
        (failuresInARow == 1 ? "" : "s") + ")";
  else
    s = now < *d ? dateTimeText(*d, false) : std::string("due now");
  if (c.intervalDays > 0) s += ", every " + intervalText(c.intervalDays);
  return s;
}

int runSchedule(const ScheduleSettings& settings, std::ostream& out, std::ostream& err) {
  Schedule schedule(settings, out, err);
  return schedule.execute();
}

}  // namespace kerv::host
