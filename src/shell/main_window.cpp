#include "shell/main_window.h"

#include "platform/cp1250.h"
#include "platform/process.h"

#include <iostream>

namespace kerv::shell {

TIWKervSQLMain::TIWKervSQLMain(platform::MessageLoop& loop, const CommandLine& args, platform::MessageHandler handler)
    : debug_(platform::fileExists("debug.txt")),
      visible_(debug_ && args.value("SHOW") == "1"),
      location_{args.value("DBHOST"), args.value("DBPATH"), args.value("DBFILE")},
      window_(loop, platform::programPath() + "#" + args.value("ID"), std::move(handler)) {
  // The process-wide date and number formats are fixed constants of the platform layer.
}

void TIWKervSQLMain::memo(const std::string& line) {
  if (!debug_) return;
  memo_.push_back(line);
  if (visible_) std::cerr << cp1250ToUtf8(line) << '\n';
}

}  // namespace kerv::shell
