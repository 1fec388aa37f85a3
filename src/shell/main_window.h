#pragma once
// The worker's main window: a hidden message window whose caption is the
// program path, "#" and the -ID value, with the diagnostic memo that debug
// mode fills.

#include "db/crm_module.h"
#include "db/options.h"
#include "platform/message_loop.h"
#include "platform/window.h"
#include "shell/command_line.h"

#include <memory>
#include <string>
#include <vector>

namespace kerv::shell {

class TIWKervSQLMain {
 public:
  /// The window's creation step: debug mode, the CRM location, visibility and caption.
  TIWKervSQLMain(platform::MessageLoop& loop, const CommandLine& args, platform::MessageHandler handler);

  platform::Window& window() { return window_; }
  bool debugMode() const { return debug_; }
  bool visible() const { return visible_; }
  void show() { visible_ = true; }
  const db::CrmLocation& crmLocation() const { return location_; }

  /// Appends a line to the diagnostic memo (debug mode only); a visible window echoes it on standard error.
  void memo(const std::string& line);
  const std::vector<std::string>& memoLines() const { return memo_; }

  std::string iniText;  ///< INIPLIK text, kept for nobody
  bool iniFlag = false;
  db::TOpcjeGImp opcje;

 private:
  bool debug_;
  bool visible_;
  db::CrmLocation location_;
  std::vector<std::string> memo_;
  platform::Window window_;
};

}  // namespace kerv::shell
