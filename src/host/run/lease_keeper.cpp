#include "host/run/lease_keeper.h"

#include "host/run/host_session.h"

namespace kerv::host {

LeaseKeeper::LeaseKeeper(std::string crmDatabase, DbLogin login, int sessionId, std::string station,
                         std::chrono::seconds interval)
    : crmDatabase_(std::move(crmDatabase)),
      login_(std::move(login)),
      sessionId_(sessionId),
      station_(std::move(station)),
      interval_(interval),
      crm_(connect()),
      thread_([this] { keep(); }) {}

std::unique_ptr<db::Attachment> LeaseKeeper::connect() const {
  try {
    return openDatabase(crmDatabase_, 1, login_);
  } catch (const std::exception&) {
    return nullptr;  // the first renewal tries again, and says why it cannot
  }
}

LeaseKeeper::~LeaseKeeper() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

std::string LeaseKeeper::newProblem() {
  std::lock_guard lock(mu_);
  if (!problemNew_) return {};
  problemNew_ = false;
  return problem_;
}

void LeaseKeeper::keep() {
  std::unique_ptr<db::Attachment>& crm = crm_;
  std::unique_lock lock(mu_);
  for (;;) {
    if (cv_.wait_for(lock, interval_, [this] { return stop_; })) {
      crm.reset();  // detached by the thread that used it
      return;
    }
    lock.unlock();
    std::string problem;
    bool ours = true;
    try {
      if (!crm) crm = openDatabase(crmDatabase_, 1, login_);
      ours = renewLease(*crm, sessionId_, station_);
    } catch (const std::exception& e) {
      problem = e.what();
      crm.reset();  // a broken connection is made again at the next renewal
    }
    lock.lock();
    // Said once per kind of failure, not every few seconds.
    if (problem != problem_) problemNew_ = !problem.empty();
    problem_ = problem;
    if (!ours) {
      lost_ = true;
      return;
    }
  }
}

}  // namespace kerv::host
