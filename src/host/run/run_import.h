#pragma once
// One import run driven from the host side: starts kerv-import-worker for a CRM
// database, finds its window, sends INI and START with the host's own window,
// shows the run as the worker reports it, stops it on Ctrl-C through the
// protocol, finishes with TERMINATED and CLOSE, and reports the outcome. A
// worker that dies or stops answering is noticed and does not hold the host.

#include "host/databases/create_db.h"
#include "host/run/host_session.h"
#include "host/run/run_display.h"
#include "host/run/run_summary.h"

#include <chrono>
#include <ostream>
#include <string>

namespace kerv::host {

struct RunSettings {
  std::string crmDatabase;  ///< embedded file or host:path
  DbLogin login;            ///< the host's own connection to a server CRM (session record, stale locks)
  int configId = 0;
  int sessionId = 0;
  std::string workerProgram;   ///< empty: findWorkerProgram's search
  std::string summaryFile;     ///< a copy of the JSON summary, when not empty; "-": standard output
  std::string rejectionsFile;  ///< a copy of the rejections CSV, when not empty; "-": standard output
  /// How long the runs' records stay in the configuration's log folder.
  Retention retention;
  /// A running worker that sends nothing for this long, or leaves a request
  /// unanswered this long, is taken as hung; zero: never.
  std::chrono::seconds hangTimeout{900};
  /// A lock whose holder can be judged only by its lease is taken over once the
  /// holder has not renewed it for this long; this run renews its own well within it.
  std::chrono::seconds leaseTimeout = kDefaultLeaseTimeout;
  /// How long the worker's window may take to appear.
  std::chrono::seconds startTimeout{60};
  /// A dry run: the worker runs every phase as a real run does, inside one CRM
  /// transaction that is rolled back at the end. It takes over no configuration
  /// lock: a locked configuration is refused. It holds its data version's lock
  /// as a real run does (its pairings sit in its transaction until it ends), with
  /// a session record and lease for it.
  bool dryRun = false;
  /// When the data version's lock is held by another run: wait for it (up to
  /// `waitLimit`, zero: without end) instead of being refused.
  bool waitForDataVersion = false;
  std::chrono::seconds waitLimit{0};
  DisplayStyle style;
};

/// Runs the import and returns the exit code (see exitCodeOf). `out` gets the
/// phase rows and the end of the run (and the copies asked for as "-", when the
/// rest goes to `err`); `err` the warnings and errors. The run's record goes to
/// the configuration's log folder; `files` gets its files (empty: not kept).
int runImport(const RunSettings& settings, std::ostream& out, std::ostream& err, RunFiles* files = nullptr);

}  // namespace kerv::host
