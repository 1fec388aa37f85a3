#pragma once
// Message windows: a positive handle and a caption that the processes of one
// user can find, and send or post messages to. A window handles its messages
// on the thread that owns its message loop, in the order they arrive.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kerv::platform {

using Handle = std::int64_t;  ///< a window; 0 is none
using MessageId = std::uint32_t;
using WParam = std::int64_t;
using LParam = std::int64_t;
using LResult = std::int64_t;

/// The first message number free for programs' own messages.
inline constexpr MessageId kWmUser = 1024;

/// Handles one message and returns its result (what a send returns).
using MessageHandler = std::function<LResult(MessageId msg, WParam wparam, LParam lparam)>;

class MessageLoop;
namespace detail {
struct WindowState;
}

/// Which other processes a window takes messages from. Only processes of this
/// user ever reach it (the kernel tells who connects); of those any
/// (kAnyProcess), none (kNoOtherProcess) or the one with a given pid. A
/// connection of any other process is closed unread: its send returns 0, its
/// post false. The window's own process is always taken.
inline constexpr long kAnyProcess = 0;
inline constexpr long kNoOtherProcess = -1;

/// What the windows this process opens from now on take (kAnyProcess until
/// set): a worker started by a host takes messages from that host only.
void setMessageSender(long pid);

/// A window without a face: it only receives messages. It exists from its
/// construction until close() or destruction; from then on it cannot be found
/// and messages to it return 0 (sends) or false (posts), including those queued
/// and not yet handled.
class Window {
 public:
  /// Throws std::system_error when the runtime folder or the socket cannot be made.
  /// `sender`: which other process it takes messages from (see kAnyProcess);
  /// the process's setting (setMessageSender) when not given.
  Window(MessageLoop& loop, std::string caption, MessageHandler handler, std::optional<long> sender = std::nullopt);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  Handle handle() const;
  std::string caption() const;
  void setCaption(std::string caption);
  bool isOpen() const;
  /// From now on the window takes messages from `pid` only (see kAnyProcess).
  void setSender(long pid);
  /// Any thread; closing the loop's main window ends its run().
  void close();

 private:
  friend class MessageLoop;
  std::shared_ptr<detail::WindowState> state_;
};

/// Delivers a message and waits until the window has handled it; returns the
/// handler's result, or 0 at once when the window does not exist, closes or its
/// process dies before answering. From the thread that owns the window's loop
/// the handler is called directly. While a loop's own thread waits here, it
/// goes on handling messages sent (not posted) to its windows, so two windows
/// that send to each other from their handlers do not deadlock.
LResult sendMessage(Handle window, MessageId msg, WParam wparam, LParam lparam);

/// Queues a message without waiting for it to be handled; true once it is in
/// the window's queue.
bool postMessage(Handle window, MessageId msg, WParam wparam, LParam lparam);

/// Posts a message without waiting even for the window's process to take it:
/// a thread of this process delivers such posts one after another, in the
/// order they were made, and sendMessage and postMessage deliver to another
/// process only after the posts queued before them, so a peer gets this
/// process's messages in the order they were made. Whether the peer took it
/// is not known: for messages whose outcome nobody needs, such as progress. A
/// window of this process gets it as from postMessage.
void postMessageQueued(Handle window, MessageId msg, WParam wparam, LParam lparam);

/// A live window whose caption equals `caption` byte for byte (the newest when
/// several do); 0 when none. Entries left by dead processes are removed.
Handle findWindow(std::string_view caption);

/// True while the window exists and its process listens.
bool isWindow(Handle window);

/// Closes a window of this process; false when it is not one (or closed already).
bool closeWindow(Handle window);

}  // namespace kerv::platform
