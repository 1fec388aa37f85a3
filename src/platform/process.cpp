#include "platform/process.h"

#include "platform/cp1250.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace kerv::platform {

std::string programPath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string programDir() {
  std::string p = programPath();
  std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1);
}

bool fileExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
  if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return false;
  // Status unreadable (e.g. no permission on the file itself): look for it in its folder.
  std::error_code ec;
  std::filesystem::path p(path);
  for (const auto& e : std::filesystem::directory_iterator(p.has_parent_path() ? p.parent_path() : ".", ec))
    if (e.path().filename() == p.filename()) return !e.is_directory(ec);
  return false;
}

std::string fileSystemName(std::string_view cp1250Path) { return cp1250ToUtf8(cp1250Path); }

}  // namespace kerv::platform
