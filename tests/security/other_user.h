#pragma once
// Acting as another local user in the tests: a child process that drops to an
// unprivileged uid and gid (nobody, 65534) and does one thing there, as a second
// user of the machine would. Only root can do that: such tests skip, with one
// line, when they run as anyone else.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace kerv::test {

inline constexpr uid_t kOtherUid = 65534;
inline constexpr gid_t kOtherGid = 65534;

inline bool canActAsOtherUser() { return ::geteuid() == 0; }

#define KERV_SKIP_UNLESS_ROOT()                                                                              \
  do {                                                                                                       \
    if (!::kerv::test::canActAsOtherUser()) GTEST_SKIP() << "needs root to act as another user (uid 65534)"; \
  } while (false)

/// Runs `act` in a child process as uid and gid 65534 and returns its result (its exit
/// code; -1 when the child could not change its user or died). `act` should keep to
/// plain system calls: the child is a fork of a process that may have threads.
inline int asOtherUser(const std::function<int()>& act) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherGid) != 0 || ::setuid(kOtherUid) != 0) ::_exit(255);
    ::_exit(act());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

/// A folder that every user may write to, without the sticky bit: the worst a shared
/// log folder can be.
inline void shareFolder(const std::string& folder) {
  ::mkdir(folder.c_str(), 0777);
  ::chmod(folder.c_str(), 0777);
}

}  // namespace kerv::test
