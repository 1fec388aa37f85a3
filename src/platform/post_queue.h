#pragma once
// Posts handed to a thread of the process that delivers them to windows of
// other processes, so that whoever posts does not wait for each peer to take
// each one. The window functions' side of it.

#include "platform/window.h"

namespace kerv::platform::detail {

/// A post waits only for the peer's listener to queue it; a peer that does not
/// even do that within this time is taken as gone.
inline constexpr int kPostTimeoutMs = 5000;

/// Delivers a post to a window of another process and waits up to `timeoutMs`
/// for its listener to take it; false when it did not (no such window, refused,
/// timed out).
bool deliverPost(Handle window, MessageId msg, WParam wparam, LParam lparam, int timeoutMs);

/// Queues a post for the delivering thread (started on the first one); waits
/// while many are queued already.
void queuePost(Handle window, MessageId msg, WParam wparam, LParam lparam);

/// Returns once every post queued before the call has been delivered or given
/// up on: the window functions call it before they deliver anything to another
/// process themselves.
void deliverQueuedPosts();

}  // namespace kerv::platform::detail
