#pragma once
// The worker process: its main window, the source and CRM modules created in
// that order, and the host requests the main window answers.

#include "db/crm_module.h"
#include "db/source_module.h"
#include "engine/import_thread.h"
#include "engine/run_order.h"
#include "platform/message_loop.h"
#include "shell/command_line.h"
#include "shell/host_requests.h"
#include "shell/main_window.h"

#include <memory>
#include <vector>

namespace kerv::shell {

class Worker {
 public:
  /// Creates the main window, the source module and the CRM module (which connects).
  /// `phases` says which function carries out which phase of a run.
  Worker(platform::MessageLoop& loop, const CommandLine& args, engine::TRejestrFaz phases = {});
  ~Worker();

  /// Runs the message loop until the main window closes.
  void run();

  /// Ends the worker from outside the protocol (a signal, or SIGHUP when its host
  /// has gone): stops the run as TERMINATE does, lets it end, releases what
  /// START took as CLOSE does, and closes the main window. Main thread only.
  void endFromOutside(int signal);
  /// The process exit code: 0, or 128 plus the signal that ended the worker.
  int exitCode() const { return endSignal_ == 0 ? 0 : kExitAfterSignalBase + endSignal_; }

  /// Runs started from now on are dry runs (kDryRunVariable): nothing they do is kept in the CRM.
  void setDryRun(bool on) { dryRun_ = on; }
  bool dryRun() const { return dryRun_; }
  /// Where the runs write their record channel (not owned; -1: nowhere).
  void setRecordsChannel(int fd) { recordsFd_ = fd; }

  TIWKervSQLMain& mainWindow() { return *main_; }
  db::TDMIW& crm() { return *crm_; }
  db::TDMImport& source() { return *source_; }

 private:
  platform::LResult handle(platform::MessageId msg, platform::WParam w, platform::LParam l);
  void onIniPlik(platform::WParam w, platform::LParam l);
  void onIni(platform::WParam w, platform::LParam l);
  platform::LResult onStart(platform::LParam hostWindow);
  void onClose();
  /// What CLOSE releases: the running mark and the lock (or only the lock of a
  /// refused run that took it). False when the running mark could not be cleared.
  bool releaseConfiguration();
  /// The end after endFromOutside, once no run is going on.
  void finishFromOutside();
  /// START's bookkeeping update of KONFIMPORT; false when it failed.
  bool recordStart(const db::TOpcjeGImp& o);
  /// A dry run's START: everything from here on in one CRM transaction that is
  /// never committed. False when the configuration is in use: its row held by
  /// another dry run, or its lock committed by another run (also one of this session).
  bool startDryRun(db::TOpcjeGImp& o);
  /// An import thread (registered or retired) is still in its run.
  bool runGoingOn() const;

  platform::MessageLoop& loop_;
  CommandLine args_;
  std::unique_ptr<TIWKervSQLMain> main_;
  std::unique_ptr<db::TDMIW> crm_;
  std::unique_ptr<db::TDMImport> source_;
  /// A dry run's one CRM transaction, from its START until CLOSE (or the end of
  /// the connection) rolls it back; declared after the modules, so it goes first.
  std::unique_ptr<db::UncommittedRun> dryRunScope_;
  bool dryRun_ = false;
  engine::TRejestrFaz phases_;
  bool branchFlag_ = false;
  bool innyImportUruchomiony_ = false;
  /// START took the configuration's lock: CLOSE removes it even when the run was
  /// refused because its bookkeeping update failed, so that no run is left locked out.
  bool blokadaZalozona_ = false;
  /// CLOSE has released the configuration (a later CLOSE or end releases it again only after a new START).
  bool zwolniona_ = false;
  /// The signal that ends the worker from outside; 0 while the host drives it.
  int endSignal_ = 0;
  int recordsFd_ = -1;
  /// The import thread, registered from START until TERMINATED; while it is
  /// registered the window refuses to close. It stays alive after its run has
  /// ended, so a late TERMINATE acts on a finished run and does nothing.
  std::unique_ptr<engine::TThImp> thread_;
  /// Threads forgotten by TERMINATED, freed once the main thread's current work
  /// has returned: TERMINATED can arrive while the thread's own end handler
  /// waits on the host, with that handler still on the stack.
  std::vector<std::shared_ptr<engine::TThImp>> retired_;
};

/// The worker's entry: returns the process exit code.
int workerMain(int argc, const char* const* argv, engine::TRejestrFaz phases = {});

}  // namespace kerv::shell
