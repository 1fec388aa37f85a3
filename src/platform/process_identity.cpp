#include "platform/process_identity.h"

#include "platform/runtime_dir.h"

#include <unistd.h>

#include <climits>
#include <sstream>

namespace kerv::platform {

namespace {

std::string firstLine(const std::string& file) {
  std::optional<std::string> bytes;
  try {
    bytes = readFileBytes(file);  // close-on-exec, unlike a stream's file
  } catch (const std::exception&) {
  }
  if (!bytes) return {};
  return bytes->substr(0, bytes->find('\n'));
}

}  // namespace

std::string hostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::string bootId() { return firstLine("/proc/sys/kernel/random/boot_id"); }

std::string pidNamespace() {
  char buf[64];
  ssize_t n = ::readlink("/proc/self/ns/pid", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::optional<unsigned long long> processStartTicks(long pid) {
  if (pid <= 0) return std::nullopt;
  const std::string stat = firstLine("/proc/" + std::to_string(pid) + "/stat");
  // "pid (comm) state ppid ...": the command may hold blanks and parentheses, so
  // the fields are counted from the last ')'. The start time is field 22.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  std::string field;
  if (!(rest >> field) || field == "Z" || field == "X") return std::nullopt;  // field 3: the state
  for (int i = 4; i < 22; ++i)
    if (!(rest >> field)) return std::nullopt;
  unsigned long long ticks = 0;
  if (!(rest >> ticks)) return std::nullopt;
  return ticks;
}

}  // namespace kerv::platform
