#include "platform/safe_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kerv::platform {

namespace {

[[noreturn]] void throwErrno(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool handsGroupDown(const std::string& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISGID) != 0;
}

/// Refuses what an opened (or looked-up) file must not be.
void check(const std::string& path, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) throw UnsafeFileError(path, UnsafeFileError::Reason::SymbolicLink);
  if (!S_ISREG(st.st_mode)) throw UnsafeFileError(path, UnsafeFileError::Reason::NotRegular);
  if (st.st_uid != ::geteuid()) throw UnsafeFileError(path, UnsafeFileError::Reason::OtherOwner, st.st_uid);
  if (st.st_nlink > 1) throw UnsafeFileError(path, UnsafeFileError::Reason::HardLinks);
}

}  // namespace

UnsafeFileError::UnsafeFileError(std::string path, Reason reason, uid_t owner)
    : std::runtime_error(path + " " + reasonText(reason, owner) + "; it is not written through"),
      path_(std::move(path)),
      reason_(reason),
      owner_(owner) {}

std::string reasonText(UnsafeFileError::Reason reason, uid_t owner) {
  switch (reason) {
    case UnsafeFileError::Reason::SymbolicLink: return "is a symbolic link";
    case UnsafeFileError::Reason::NotRegular: return "is not a regular file";
    case UnsafeFileError::Reason::OtherOwner: return "belongs to another user (uid " + std::to_string(owner) + ")";
    case UnsafeFileError::Reason::HardLinks: return "has other hard links";
    case UnsafeFileError::Reason::Exists: return "exists already";
  }
  return "cannot be used";
}

mode_t privateFileMode(const std::string& path) { return handsGroupDown(folderOf(path)) ? 0640 : 0600; }

UniqueFd openOwnFile(const std::string& path, OpenFor how) {
  const mode_t mode = privateFileMode(path);
  const int access = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (how == OpenFor::Append ? O_APPEND : 0);
  // A file that goes or comes between the two attempts is looked at again, a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    UniqueFd fd(::open(path.c_str(), access | O_CREAT | O_EXCL, mode));
    if (fd) {
      // The umask may have taken bits the group should have.
      ::fchmod(fd.get(), mode);
      return fd;
    }
    if (errno != EEXIST) throwErrno(errno, "cannot create " + path);
    if (how == OpenFor::CreateNew) throw UnsafeFileError(path, UnsafeFileError::Reason::Exists);

    // Looked at before it is opened, so that a pipe or a device is never opened at all.
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0) {
      if (errno == ENOENT) continue;
      throwErrno(errno, "cannot inspect " + path);
    }
    check(path, before);
    fd.reset(::open(path.c_str(), access | O_NONBLOCK));
    if (!fd) {
      if (errno == ENOENT) continue;
      if (errno == ELOOP) throw UnsafeFileError(path, UnsafeFileError::Reason::SymbolicLink);
      throwErrno(errno, "cannot open " + path);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throwErrno(errno, "cannot inspect " + path);
    if (st.st_dev != before.st_dev || st.st_ino != before.st_ino) continue;  // replaced meanwhile
    check(path, st);
    if ((st.st_mode & 07777) != mode) ::fchmod(fd.get(), mode);
    if (how == OpenFor::Replace && ::ftruncate(fd.get(), 0) != 0) throwErrno(errno, "cannot empty " + path);
    if (const int flags = ::fcntl(fd.get(), F_GETFL); flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
  }
  throwErrno(EAGAIN, "cannot open " + path + ": it keeps being replaced");
}

void writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno, "cannot write " + path);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool removeOwnFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return ::unlink(path.c_str()) == 0;
}

std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes, bool followLinks) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW)));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > maxBytes)
    return std::nullopt;
  std::string bytes;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return bytes;
    bytes.append(buf, static_cast<std::size_t>(n));
    if (bytes.size() > maxBytes) return std::nullopt;  // grew while being read
  }
}

void makePrivateFolders(const std::string& path) {
  if (path.empty()) return;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throwErrno(ENOTDIR, "cannot create the folder " + path);
    return;
  }
  const std::string parent = folderOf(path);
  if (parent != path) makePrivateFolders(parent);
  const bool group = handsGroupDown(parent);
  if (::mkdir(path.c_str(), 0700) != 0) {
    if (errno == EEXIST) return;
    throwErrno(errno, "cannot create the folder " + path);
  }
  // The set-group-id bit and the group come from the parent; the group may read.
  if (group) ::chmod(path.c_str(), 02750);
}

}  // namespace kerv::platform
