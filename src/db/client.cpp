/*
 * Gives process-wide access to the Firebird master and utility interfaces, created on first use,
 * along with a status wrapper that turns failures into DbError, a sorting of error codes, and an
 * optional refusal of shutdowns caused by signals. Status takes its status object from the master,
 * disposes of it at the end, and is reset by takeMessage for reuse.
 */
#include "db/client.h"

#include "db/error.h"

#include <ibase.h>
#include <iberror.h>

#include <atomic>
#include <string>

namespace kerv::db {

Firebird::IMaster* master() {
  // A function-local static, so the interface is fetched once, on the first call.
  static Firebird::IMaster* m = Firebird::fb_get_master_interface();
  return m;
}

Firebird::IUtil* util() {
  static Firebird::IUtil* u = master()->getUtilInterface();
  return u;
}

namespace {

std::atomic<bool> gRefuseSignalShutdown{false};

int confirmShutdown(const int reason, const int, void*) {
  // Not zero refuses the shutdown.
  return reason == fb_shutrsn_signal && gRefuseSignalShutdown.load() ? 1 : 0;
}

}  // namespace

void refuseShutdownOnSignals(bool on) {
  // The callback is registered once per process by this initialiser; later calls only set the flag
  // that confirmShutdown reads.
  static const bool registered = [] {
    ISC_STATUS_ARRAY status{};
    fb_shutdown_callback(status, confirmShutdown, fb_shut_confirmation, nullptr);
    return status[1] == 0;
  }();
  (void)registered;
  gRefuseSignalShutdown.store(on);
}

Status::Status() : status_(master()->getStatus()), wrapper_(status_) {}

Status::~Status() { status_->dispose(); }

std::string Status::takeMessage(long* code) {
  // Longer messages are cut to the 2048-byte buffer.
  char buf[2048];
  util()->formatStatus(buf, sizeof buf, &wrapper_);
  std::string text(buf);
  // Several lines of the client's message are joined by "\n"; drop a trailing one.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (code) {
    const ISC_STATUS* v = wrapper_.getErrors();
    *code = (v && v[0] == isc_arg_gds) ? static_cast<long>(v[1]) : 0;
  }
  // Clearing the wrapper lets the same Status be used for the next call.
  wrapper_.init();
  return text;
}

void Status::check(std::string_view sql) {
  if (!failed()) return;
  long code = 0;
  std::string text = takeMessage(&code);
  throw DbError(std::move(text), code, std::string(sql));
}

bool DbError::connectionLost() const noexcept {
  switch (code_) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_att_shutdown:
    case isc_shutdown:
      return true;
    default:
      return false;
  }
}

bool DbError::conflict() const noexcept {
  return code_ == isc_lock_conflict || code_ == isc_update_conflict || code_ == isc_deadlock;
}

}  // namespace kerv::db
