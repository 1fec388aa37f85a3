#include "platform/window_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace kerv::platform::detail {

namespace {

// A socket path longer than sun_path (a deep KERV_WINDOWS_DIR) is reached
// through /proc/self/fd/<folder fd>, which the kernel resolves like the folder.
struct Address {
  sockaddr_un addr{};
  socklen_t length = 0;
  UniqueFd folder;

  bool set(const std::string& dir, const std::string& name) {
    std::string path = dir + "/" + name;
    if (path.size() >= sizeof addr.sun_path) {
      folder.reset(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!folder) return false;
      path = "/proc/self/fd/" + std::to_string(folder.get()) + "/" + name;
      if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return false;
      }
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
  }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr); }
};

std::string socketName(std::int64_t handle) { return std::to_string(handle) + ".sock"; }

}  // namespace

std::optional<Frame> decodeFrame(const void* bytes, std::size_t size) {
  Frame frame;
  if (size != sizeof frame) return std::nullopt;
  std::memcpy(&frame, bytes, sizeof frame);
  if (frame.magic != kFrameMagic || (frame.kind != kFrameSend && frame.kind != kFramePost)) return std::nullopt;
  return frame;
}

std::string socketFile(const std::string& dir, std::int64_t handle) { return dir + "/" + socketName(handle); }

std::string entryFile(const std::string& dir, std::int64_t handle) {
  return dir + "/" + std::to_string(handle) + ".win";
}

UniqueFd listenOn(const std::string& dir, std::int64_t handle) {
  Address a;
  if (!a.set(dir, socketName(handle))) return {};
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  if (::bind(fd.get(), a.get(), a.length) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
    const int err = errno;
    fd.reset();
    errno = err;
  }
  return fd;
}

UniqueFd connectTo(const std::string& dir, std::int64_t handle, bool nonblocking) {
  Address a;
  if (!a.set(dir, socketName(handle))) return {};
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0));
  if (!fd) return {};
  while (::connect(fd.get(), a.get(), a.length) != 0) {
    if (errno == EINTR) continue;
    if (errno == EISCONN) break;  // an interrupted connect that went through
    const int err = errno;
    fd.reset();
    errno = err;
    break;
  }
  return fd;
}

bool sendAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kerv::platform::detail
