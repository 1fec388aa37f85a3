#pragma once
// The lease of a running import: while the run lives, a thread of its own
// renews the beat of the run's session record in the CRM on its own connection,
// so that runs on other machines see the holder is there. A record that is no
// longer the run's (its lock taken over, or removed with `unlock --force`)
// means another run may start: the run must stop.

#include "host/databases/create_db.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kerv::host {

class LeaseKeeper {
 public:
  /// Renews every `interval` from now on, until destroyed.
  LeaseKeeper(std::string crmDatabase, DbLogin login, int sessionId, std::string station,
              std::chrono::seconds interval);
  ~LeaseKeeper();
  LeaseKeeper(const LeaseKeeper&) = delete;
  LeaseKeeper& operator=(const LeaseKeeper&) = delete;

  /// True once a renewal found the session record no longer this run's.
  bool lost() const { return lost_.load(); }
  /// Why the last renewal failed, when that is news since the last call; empty otherwise.
  std::string newProblem();

 private:
  void keep();
  std::unique_ptr<db::Attachment> connect() const;

  const std::string crmDatabase_;
  const DbLogin login_;
  const int sessionId_;
  const std::string station_;
  const std::chrono::seconds interval_;
  std::atomic<bool> lost_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::string problem_;
  bool problemNew_ = false;
  /// Opened by the constructor: the embedded engine hangs when one thread of a process
  /// attaches a database while another detaches the process's last attachment of it,
  /// so the keeper's own attachment is there before the run lets its other one go.
  std::unique_ptr<db::Attachment> crm_;
  std::thread thread_;
};

}  // namespace kerv::host
