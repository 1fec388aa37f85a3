// The worker's command line: the input is the arguments, separated by NUL bytes.

#include "shell/command_line.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args{"kerv-import-worker"};
  for (std::size_t from = 0;;) {
    const std::size_t nul = input.find('\0', from);
    args.emplace_back(input.substr(from, nul == std::string_view::npos ? std::string_view::npos : nul - from));
    if (nul == std::string_view::npos) break;
    from = nul + 1;
  }
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());

  const kerv::shell::CommandLine line(static_cast<int>(argv.size()), argv.data());
  if (line.count() != args.size() - 1) std::abort();
  // The switches the worker reads, and the first argument's own name as a switch name.
  std::vector<std::string> names{"torvin", "ID", "SHOW", "DBHOST", "DBPATH", "DBFILE", ""};
  if (args.size() > 1 && !args[1].empty()) names.push_back(args[1].substr(1, args[1].find('=') - 1));
  for (const auto& name : names) {
    const bool has = line.has(name);
    const std::string value = line.value(name);
    // A value comes from a "-NAME=..." argument, which has() finds as well.
    if (!value.empty() && !has) std::abort();
  }
  return 0;
}
