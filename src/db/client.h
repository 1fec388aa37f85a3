#pragma once
// Access to the Firebird client library: the master interface and a status
// object that turns a failed call into a DbError.

#include <firebird/Interface.h>

#include <string>
#include <string_view>

namespace kerv::db {

Firebird::IMaster* master();
Firebird::IUtil* util();

/// One status vector for one owner; owners are used by one thread at a time.
/// `check` throws DbError when the last call failed.
class Status {
 public:
  Status();
  ~Status();
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;

  Firebird::CheckStatusWrapper* operator&() { return &wrapper_; }
  Firebird::CheckStatusWrapper* get() { return &wrapper_; }

  bool failed() const { return (wrapper_.getState() & Firebird::IStatus::STATE_ERRORS) != 0; }
  /// Throws a DbError carrying the client's message when the last call failed.
  void check(std::string_view sql = {});
  /// The client's formatted message of the last failure, and resets the status.
  std::string takeMessage(long* code = nullptr);

 private:
  Firebird::IStatus* status_;
  Firebird::CheckStatusWrapper wrapper_;
};

/// While on, the client library does not shut itself down when the process gets
/// SIGINT or SIGTERM (its own handler would otherwise end every connection of the
/// process at once): a program that stops its work on those signals by itself
/// turns it on for that time, so that it can still close what it was doing.
void refuseShutdownOnSignals(bool on);

/// Firebird's SQL data types, without the nullable bit.
inline unsigned baseType(unsigned type) { return type & ~1u; }

}  // namespace kerv::db
