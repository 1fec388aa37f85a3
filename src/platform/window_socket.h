#pragma once
// The wire under the message windows: one Unix domain socket per window in
// the runtime folder, one connection per message.

#include "platform/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kerv::platform::detail {

/// One message on the wire. A post is answered with one byte once it is
/// queued; a send with the handler's 8-byte result. The connection closing
/// without an answer means the window is gone.
struct Frame {
  std::uint32_t magic = 0;
  std::uint32_t kind = 0;
  std::uint32_t msg = 0;
  std::uint32_t reserved = 0;
  std::int64_t wparam = 0;
  std::int64_t lparam = 0;
};
inline constexpr std::uint32_t kFrameMagic = 0x6B65726Du;  // "kerm"
inline constexpr std::uint32_t kFrameSend = 1;
inline constexpr std::uint32_t kFramePost = 2;

/// The frame a connection carried: nothing unless the bytes are exactly one
/// frame with the magic and a known kind (anyone may connect to a window).
std::optional<Frame> decodeFrame(const void* bytes, std::size_t size);

/// "<dir>/<handle>.sock" and "<dir>/<handle>.win" (the entry with pid and caption).
std::string socketFile(const std::string& dir, std::int64_t handle);
std::string entryFile(const std::string& dir, std::int64_t handle);

/// A non-blocking listening socket for the window; errno tells why not
/// (EADDRINUSE: the handle's socket file exists already).
UniqueFd listenOn(const std::string& dir, std::int64_t handle);

/// A connection to the window's socket; an empty result (errno set) when
/// nothing listens there. `nonblocking` keeps connect from waiting on a full
/// backlog (errno EAGAIN then, with the socket still returned empty).
UniqueFd connectTo(const std::string& dir, std::int64_t handle, bool nonblocking);

/// Writes all bytes (no SIGPIPE); false on any failure.
bool sendAll(int fd, const void* data, std::size_t size);

}  // namespace kerv::platform::detail
