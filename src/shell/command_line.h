#pragma once
// The worker's command-line switches: "-NAME" or "-NAME=value", names matched
// without regard to letter case, arguments numbered from 1.

#include <string>
#include <string_view>
#include <vector>

namespace kerv::shell {

class CommandLine {
 public:
  /// The arguments without the program path.
  explicit CommandLine(std::vector<std::string> args) : args_(std::move(args)) {}
  CommandLine(int argc, const char* const* argv);

  std::size_t count() const { return args_.size(); }
  /// Some argument is "-NAME" or begins with "-NAME=".
  bool has(std::string_view name) const;
  /// Everything after the first "=" of the first argument beginning with "-NAME=", as typed; empty when none.
  std::string value(std::string_view name) const;

 private:
  std::vector<std::string> args_;
};

}  // namespace kerv::shell
