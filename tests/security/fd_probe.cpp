// Stands in for the worker in the test of descriptors that leak into it: writes
// each open descriptor ("<fd> <target>") and the message folder it was handed to
// the file named by KERV_FD_PROBE_OUT, then ends.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
  const char* out = std::getenv("KERV_FD_PROBE_OUT");
  if (out == nullptr) return 2;
  std::string report;
  for (int fd = 0; fd < 1024; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0) continue;
    char target[512] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    report += std::to_string(fd) + " " + (n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?") + "\n";
  }
  const char* windows = std::getenv("KERV_WINDOWS_DIR");
  report += std::string("KERV_WINDOWS_DIR=") + (windows ? windows : "") + "\n";
  std::FILE* f = std::fopen(out, "we");
  if (f == nullptr) return 2;
  std::fputs(report.c_str(), f);
  std::fclose(f);
  return 3;
}
