#include "db/transaction.h"

#include "db/attachment.h"
#include "db/error.h"

#include <ibase.h>

#include <algorithm>

namespace kerv::db {

std::vector<unsigned char> TransactionOptions::tpb() const {
  std::vector<unsigned char> t{isc_tpb_version3};
  t.push_back(readOnly ? isc_tpb_read : isc_tpb_write);
  if (isolation == Isolation::ReadCommitted) {
    t.push_back(isc_tpb_read_committed);
    t.push_back(recVersion ? isc_tpb_rec_version : isc_tpb_no_rec_version);
  } else {
    t.push_back(isc_tpb_concurrency);
  }
  t.push_back(wait ? isc_tpb_wait : isc_tpb_nowait);
  if (wait && lockTimeout > 0) {
    t.push_back(isc_tpb_lock_timeout);
    t.push_back(4);
    for (int i = 0; i < 4; ++i) t.push_back(static_cast<unsigned char>((lockTimeout >> (8 * i)) & 0xFF));
  }
  return t;
}

Transaction::Transaction(Attachment& db, TransactionOptions options) : db_(db), options_(options) {
  db_.transactions_.push_back(this);
}

Transaction::~Transaction() {
  if (tra_) {
    tra_->rollback(status_.get());
    if (status_.failed()) {
      status_.takeMessage();
      tra_->release();
    }
    tra_ = nullptr;
    ended(false);
  }
  auto& v = db_.transactions_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void Transaction::forget() noexcept {
  if (!tra_) return;
  tra_->rollback(status_.get());
  if (status_.failed()) {
    status_.takeMessage();
    tra_->release();
  }
  tra_ = nullptr;
  ended(false);
}

void Transaction::setEndListener(const void* owner, std::function<void(bool)> listener) {
  listenerOwner_ = owner;
  listener_ = std::move(listener);
}

void Transaction::clearEndListener(const void* owner) {
  if (listenerOwner_ != owner) return;
  listenerOwner_ = nullptr;
  listener_ = nullptr;
}

void Transaction::ended(bool committed) noexcept {
  if (!listener_) return;
  try {
    listener_(committed);
  } catch (...) {
    // A listener's trouble is not the transaction's.
  }
}

void Transaction::start() {
  if (tra_) throw DbError("transaction is already active");
  if (!db_.connected()) throw DbError("database " + db_.params().database + " is not connected");
  auto t = options_.tpb();
  Firebird::ITransaction* tra = db_.handle()->startTransaction(status_.get(), static_cast<unsigned>(t.size()), t.data());
  status_.check();
  tra_ = tra;
}

void Transaction::commit() {
  if (!tra_) throw DbError("transaction is not active");
  tra_->commit(status_.get());
  status_.check();  // a failed commit keeps the transaction active for the caller's rollback
  tra_ = nullptr;
  ended(true);
}

void Transaction::rollback() {
  if (!tra_) throw DbError("transaction is not active");
  tra_->rollback(status_.get());
  if (status_.failed()) {
    long code = 0;
    std::string msg = status_.takeMessage(&code);
    // A rollback that the server cannot carry out (lost connection) still ends our side.
    tra_->release();
    tra_ = nullptr;
    ended(false);
    throw DbError(std::move(msg), code);
  }
  tra_ = nullptr;
  ended(false);
}

Firebird::ITransaction* Transaction::handle() {
  if (!tra_) start();
  return tra_;
}

bool StartTransakcji(Transaction& t, const char*) {
  if (t.active()) return false;
  t.start();
  return true;
}

bool CommitTransakcji(Transaction& t, const char*) {
  if (!t.active()) return false;
  t.commit();
  return true;
}

bool RollbackTransakcji(Transaction& t, const char*) {
  if (!t.active()) return false;
  t.rollback();
  return true;
}

}  // namespace kerv::db
