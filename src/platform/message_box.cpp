#include "platform/message_box.h"

#include "platform/cp1250.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace kerv::platform {

void messageBox(std::string_view caption, std::string_view text) {
  std::string line;
  if (!caption.empty()) line = cp1250ToUtf8(replaceLineBreaks(caption, " ")) + ": ";
  line += cp1250ToUtf8(replaceLineBreaks(text, "\n"));
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void showException(const std::exception& error) { messageBox(program_invocation_short_name, error.what()); }

}  // namespace kerv::platform
