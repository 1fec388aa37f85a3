#pragma once
// Command-line words of one kerv-import command: positional arguments and
// "--name value" / "--name=value" options, checked against what the command knows.

#include "host/cli/host_error.h"

#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kerv::host {

/// A wrong command line (exit code 2, with a hint to --help).
class UsageError : public HostError {
 public:
  using HostError::HostError;
};

struct OptionSpec {
  std::string name;   ///< without the leading "--"
  bool takesValue = true;
  bool repeatable = false;
  /// With takesValue: the value may be left out ("--wait", "--wait 30", "--wait=30");
  /// a following word is taken as the value only when it is a whole number.
  bool valueOptional = false;
};

class Args {
 public:
  /// Throws UsageError for an unknown option, a missing value or a repeated one.
  Args(const std::vector<std::string>& words, std::initializer_list<OptionSpec> options)
      : Args(words, std::vector<OptionSpec>(options)) {}
  Args(const std::vector<std::string>& words, const std::vector<OptionSpec>& options);

  const std::vector<std::string>& positional() const { return positional_; }
  /// Exactly `count` positional arguments, named in `what` for the message.
  void expectPositional(std::size_t count, std::string_view what) const;

  bool has(std::string_view name) const;
  /// The option's value, or `fallback` when it was not given.
  std::string value(std::string_view name, std::string_view fallback = {}) const;
  /// Every value of a repeatable option, in the order given.
  std::vector<std::string> values(std::string_view name) const;

  /// The value as an integer / a number; UsageError when it is not one.
  long long integer(std::string_view name, long long fallback) const;
  double number(std::string_view name, double fallback) const;

 private:
  std::vector<std::string> positional_;
  std::vector<std::pair<std::string, std::string>> given_;
};

/// One command of kerv-import.
struct Command {
  const char* name;
  const char* synopsis;  ///< one line: "create-crm CRM_DB [options]"
  const char* summary;   ///< what it does, one line
  const char* help;      ///< options and details, several lines
  int (*run)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

/// Exit codes of the commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

/// Runs a command body, turning errors into a message on `err` and an exit code.
int guarded(std::ostream& err, const char* command, const std::function<int()>& body);

}  // namespace kerv::host
