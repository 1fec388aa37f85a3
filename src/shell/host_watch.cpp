#include "shell/host_watch.h"

#include "shell/host_requests.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace kerv::shell {

namespace {

sigset_t endSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

/// The descriptor named by the lifeline variable, when it is the read end of a pipe.
platform::UniqueFd takeLifeline(std::string& problem) {
  const char* value = std::getenv(kHostLifelineVariable);
  if (!value) return {};
  const std::string text = value;
  ::unsetenv(kHostLifelineVariable);
  char* end = nullptr;
  errno = 0;
  const long fd = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || fd < 3 || fd > 65535) {
    problem = std::string(kHostLifelineVariable) + "=" + text + " does not name a descriptor";
    return {};
  }
  struct stat st {};
  const int flags = ::fcntl(static_cast<int>(fd), F_GETFL);
  if (flags < 0 || ::fstat(static_cast<int>(fd), &st) != 0 || !S_ISFIFO(st.st_mode) ||
      (flags & O_ACCMODE) != O_RDONLY) {
    problem = std::string(kHostLifelineVariable) + "=" + text + " is not the read end of a pipe";
    return {};
  }
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  ::fcntl(static_cast<int>(fd), F_SETFL, flags | O_NONBLOCK);
  return platform::UniqueFd(static_cast<int>(fd));
}

}  // namespace

HostWatch::HostWatch() {
  const sigset_t set = endSignals();
  if (int e = ::pthread_sigmask(SIG_BLOCK, &set, nullptr); e != 0)
    throw std::system_error(e, std::generic_category(), "pthread_sigmask");
  signals_ = platform::UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!signals_) throw std::system_error(errno, std::generic_category(), "signalfd");
  wake_ = platform::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_) throw std::system_error(errno, std::generic_category(), "eventfd");
  lifeline_ = takeLifeline(problem_);
}

HostWatch::~HostWatch() { stop(); }

void HostWatch::stop() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
}

void HostWatch::start(std::function<void(int)> onEnd) {
  onEnd_ = std::move(onEnd);
  thread_ = std::thread([this] { watch(); });
}

void HostWatch::watch() {
  bool hostGone = false;
  for (;;) {
    pollfd fds[3] = {{wake_.get(), POLLIN, 0}, {signals_.get(), POLLIN, 0}, {-1, POLLIN, 0}};
    if (lifeline_ && !hostGone) fds[2].fd = lifeline_.get();
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    if (fds[1].revents != 0) {
      signalfd_siginfo info {};
      while (::read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        onEnd_(static_cast<int>(info.ssi_signo));
    }
    if (fds[2].revents != 0) {
      // The host never writes: anything but a hang-up is a host of another kind; ignore its bytes.
      char buf[64];
      ssize_t n;
      while ((n = ::read(lifeline_.get(), buf, sizeof buf)) > 0) {
      }
      if (n == 0 || (fds[2].revents & (POLLHUP | POLLERR)) != 0) {
        hostGone = true;
        onEnd_(SIGHUP);
      }
    }
  }
}

}  // namespace kerv::shell
