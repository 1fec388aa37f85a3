#pragma once
// The worker process: its main window, the source and CRM modules created in
// that order, and the host requests the main window answers.

#include "db/crm_module.h"
#include "db/source_module.h"
#include "platform/message_loop.h"
#include "shell/command_line.h"
#include "shell/main_window.h"

#include <memory>

namespace kerv::shell {

/// Request numbers of the host protocol.
enum : platform::MessageId {
  WM_INIPLIK = platform::kWmUser + 1,
  WM_INI = platform::kWmUser + 2,
  WM_START = platform::kWmUser + 3,
  WM_TERMINATE = platform::kWmUser + 4,
  WM_TERMINATED = platform::kWmUser + 5,
  WM_CLOSE_WORKER = platform::kWmUser + 6,
  WM_LPODDZIALU = platform::kWmUser + 12,
};

class Worker {
 public:
  /// Creates the main window, the source module and the CRM module (which connects).
  Worker(platform::MessageLoop& loop, const CommandLine& args);
  ~Worker();

  /// Runs the message loop until the main window closes.
  void run();

  TIWKervSQLMain& mainWindow() { return *main_; }
  db::TDMIW& crm() { return *crm_; }
  db::TDMImport& source() { return *source_; }

 private:
  platform::LResult handle(platform::MessageId msg, platform::WParam w, platform::LParam l);
  void onIniPlik(platform::WParam w, platform::LParam l);
  void onIni(platform::WParam w, platform::LParam l);
  platform::LResult onStart(platform::LParam hostWindow);
  void onClose();

  platform::MessageLoop& loop_;
  CommandLine args_;
  std::unique_ptr<TIWKervSQLMain> main_;
  std::unique_ptr<db::TDMIW> crm_;
  std::unique_ptr<db::TDMImport> source_;
  bool branchFlag_ = false;
  bool innyImportUruchomiony_ = false;
  bool threadRegistered_ = false;
};

/// The worker's entry: returns the process exit code.
int workerMain(int argc, const char* const* argv);

}  // namespace kerv::shell
