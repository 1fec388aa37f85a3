#include "shell/command_line.h"

#include "platform/cp1250.h"

namespace kerv::shell {

CommandLine::CommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) args_.emplace_back(argv[i]);
}

bool CommandLine::has(std::string_view name) const {
  const std::string sw = "-" + upperCase(name);
  for (const auto& a : args_) {
    std::string up = upperCase(a);
    if (up == sw || up.rfind(sw + "=", 0) == 0) return true;
  }
  return false;
}

std::string CommandLine::value(std::string_view name) const {
  const std::string prefix = "-" + upperCase(name) + "=";
  for (const auto& a : args_)
    if (upperCase(a).rfind(prefix, 0) == 0) return a.substr(a.find('=') + 1);
  return {};
}

}  // namespace kerv::shell
