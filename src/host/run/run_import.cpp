#include "host/run/run_import.h"

#include "db/crm_module.h"
#include "engine/host_messages.h"
#include "host/cli/host_error.h"
#include "host/databases/create_db.h"
#include "host/databases/source_warehouses.h"
#include "host/run/dry_run.h"
#include "host/run/group_lock.h"
#include "host/run/host_session.h"
#include "host/run/lease_keeper.h"
#include "host/run/stale_locks.h"
#include "host/run/stop_signals.h"
#include "host/run/summary_files.h"
#include "host/run/worker_process.h"
#include "host/run/worker_records.h"
#include "platform/atoms.h"
#include "platform/cp1250.h"
#include "platform/message_loop.h"
#include "platform/runtime_dir.h"
#include "platform/safe_files.h"
#include "platform/window.h"
#include "shell/host_requests.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

namespace kerv::host {

namespace fs = std::filesystem;

namespace {

const char* const kUnchecked = "; a lock this run leaves behind is not taken over by later runs on their own.";

using platform::LParam;
using platform::LResult;
using platform::MessageId;
using platform::WParam;

// ---- What arrives from the worker, in arrival order ----

struct Event {
  bool output = false;  ///< a line of the worker's own output, not a message
  MessageId msg = 0;
  WParam wparam = 0;
  LParam lparam = 0;
  std::string text;  ///< UTF-8
  Clock::time_point at;
};

class EventQueue {
 public:
  void push(Event e) {
    {
      std::lock_guard lock(mu_);
      events_.push_back(std::move(e));
    }
    cv_.notify_one();
  }
  /// Everything queued, waiting up to `wait` for the first.
  std::deque<Event> take(Clock::duration wait) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, wait, [&] { return !events_.empty(); });
    std::deque<Event> out;
    out.swap(events_);
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Event> events_;
};

bool carriesText(MessageId m) {
  return m == engine::KOMUNIKAT_LOG || m == engine::KOMUNIKAT_ODRZUT || m == engine::KOMUNIKAT_BLAD;
}

bool fromWorker(MessageId m) {
  return carriesText(m) || m == engine::KOMUNIKAT_KONIEC || m == engine::KOMUNIKAT_POSTEP ||
         m == engine::KOMUNIKAT_ETAP || m == engine::KOMUNIKAT_INNY_IMPORT;
}

/// The host's window: a thread of its own runs its message loop, so that the
/// worker's sends are answered at once whatever the run is doing. Texts are
/// taken from their atoms (which are deleted) and queued with the messages.
class HostWindow {
 public:
  explicit HostWindow(EventQueue& queue) {
    std::promise<platform::Handle> ready;
    auto handle = ready.get_future();
    thread_ = std::thread([this, &queue, &ready] {
      bool opened = false;
      try {
        platform::MessageLoop loop;
        // Nobody else's messages: the worker's are taken once it runs (acceptFrom).
        platform::Window window(loop, "kerv-import#" + std::to_string(::getpid()),
                                [&queue](MessageId m, WParam w, LParam l) -> LResult {
                                  if (!fromWorker(m)) return 0;
                                  Event e;
                                  e.msg = m;
                                  e.wparam = w;
                                  e.lparam = l;
                                  e.at = Clock::now();
                                  if (carriesText(m)) {
                                    auto atom = static_cast<platform::Atom>(w & 0xFFFF);
                                    // Source records' texts: shown inert, a rejection on one line.
                                    e.text = terminalText(cp1250ToUtf8(platform::globalGetAtomName(atom).value_or("")),
                                                          m != engine::KOMUNIKAT_ODRZUT);
                                    platform::globalDeleteAtom(atom);
                                  }
                                  queue.push(std::move(e));
                                  return 0;
                                },
                                platform::kNoOtherProcess);
        {
          std::lock_guard lock(mu_);
          window_ = &window;
        }
        opened = true;
        ready.set_value(window.handle());  // `ready` is gone from here on
        loop.run(window);
        std::lock_guard lock(mu_);
        window_ = nullptr;
      } catch (...) {
        if (!opened) ready.set_exception(std::current_exception());
      }
    });
    try {
      handle_ = handle.get();
    } catch (const std::exception& e) {
      thread_.join();
      throw HostError(std::string("cannot open the host's message window: ") + e.what());
    }
  }
  ~HostWindow() {
    {
      std::lock_guard lock(mu_);
      if (window_) window_->close();
    }
    thread_.join();
  }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  platform::Handle handle() const { return handle_; }
  /// From now on the window takes messages from the worker with this pid (and from no other process).
  void acceptFrom(pid_t worker) {
    std::lock_guard lock(mu_);
    if (window_) window_->setSender(worker);
  }

 private:
  std::mutex mu_;
  platform::Window* window_ = nullptr;
  platform::Handle handle_ = 0;
  std::thread thread_;
};

/// The worker's run-log files this run left (or updated) in the log folder; the run's own record is not among them.
std::vector<std::string> logFilesSince(const std::string& dir, fs::file_time_type since) {
  std::vector<std::string> out;
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) return out;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (!entry.is_regular_file(ec) || !name.ends_with(".log") || name.starts_with("kerv-import-")) continue;
    if (entry.last_write_time(ec) + std::chrono::seconds(2) < since) continue;
    out.push_back(entry.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

/// Where a copy asked for on the command line goes: standard output for "-".
bool toStandardOutput(const std::string& file) { return file == "-"; }

/// A copy the run writes its results to, opened as platform::openOwnFile does (created
/// private; a link or a file of another user is refused); empty, with the reason on
/// `err`, when it cannot or may not be written.
platform::UniqueFd openResultFile(const std::string& file, const char* what, std::ostream& err) {
  try {
    return platform::openOwnFile(file, platform::OpenFor::Replace);
  } catch (const std::exception& e) {
    err << "kerv-import run: cannot write the " << what << ": " << terminalText(e.what(), false) << "\n";
    return {};
  }
}

class Run {
 public:
  ~Run() { releaseDataVersion(); }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  Run(const RunSettings& s, std::ostream& out, std::ostream& err)
      : s_(s),
        out_(out),
        err_(err),
        // With a copy on standard output, what is meant for people goes to standard error.
        human_(toStandardOutput(s.summaryFile) || toStandardOutput(s.rejectionsFile) ? err : out),
        display_(human_, err, s.style, toStandardOutput(s.rejectionsFile) ? "" : s.rejectionsFile) {
    if (s.dryRun) display_.markDryRun();
  }

  int execute(RunFiles* files);

 private:
  RunOutcome drive();
  void pump(Clock::duration wait);
  /// Notes a lease that cannot be renewed, and stops the run when it is lost.
  void watchLease();
  void apply(const Event& e);
  /// Shows the result line of the phase that ended last.
  void flushFinished();
  void onSignals(int count);
  void sendTerminate();
  /// Sends a request and waits for its answer while the run goes on; nothing
  /// when the worker died or did not answer within `timeout` (it is then killed).
  std::optional<LResult> request(MessageId msg, WParam w, LParam l, std::chrono::seconds timeout, const char* name);
  void waitForEnd();
  void finishProtocol();
  /// Before the worker starts: the database is a CRM and has the configuration,
  /// whose log folder can be written, whose row no dry run holds and which no live
  /// import holds (a lock left by a run that has ended is taken over; a dry run is
  /// refused instead). The outcome when the run cannot start.
  std::optional<RunOutcome> checkBeforeStart(db::Attachment& crm);
  /// Holds the lock of the configuration's data version (waiting for it when asked):
  /// the outcome when the run cannot start.
  std::optional<RunOutcome> holdDataVersion(db::Attachment& crm, const Configuration& c);
  /// Gives the data version's lock back (after CLOSE, or however the run ended).
  void releaseDataVersion();
  /// After START refused the run as busy: who holds the lock.
  void explainBusy();
  /// After the warehouses phase did not find every warehouse of the configuration: which ones.
  void explainWarehouses();
  /// Records the run's session with its lease, naming the worker once it runs (0: not yet).
  void recordSession(db::Attachment& crm, long workerPid);
  void forgetSession();
  /// The signal after which the worker stopped its run and released the
  /// configuration by itself (sent to it, or SIGHUP when it lost this program); 0 otherwise.
  int workerStoppedItself() const;
  /// Writes the run's record into the log folder and the copies asked for.
  void keepRecord(const RunReport& report, RunFiles& files);
  std::string summaryJson(const RunReport& report) const;
  void log(const std::string& line) { runLog_ += line + "\n"; }
  void note(const std::string& text) {
    log("kerv-import: " + text);
    display_.note(terminalText(text));
  }
  /// A finding the summary repeats: a warning, or a problem that keeps the run from going on.
  void warning(const std::string& text) {
    notes_.push_back(terminalText(text));
    log("kerv-import: warning: " + text);
    display_.warning(notes_.back());
  }
  void problem(const std::string& text) {
    notes_.push_back(terminalText(text));
    log("kerv-import: error: " + text);
    display_.problem(notes_.back());
  }

  const RunSettings& s_;
  std::ostream& out_;
  std::ostream& err_;
  std::ostream& human_;
  EventQueue queue_;  // outlives the window and the process that feed it
  RunRecord record_;
  RunDisplay display_;
  std::unique_ptr<RecordsChannel> records_;
  std::unique_ptr<HostWindow> host_;
  std::unique_ptr<WorkerProcess> worker_;
  std::unique_ptr<LeaseKeeper> lease_;  ///< renews the session record's beat while the run lives
  bool leaseLost_ = false;
  platform::Handle workerWindow_ = 0;
  std::vector<std::string> notes_;
  std::vector<std::string> warnings_;
  platform::UniqueFd summaryCopy_, rejectionsCopy_;  ///< the copies asked for, opened before the run
  std::string runLog_;   ///< every line of the run, for its record in the log folder
  std::string logDir_;   ///< the configuration's log folder, as read before the start
  std::string station_;  ///< the session record of this run, once recorded
  LResult lockId_ = 0;
  int dataVersion_ = 0;
  int dataVersionLock_ = 0;  ///< the data version's lock row this run holds
  int signalsSeen_ = 0;
  bool stopRequested_ = false, terminateSent_ = false, starting_ = false, runActive_ = false, closing_ = false;
  bool died_ = false, hung_ = false, killed_ = false;
  Clock::time_point lastActivity_{};
  std::optional<std::size_t> finishedPending_;  ///< a phase whose result line is not shown yet
};

void Run::pump(Clock::duration wait) {
  // Records first: each was written after its phase's title had been reported.
  std::vector<WorkerRecord> records;
  if (records_) records = records_->readNew();
  for (const Event& e : queue_.take(wait)) apply(e);
  if (!records.empty()) record_.addRecords(std::move(records));
  if (int n = StopSignals::count(); n > signalsSeen_) {
    onSignals(n - signalsSeen_);
    signalsSeen_ = n;
  }
  if (worker_ && !closing_ && !died_ && !killed_ && worker_->ended()) died_ = true;
  if (lease_) watchLease();
  display_.progress(record_.current(), Clock::now());
}

void Run::watchLease() {
  if (std::string problem = lease_->newProblem(); !problem.empty())
    warning("the lease of this run could not be renewed in the CRM (" + terminalText(problem) + "); trying again.");
  if (!lease_->lost() || leaseLost_) return;
  leaseLost_ = true;
  problem("the session record of this run is gone from the CRM (its lock was taken over by another run, or "
          "removed with 'kerv-import unlock --force'): the run is stopped, so that two imports of the "
          "configuration never overlap.");
  stopRequested_ = true;
  if (runActive_ && !record_.ended() && !terminateSent_) sendTerminate();
}

void Run::flushFinished() {
  if (finishedPending_) display_.phaseFinished(record_.phases()[*finishedPending_]);
  finishedPending_.reset();
}

void Run::apply(const Event& e) {
  lastActivity_ = std::max(lastActivity_, e.at);
  if (e.output) {
    log("worker: " + e.text);
    display_.workerOutput(e.text);
    return;
  }
  const auto& phases = record_.phases();
  const bool wasOpen = record_.current() != nullptr;
  const std::size_t openIndex = phases.size() - 1;
  // A phase's result line waits until the next phase shows it has begun: when a stopped run
  // ends instead, the phase turns out to have been broken off.
  const auto flushWhenActive = [&] {
    if (record_.current() && record_.current()->active) flushFinished();
  };
  switch (e.msg) {
    case engine::KOMUNIKAT_ETAP:
      record_.phaseCode(static_cast<int>(e.wparam), e.at);
      flushFinished();
      if (wasOpen) finishedPending_ = openIndex;
      if (e.wparam != 0) display_.phaseStarted(phases.back());
      break;
    case engine::KOMUNIKAT_LOG:
      for (const std::string& line : splitLines(e.text)) {
        log(line);
        const bool open = record_.current() != nullptr;
        const std::size_t index = phases.size() - 1;
        switch (record_.logLine(line, e.at)) {
          case RunRecord::LineEffect::NewPhase:
            flushFinished();
            if (open) display_.phaseFinished(phases[index]);
            display_.phaseStarted(phases.back());
            break;
          case RunRecord::LineEffect::Renamed:
            display_.phaseRenamed(phases.back());
            break;
          case RunRecord::LineEffect::None:
            break;
        }
        flushWhenActive();
        display_.logLine(line, record_.current());
      }
      break;
    case engine::KOMUNIKAT_ODRZUT:
      log("ODRZUT: " + e.text);
      if (record_.rejection(e.text)) {
        flushWhenActive();
        display_.rejection(e.text, record_.current());
      }
      break;
    case engine::KOMUNIKAT_BLAD:
      for (const std::string& line : splitLines(e.text)) log("ERROR: " + line);
      record_.error(e.text);
      flushWhenActive();
      display_.error(e.text, record_.current());
      break;
    case engine::KOMUNIKAT_POSTEP:
      if (e.wparam == engine::POSTEP_SUMA) record_.progressTotal(e.lparam, e.at);
      if (e.wparam == engine::POSTEP_POZYCJA) record_.progressPosition(e.lparam);
      flushWhenActive();
      display_.progress(record_.current(), e.at);
      break;
    case engine::KOMUNIKAT_INNY_IMPORT:
      record_.otherImport();
      break;
    case engine::KOMUNIKAT_KONIEC: {
      const std::size_t before = phases.size();
      record_.end(e.wparam == 1, e.at);
      if (phases.size() < before) display_.phaseDropped();
      // The rows of the last phases come once every record they listed is in.
      if (records_) record_.addRecords(records_->readNew());
      flushFinished();
      if (wasOpen && phases.size() == before) display_.phaseFinished(phases[openIndex]);
      break;
    }
    default:
      break;
  }
}

void Run::sendTerminate() {
  terminateSent_ = true;
  // Posted: the answer says nothing, and a worker that no longer answers must not hold the host here.
  platform::postMessage(workerWindow_, shell::WM_TERMINATE, 0, 0);
}

void Run::onSignals(int count) {
  for (int i = 0; i < count; ++i) {
    if (!stopRequested_) {
      stopRequested_ = true;
      if (runActive_ && !record_.ended()) {
        display_.say("Stopping: the worker was asked to stop (TERMINATE). It stops at its next record and closes the "
                     "run as usual.");
        sendTerminate();
      } else if (record_.ended()) {
        display_.say("The run is over already; closing the worker.");
      } else if (starting_) {
        display_.say("Stopping: the worker is asked to stop as soon as it has answered START.");
      } else {
        display_.say("Stopping: the run will not be started.");
      }
    } else {
      display_.say("Already stopping; waiting for the worker to close the run.");
    }
  }
}

std::optional<LResult> Run::request(MessageId msg, WParam w, LParam l, std::chrono::seconds timeout,
                                    const char* name) {
  struct Answer {
    std::mutex mu;
    bool done = false;
    LResult result = 0;
  };
  auto answer = std::make_shared<Answer>();
  std::thread sender([answer, h = workerWindow_, msg, w, l] {
    LResult r = platform::sendMessage(h, msg, w, l);
    std::lock_guard lock(answer->mu);
    answer->done = true;
    answer->result = r;
  });
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(answer->mu);
      if (answer->done) break;
    }
    pump(std::chrono::milliseconds(20));
    if (died_) break;  // its connection is gone: the send returns at once
    if (timeout.count() > 0 && Clock::now() >= deadline) {
      hung_ = true;
      problem(std::string("the worker did not answer ") + name + " within " + std::to_string(timeout.count()) +
              " s; it was stopped (killed).");
      killed_ = true;
      worker_->kill();
      break;
    }
  }
  sender.join();
  // A send to a window whose process has gone answers 0: that is no answer.
  if (!closing_ && !killed_ && worker_->ended()) died_ = true;
  if (died_ || killed_) return std::nullopt;
  return answer->result;
}

void Run::waitForEnd() {
  lastActivity_ = Clock::now();
  while (!record_.ended() && !died_) {
    pump(std::chrono::milliseconds(100));
    if (s_.hangTimeout.count() > 0 && Clock::now() - lastActivity_ > s_.hangTimeout) {
      hung_ = true;
      problem("the worker sent nothing for " + std::to_string(s_.hangTimeout.count()) + " s; asking it to stop.");
      sendTerminate();
      const Clock::time_point grace =
          Clock::now() + std::min<Clock::duration>(s_.hangTimeout, std::chrono::seconds(30));
      while (!record_.ended() && !died_ && Clock::now() < grace) pump(std::chrono::milliseconds(100));
      if (!record_.ended() && !died_) {
        problem("the worker did not stop; it was killed.");
        killed_ = true;
        worker_->kill();
      }
      return;
    }
  }
}

void Run::finishProtocol() {
  if (!request(shell::WM_TERMINATED, 0, 0, std::chrono::seconds(60), "TERMINATED")) return;
  closing_ = true;
  if (!request(shell::WM_CLOSE_WORKER, 0, 0, std::chrono::seconds(60), "CLOSE")) return;
  // The worker closes its window while it handles CLOSE. One that could not release the
  // configuration (no CRM connection) keeps it open, and will not end by itself.
  const Clock::time_point deadline =
      Clock::now() + (platform::isWindow(workerWindow_) ? std::chrono::seconds(2) : std::chrono::seconds(15));
  while (!worker_->ended()) {
    pump(std::chrono::milliseconds(50));
    if (Clock::now() >= deadline) {
      warning("the worker did not end after CLOSE; it was stopped.");
      killed_ = true;
      worker_->kill();
      return;
    }
  }
  if (auto code = worker_->exitCode(); code && *code != 0 && workerStoppedItself() == 0)
    warning("the worker " + worker_->endDescription() + " after CLOSE.");
}

int Run::workerStoppedItself() const {
  if (!worker_ || killed_) return 0;
  const auto code = worker_->exitCode();
  if (!code) return 0;
  for (int signal : {SIGHUP, SIGINT, SIGTERM})
    if (*code == shell::kExitAfterSignalBase + signal) return signal;
  return 0;
}

std::optional<RunOutcome> Run::checkBeforeStart(db::Attachment& crm) {
  const std::string id = std::to_string(s_.configId);
  try {
    if (std::string why = crmDatabaseProblem(crm); !why.empty()) {
      problem(s_.crmDatabase + " is not a CRM database: " + why + "; the run is not started.");
      return RunOutcome::NotStarted;
    }
    auto c = readConfiguration(crm, s_.configId);
    if (!c) {
      problem(missingConfigurationText(crm, s_.crmDatabase, s_.configId) + "; the run is not started.");
      return RunOutcome::NotStarted;
    }
    logDir_ = c->logDir;
    if (std::string folder = logFolderProblem(c->logDir); !folder.empty()) {
      problem("the log folder of configuration " + id + " (KATALOG1) " +
              (c->logDir.empty() ? std::string() : "\"" + terminalText(c->logDir) + "\" ") + folder +
              ": the worker could not write its run log, so the run is not started ('kerv-import config set " +
              s_.crmDatabase + " --config " + id + " --log-dir DIR' sets another).");
      return RunOutcome::NotStarted;
    }
    // A dry run holds the row (and its uncommitted lock, which nobody else sees) until it ends.
    if (db::KonfiguracjaZajeta(crm, s_.configId)) {
      problem("configuration " + id + " is in use: another transaction holds its KONFIMPORT row (a dry run of it, "
              "or of a configuration of its data version, is going on, or a program is changing the "
              "configuration). Try again when it has ended.");
      return RunOutcome::Busy;
    }
    if (auto refused = holdDataVersion(crm, *c)) return refused;
    if (s_.dryRun) {
      if (c->lock) {
        problem("configuration " + id + " is locked by " + lockHolderText(*c->lock) + " (" +
                checkLockHolder(*c->lock, s_.leaseTimeout).why +
                "). A dry run neither waits for a lock nor takes one over, so it does not start; once that run "
                "has ended, a real run takes its lock over, or 'kerv-import unlock' clears it.");
        return RunOutcome::Busy;
      }
      for (const std::string& line : dryRunWarnings(crm)) warning(line);
      return std::nullopt;
    }
    if (auto line = takeOverStaleLock(crm, s_.configId, s_.sessionId, s_.leaseTimeout)) {
      warning(*line);
    } else if (auto now = readConfiguration(crm, s_.configId); now && now->lockedByOther(s_.sessionId)) {
      problem(busyText(s_.configId, s_.crmDatabase, *now->lock, checkLockHolder(*now->lock, s_.leaseTimeout)));
      return RunOutcome::Busy;
    }
    forgetEndedSessions(crm, s_.leaseTimeout);
  } catch (const std::exception& e) {
    warning(std::string("the configuration could not be checked before the run (") + terminalText(e.what()) + ").");
  }
  return std::nullopt;
}

void Run::explainBusy() {
  try {
    auto crm = openDatabase(s_.crmDatabase, 1, s_.login);
    if (auto c = readConfiguration(*crm, s_.configId); c && c->lock) {
      problem(busyText(s_.configId, s_.crmDatabase, *c->lock, checkLockHolder(*c->lock, s_.leaseTimeout)));
      return;
    }
  } catch (const std::exception&) {
    // The lock cannot be read: the plain answer below.
  }
  problem("another import of configuration " + std::to_string(s_.configId) + " is running (its lock holder cannot be "
          "read now; 'kerv-import status " + s_.crmDatabase + "' shows it).");
}

void Run::explainWarehouses() {
  const std::string id = std::to_string(s_.configId);
  try {
    auto crm = openDatabase(s_.crmDatabase, 1, s_.login);
    const auto row = readKonfImport(*crm, s_.configId);
    if (!row) return;
    const std::string source = row->text("SERWER");
    const auto active = sourceWarehouses(source, sourceLogin(row->text("LOGIN"), row->text("HASLO")));
    const auto unknown = unknownWarehouses(configuredWarehouses(row->text("MAGAZYNDEF")), active);
    if (unknown.empty()) return;
    std::string list;
    for (const std::string& n : unknown) list += (list.empty() ? "" : ", ") + n;
    problem("configuration " + id + " names warehouses that are not active warehouses of its source: " + list +
            "; the active ones are: " + warehouseListText(active) + " ('kerv-import config set " + s_.crmDatabase +
            " --config " + id + " --warehouses LIST' changes them).");
  } catch (const std::exception& e) {
    warning("the warehouses of configuration " + id + " cannot be checked: " + terminalText(e.what()));
  }
}

void Run::recordSession(db::Attachment& crm, long workerPid) {
  const std::string station = sessionStation(workerPid);
  // The keeper renews the record it was made for: it goes before the record names the worker.
  lease_.reset();
  try {
    std::string why;
    if (host::recordSession(crm, s_.sessionId, station, &why)) {
      station_ = station;
      lease_ = std::make_unique<LeaseKeeper>(s_.crmDatabase, s_.login, s_.sessionId, station,
                                             leaseRenewalInterval(s_.leaseTimeout));
    } else
      warning("not recorded: " + why + kUnchecked);
  } catch (const std::exception& e) {
    warning(std::string("the session of this run could not be recorded in the CRM (") + e.what() + ")" +
            kUnchecked);
  }
}

std::optional<RunOutcome> Run::holdDataVersion(db::Attachment& crm, const Configuration& c) {
  dataVersion_ = c.dataVersion;
  const std::string version = std::to_string(c.dataVersion);
  const DataVersionLockSupport support = dataVersionLockSupport(crm);
  if (!support.usable) {
    warning(support.why + ", so the lock of data version " + version +
            " cannot be taken: this run is not kept apart from imports of other configurations of that data "
            "version; do not run them at the same time.");
    return std::nullopt;
  }
  if (s_.dryRun) {
    // A dry run takes no lock that outlives it: its worker holds the rows of its data
    // version's configurations in its own transaction, which keeps real runs of them out
    // and goes with the dry run however it ends. It neither waits for nor takes over a
    // real run's lock.
    if (auto holder = dataVersionHolder(crm, c.dataVersion, s_.sessionId, s_.leaseTimeout)) {
      problem("configuration " + std::to_string(c.id) + " shares data version " + version +
              " (WERSJAZRODLA) with the import running now, " + dataVersionHolderText(*holder) +
              ". A dry run neither waits for it nor takes its lock over, so it does not start.");
      return RunOutcome::Busy;
    }
    return std::nullopt;
  }
  // The holder of the data version's lock is judged by this run's session record, so it comes first.
  recordSession(crm, 0);
  const Clock::time_point waitUntil = Clock::now() + s_.waitLimit;
  bool waiting = false;
  int lastHolder = 0;
  for (;;) {
    DataVersionAttempt a =
        takeDataVersionLock(crm, support, c.dataVersion, c.id, s_.sessionId, station_, s_.leaseTimeout);
    for (const std::string& line : a.takenOver) warning(line);
    if (a.lockId > 0) {
      dataVersionLock_ = a.lockId;
      log("kerv-import: holds the lock of data version " + version + " (BLOKADY " + std::to_string(a.lockId) + ")");
      if (waiting) display_.say("Data version " + version + " is free now; the run starts.");
      return std::nullopt;
    }
    const std::string holder = dataVersionHolderText(*a.busy);
    const std::string why = "configuration " + std::to_string(c.id) + " shares data version " + version +
                            " (WERSJAZRODLA) with the import running now, " + holder +
                            "; imports of one data version keep the same pairings, so they run one at a time";
    if (!s_.waitForDataVersion) {
      problem(why + ". Run again once it has ended, or with --wait to wait for it.");
      return RunOutcome::Busy;
    }
    if (s_.waitLimit.count() > 0 && Clock::now() >= waitUntil) {
      problem(why + "; waited " + std::to_string(s_.waitLimit.count()) + " s (--wait), it still runs.");
      return RunOutcome::Busy;
    }
    // Said again only when another run holds it (a lease's age changes with every look).
    if (!waiting || a.busy->lock.lockId != lastHolder) {
      display_.say("Waiting for data version " + version + " of " + s_.crmDatabase + ", held by " + holder +
                   (s_.waitLimit.count() > 0 ? "; up to " + std::to_string(s_.waitLimit.count()) + " s"
                                             : std::string("; without a time limit")) +
                   " (Ctrl-C stops waiting).");
      lastHolder = a.busy->lock.lockId;
    }
    waiting = true;
    // Two runs that meet at the same moment try again at different times.
    const auto pause = std::chrono::milliseconds(700 + ::getpid() % 600);
    const Clock::time_point until = Clock::now() + pause;
    while (Clock::now() < until) {
      if (StopSignals::count() > 0) {
        signalsSeen_ = StopSignals::count();
        stopRequested_ = true;
        display_.say("Stopped waiting: the run will not be started.");
        return RunOutcome::Stopped;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

void Run::releaseDataVersion() {
  if (dataVersionLock_ <= 0) return;
  const int lock = std::exchange(dataVersionLock_, 0);
  try {
    auto crm = openDatabase(s_.crmDatabase, 1, s_.login);
    releaseDataVersionLock(*crm, lock);
    log("kerv-import: released the lock of data version " + std::to_string(dataVersion_));
  } catch (const std::exception& e) {
    warning("the lock of data version " + std::to_string(dataVersion_) + " could not be released (" +
            terminalText(e.what()) + "): the next run of that data version takes it over once this program has "
            "ended.");
  }
}

void Run::forgetSession() {
  lease_.reset();
  if (station_.empty()) return;
  try {
    auto crm = openDatabase(s_.crmDatabase, 1, s_.login);
    host::forgetSession(*crm, s_.sessionId, station_);
  } catch (const std::exception&) {
    // A record left behind only names this run's processes, which are gone by then.
  }
}

RunOutcome Run::drive() {
  if (!isRemoteDatabase(s_.crmDatabase) && !fs::exists(fs::absolute(s_.crmDatabase))) {
    problem("the CRM database does not exist: " + s_.crmDatabase);
    return RunOutcome::NotStarted;
  }
  // The host's own short connection: the database and the configuration are checked and the
  // session recorded before START.
  std::unique_ptr<db::Attachment> crm;
  try {
    crm = openDatabase(s_.crmDatabase, 1, s_.login);
  } catch (const std::exception& e) {
    // A file this program cannot open, the worker cannot open either; a server may
    // still let the worker in with its own login.
    if (!isRemoteDatabase(s_.crmDatabase)) {
      problem(std::string("cannot open the CRM database: ") + terminalText(e.what()));
      return RunOutcome::NotStarted;
    }
    if (s_.dryRun)
      warning(std::string("the configuration cannot be checked before the dry run (") + terminalText(e.what()) + ")");
    else
      warning(std::string("the CRM cannot be checked before the run (") + terminalText(e.what()) + ")" + kUnchecked);
  }
  if (crm)
    if (auto refused = checkBeforeStart(*crm)) return *refused;
  std::string program;
  try {
    program = findWorkerProgram(s_.workerProgram);
  } catch (const HostError& e) {
    problem(e.what());
    return RunOutcome::NotStarted;
  }
  try {
    host_ = std::make_unique<HostWindow>(queue_);
    records_ = std::make_unique<RecordsChannel>();
    record_.expectRecords();
  } catch (const HostError& e) {
    problem(e.what());
    return RunOutcome::NotStarted;
  }
  if (std::string why = platform::runtimeDirNote(); !why.empty()) warning(why);
  static std::atomic<int> runs{0};
  const std::string id = "kerv-import-" + std::to_string(::getpid()) + "-" + std::to_string(++runs);
  const std::string caption = workerCaption(program, id);
  try {
    worker_ = std::make_unique<WorkerProcess>(program, workerArguments(crmLocation(s_.crmDatabase), id),
                                              [this](const std::string& line) {
                                                Event e;
                                                e.output = true;
                                                e.text = terminalText(line);
                                                e.at = Clock::now();
                                                queue_.push(std::move(e));
                                              },
                                              records_->fd(), s_.dryRun);
  } catch (const HostError& e) {
    problem(e.what());
    return RunOutcome::NotStarted;
  }
  host_->acceptFrom(worker_->pid());
  note("Started " + program + " (pid " + std::to_string(worker_->pid()) + ", window #" + id + ")");
  // The session record names the worker too: a worker that outlives this program still holds the run.
  // A dry run records one only for its data version's lock: its own lock is seen by nobody.
  if (crm && !s_.dryRun) recordSession(*crm, worker_->pid());
  crm.reset();

  const Clock::time_point appearBy = Clock::now() + s_.startTimeout;
  while (!(workerWindow_ = platform::findWindow(caption))) {
    pump(std::chrono::milliseconds(50));
    if (died_) {
      problem("the worker " + worker_->endDescription() + " before its window appeared.");
      return RunOutcome::NotStarted;
    }
    if (Clock::now() >= appearBy || stopRequested_) {
      killed_ = true;
      worker_->kill();
      if (stopRequested_) return RunOutcome::Stopped;
      problem("the worker's window did not appear within " + std::to_string(s_.startTimeout.count()) +
              " s; the worker was killed.");
      return RunOutcome::NotStarted;
    }
  }

  bool started = false;
  if (!stopRequested_) {
    if (!request(shell::WM_INI, s_.sessionId, s_.configId, s_.hangTimeout, "INI"))
      return hung_ ? RunOutcome::WorkerHung : RunOutcome::WorkerDied;
  }
  if (!stopRequested_) {
    starting_ = true;
    auto r = request(shell::WM_START, 0, host_->handle(), s_.hangTimeout, "START");
    starting_ = false;
    if (!r) return hung_ ? RunOutcome::WorkerHung : RunOutcome::WorkerDied;
    lockId_ = *r;
    // -1: START failed before the run began, so no end-of-run message follows.
    started = *r != -1;
    if (started) {
      runActive_ = true;
      if (stopRequested_ && !terminateSent_) sendTerminate();
      waitForEnd();
      runActive_ = false;
    } else {
      problem("the worker could not start the import (START answered -1): its source database could not be "
              "used (see the worker's error above: SERWER, LOGIN and HASLO of configuration " +
              std::to_string(s_.configId) + "; 'kerv-import config show " + s_.crmDatabase + " --config " +
              std::to_string(s_.configId) + "' shows them).");
    }
  }
  if (!died_ && !killed_) finishProtocol();
  if (hung_) return RunOutcome::WorkerHung;
  if (died_) return RunOutcome::WorkerDied;
  if (!started) return stopRequested_ ? RunOutcome::Stopped : RunOutcome::NotStarted;
  const RunOutcome outcome = record_.outcome(stopRequested_);
  if (outcome == RunOutcome::Busy && lockId_ > 0) {
    // The worker says "another import" whenever START could not record the run; but it got
    // the lock, so nobody else runs the configuration: it is this row that cannot be used.
    problem("no other import holds configuration " + std::to_string(s_.configId) +
            ": the worker took its lock, but could not record the run in KONFIMPORT (DATANASTEPNEGO plus "
            "INTERWALAUTOIMP must fall before the year 10000, and no other transaction may hold the row).");
    return RunOutcome::NotStarted;
  }
  if (outcome == RunOutcome::Busy) explainBusy();
  // The warehouses phase's own line: some warehouse of the configuration is not an active one of the source.
  const bool warehouseMissing = runLog_.find("Nie odnaleziono wszystkich wybranych magazynów") != std::string::npos;
  if (outcome == RunOutcome::Failed && warehouseMissing) explainWarehouses();
  return outcome;
}

std::string Run::summaryJson(const RunReport& report) const {
  std::ostringstream json;
  writeSummaryJson(json, record_, report);
  return json.str();
}

void Run::keepRecord(const RunReport& report, RunFiles& files) {
  const auto write = [&](const std::string& path, const std::string& content, const char* what) {
    std::string why;
    if (writeLogFolderFile(path, content, &why)) return true;
    display_.warning(std::string("cannot write the ") + what + " " + terminalText(path, false) + ": " + why);
    return false;
  };
  std::ostringstream rejections, changes;
  writeRejectionsCsv(rejections, record_);
  writeChangesCsv(changes, record_);
  if (!files.summary.empty()) {
    RunFiles written = files;
    if (!write(files.rejections, rejections.str(), "rejections file")) written.rejections.clear();
    if (!write(files.changes, changes.str(), "file of archived and deleted records")) written.changes.clear();
    if (!write(files.log, runLog_, "run log")) written.log.clear();
    RunReport kept = report;
    kept.files = written;
    if (!write(files.summary, summaryJson(kept), "summary")) written.summary.clear();
    files = written;
    pruneRunFiles(logDir_, s_.configId, s_.retention, DateTime::now(), s_.dryRun);
  }
  RunReport copy = report;
  copy.files = files;
  // The copies asked for on the command line.
  const auto copyTo = [&](const std::string& file, platform::UniqueFd& fd, const std::string& content,
                          const char* what) {
    if (file.empty()) return;
    if (toStandardOutput(file)) {
      out_ << content << std::flush;
      return;
    }
    if (!fd) return;
    try {
      platform::writeAll(fd.get(), content, file);
      if (::close(fd.release()) != 0) throw std::system_error(errno, std::generic_category(), "cannot write " + file);
    } catch (const std::exception& e) {
      display_.warning(std::string("writing the ") + what + " failed: " + terminalText(e.what(), false));
    }
  };
  copyTo(s_.summaryFile, summaryCopy_, summaryJson(copy), "summary file");
  copyTo(s_.rejectionsFile, rejectionsCopy_, rejections.str(), "rejections file");
}

int Run::execute(RunFiles* filesOut) {
  StopSignals signals;
  const std::time_t wallStart = std::time(nullptr);
  const DateTime started = DateTime::now();
  const auto fileStart = fs::file_time_type::clock::now();
  const Clock::time_point start = Clock::now();

  // Opened first, so that a copy that cannot be written is refused before anything runs.
  if (!s_.summaryFile.empty() && !toStandardOutput(s_.summaryFile) &&
      !(summaryCopy_ = openResultFile(s_.summaryFile, "summary file", err_)))
    return 2;
  if (!s_.rejectionsFile.empty() && !toStandardOutput(s_.rejectionsFile) &&
      !(rejectionsCopy_ = openResultFile(s_.rejectionsFile, "rejections file", err_)))
    return 2;

  if (s_.dryRun)
    display_.say("DRY RUN of configuration " + std::to_string(s_.configId) + " against " + s_.crmDatabase +
                 " (session " + std::to_string(s_.sessionId) +
                 "): every phase runs as in a real import, with the CRM's procedures deciding each record, and "
                 "everything it does in the CRM is rolled back at the end. Nothing of it is kept.");
  else
    display_.say("Import of configuration " + std::to_string(s_.configId) + " into " + s_.crmDatabase +
                 " (session " + std::to_string(s_.sessionId) + ")");
  log(std::string("kerv-import: ") + (s_.dryRun ? "dry run" : "import") + " of configuration " +
      std::to_string(s_.configId) + " into " + s_.crmDatabase + " (session " + std::to_string(s_.sessionId) +
      "), started " + isoLocalTime(wallStart));
  RunOutcome outcome = drive();
  const int stoppedBy = workerStoppedItself();
  if (stoppedBy != 0) {
    // Stopped from outside the protocol: it ended its run at a record and released the configuration itself.
    const char* name = ::sigabbrev_np(stoppedBy);
    warning("the worker got SIG" + std::string(name ? name : std::to_string(stoppedBy)) +
            ": it stopped the run and released the configuration itself (" + worker_->endDescription() + ").");
    // A run that had ended before the signal keeps its outcome; an error stays a failure.
    outcome = record_.ended() ? record_.outcome(true) : RunOutcome::Stopped;
  } else if (outcome == RunOutcome::WorkerDied && worker_) {
    std::string how = worker_->endDescription();
    problem("the worker " + (how.empty() ? std::string("ended") : how) + " before the run was over.");
  }
  if ((died_ || killed_) && s_.dryRun)
    warning("the dry run's worker ended before it was closed: the database engine rolls its transaction back, "
            "so nothing of it stays in the CRM, its lock included.");
  else if ((died_ || killed_) && lockId_ > 0 && stoppedBy == 0)
    warning("the configuration may stay marked as running and locked for session " + std::to_string(s_.sessionId) +
            (station_.empty() ? "; run again with --session " + std::to_string(s_.sessionId) +
                                    " to take the lock over, or clear it with 'kerv-import unlock'."
                              : std::string("; the next run takes the lock over once this program has ended "
                                            "('kerv-import unlock' clears it).")));
  if (worker_ && !worker_->ended()) worker_->kill();
  const long workerPeakKb = worker_ ? worker_->peakMemoryKb() : 0;
  worker_.reset();  // joins the output reader
  releaseDataVersion();
  forgetSession();
  host_.reset();
  pump(std::chrono::milliseconds(0));
  if (records_) record_.addRecords(records_->readNew());
  record_.abandonOpenPhase(Clock::now());
  flushFinished();
  display_.finish();

  RunReport report;
  report.crmDatabase = clientDatabaseName(s_.crmDatabase);
  report.configId = s_.configId;
  report.sessionId = s_.sessionId;
  report.lockId = lockId_;
  report.outcome = outcome;
  report.startedAt = isoLocalTime(wallStart);
  report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  report.endedAt = isoLocalTime(std::time(nullptr));
  if (logDir_.empty()) logDir_ = record_.logDir();
  report.logFiles = logFilesSince(logDir_, fileStart);
  report.notes = notes_;
  report.workerPeakKb = workerPeakKb;
  report.dryRun = s_.dryRun;
  if (!toStandardOutput(s_.rejectionsFile)) report.rejectionsFile = s_.rejectionsFile;
  for (const PhaseRecord& p : record_.phases())
    if (!p.recordsMatch())
      report.warnings.push_back(p.name + ": the worker listed " + std::to_string(p.records.counted) +
                                " of the records its counters leave out");

  RunFiles files;
  // A run that never reached the worker has no record: nothing of the configuration was touched.
  const bool reachedWorker = lockId_ != 0 || !record_.phases().empty() || outcome != RunOutcome::NotStarted;
  if (reachedWorker && outcome != RunOutcome::Busy && logFolderProblem(logDir_).empty())
    files = runFiles(logDir_, s_.configId, started, s_.dryRun);
  for (const std::string& w : report.warnings) display_.warning(w);
  keepRecord(report, files);
  report.files = files;
  if (display_.style().verbosity != Verbosity::Quiet) writeRunFooter(human_, record_, report);
  human_.flush();
  out_.flush();
  if (filesOut) *filesOut = files;
  return exitCodeOf(outcome);
}

}  // namespace

int runImport(const RunSettings& settings, std::ostream& out, std::ostream& err, RunFiles* files) {
  Run run(settings, out, err);
  return run.execute(files);
}

}  // namespace kerv::host
