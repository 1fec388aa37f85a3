#pragma once
// Request numbers of the host protocol: what a host sends to the worker's main
// window. Shared by the worker and the host program.

#include "platform/window.h"

namespace kerv::shell {

enum : platform::MessageId {
  WM_INIPLIK = platform::kWmUser + 1,       ///< atom with an ini text; answers 6666
  WM_INI = platform::kWmUser + 2,           ///< WParam session id, LParam configuration id
  WM_START = platform::kWmUser + 3,         ///< LParam the host window; answers the lock id or -1
  WM_TERMINATE = platform::kWmUser + 4,     ///< asks the running import to stop
  WM_TERMINATED = platform::kWmUser + 5,    ///< the host has seen the end of the run
  WM_CLOSE_WORKER = platform::kWmUser + 6,  ///< releases the configuration and closes the worker
  WM_LPODDZIALU = platform::kWmUser + 12,   ///< WParam 1: branch flag on; answers 6666
};

}  // namespace kerv::shell
