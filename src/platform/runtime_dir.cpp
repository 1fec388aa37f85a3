#include "platform/runtime_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace kerv::platform {

namespace {

[[noreturn]] void throwErrno(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

bool isFolder(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

/// Why `dir` cannot be this user's private folder (empty when it is one now): made
/// when missing, refused when it is a link, not a folder or another user's.
std::string problemWith(const std::string& dir, bool makeParents) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    if (errno != ENOENT || !makeParents) return "cannot be created (" + std::string(std::strerror(errno)) + ")";
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      return "cannot be created (" + std::string(std::strerror(errno)) + ")";
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return "cannot be inspected (" + std::string(std::strerror(errno)) + ")";
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (st.st_uid != ::geteuid()) return "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
    return "cannot be made private (" + std::string(std::strerror(errno)) + ")";
  return {};
}

std::string temporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

/// A private folder in place of an unusable default, by the default's name: one of
/// this user's made earlier ("<default>.XXXXXX"), or a new one. Nobody else can
/// make a folder we would take, as it has to belong to this user.
struct Fallback {
  std::string dir;
  std::string note;
};

std::mutex& fallbackMutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, Fallback>& fallbacks() {
  static std::map<std::string, Fallback> f;
  return f;
}

std::string privateFolderInstead(const std::string& unusable, const std::string& problem) {
  std::lock_guard lock(fallbackMutex());
  Fallback& f = fallbacks()[unusable];
  if (!f.dir.empty() && problemWith(f.dir, false).empty()) return f.dir;
  f = {};
  const std::string base = temporaryFolder();
  const std::string name = std::filesystem::path(unusable).filename().string() + ".";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
    const std::string candidate = entry.path().filename().string();
    if (candidate.size() == name.size() + 6 && candidate.starts_with(name) &&
        problemWith(entry.path().string(), false).empty()) {
      f.dir = entry.path().string();
      break;
    }
  }
  if (f.dir.empty()) {
    std::string pattern = base + "/" + name + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throwErrno(errno, "the message folder " + unusable + " " + problem + ", and no private one can be made in " + base);
    f.dir = pattern;
  }
  f.note = "The message folder " + unusable + " " + problem + "; using " + f.dir + ", private to this user.";
  return f.dir;
}

}  // namespace

std::string runtimeDir() {
  if (const char* own = std::getenv("KERV_WINDOWS_DIR"); own != nullptr && *own != '\0') {
    // Named on purpose (by a host for its worker, a service's RuntimeDirectory): used or refused, never replaced.
    std::string dir = own;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (std::string problem = problemWith(dir, true); !problem.empty())
      throwErrno(EPERM, "the message folder " + dir + " " + problem);
    return dir;
  }
  std::string dir;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg != '\0' && isFolder(xdg)) {
    dir = std::string(xdg) + "/kerv-windows";
  } else {
    dir = temporaryFolder() + "/kerv-windows-" + std::to_string(::geteuid());
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Anyone may make the shared default first (another user squatting it): then a private one serves.
  if (std::string problem = problemWith(dir, false); !problem.empty()) return privateFolderInstead(dir, problem);
  return dir;
}

std::string runtimeDirNote() {
  std::string dir;
  try {
    dir = runtimeDir();
  } catch (const std::exception& e) {
    return e.what();
  }
  std::lock_guard lock(fallbackMutex());
  for (const auto& [unusable, f] : fallbacks())
    if (f.dir == dir) return f.note;
  return {};
}

FileLock::FileLock(const std::string& path, bool exclusive)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
  if (!fd_) throwErrno(errno, "cannot open " + path);
  while (::flock(fd_.get(), exclusive ? LOCK_EX : LOCK_SH) != 0) {
    if (errno != EINTR) throwErrno(errno, "cannot lock " + path);
  }
}

std::optional<std::string> readFileBytes(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::nullopt;
    throwErrno(errno, "cannot open " + path);
  }
  std::string bytes;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno, "cannot read " + path);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return bytes;
}

void replaceFileBytes(const std::string& path, std::string_view bytes) {
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  {
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) throwErrno(errno, "cannot create " + temp);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::unlink(temp.c_str());
        throwErrno(err, "cannot write " + temp);
      }
      done += static_cast<std::size_t>(n);
    }
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throwErrno(err, "cannot replace " + path);
  }
}

}  // namespace kerv::platform
