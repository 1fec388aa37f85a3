#include "db/transaction.h"

#include "db/attachment.h"
#include "db/error.h"

#include <ibase.h>

#include <algorithm>
#include <atomic>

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
  if (!autoUndo) t.push_back(isc_tpb_no_auto_undo);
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
  if (outer_ && savepointSet_) {
    try {
      rollback();
    } catch (const std::exception&) {
      // The run's transaction goes the same way in the end.
    }
  }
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
  if (savepointSet_) {
    savepointSet_ = false;  // the run's transaction goes with the attachment
    ended(false);
  }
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

void Transaction::savepointStatement(const std::string& sql) {
  db_.handle()->execute(status_.get(), outer_->handle(), static_cast<unsigned>(sql.size()), sql.c_str(),
                        db_.dialect(), nullptr, nullptr, nullptr, nullptr);
  status_.check(sql);
}

void Transaction::start() {
  if (outer_) {
    if (savepointSet_) throw DbError("transaction is already active");
    savepointStatement("SAVEPOINT " + savepoint_);
    savepointSet_ = true;
    return;
  }
  if (tra_) throw DbError("transaction is already active");
  if (!db_.connected()) throw DbError("database " + db_.params().database + " is not connected");
  auto t = options_.tpb();
  Firebird::ITransaction* tra = db_.handle()->startTransaction(status_.get(), static_cast<unsigned>(t.size()), t.data());
  status_.check();
  tra_ = tra;
}

void Transaction::commit() {
  if (outer_) {
    if (!savepointSet_) throw DbError("transaction is not active");
    // What was done stays in the run; only the way back to here goes.
    savepointStatement("RELEASE SAVEPOINT " + savepoint_ + " ONLY");
    savepointSet_ = false;
    ended(true);
    return;
  }
  if (!tra_) throw DbError("transaction is not active");
  tra_->commit(status_.get());
  status_.check();  // a failed commit keeps the transaction active for the caller's rollback
  tra_ = nullptr;
  ended(true);
}

void Transaction::rollback() {
  if (outer_) {
    if (!savepointSet_) throw DbError("transaction is not active");
    // Ends our side whatever the server says, as a failed full rollback does.
    savepointSet_ = false;
    ended(false);
    savepointStatement("ROLLBACK TO SAVEPOINT " + savepoint_);
    savepointStatement("RELEASE SAVEPOINT " + savepoint_ + " ONLY");
    return;
  }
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
  if (outer_) {
    if (!savepointSet_) start();
    return outer_->handle();
  }
  if (!tra_) start();
  return tra_;
}

UncommittedRun::UncommittedRun(Attachment& db, std::vector<Transaction*> enlisted)
    : run_(db, [] {
        TransactionOptions o = TransactionOptions::importWait();
        o.autoUndo = false;
        return o;
      }()),
      enlisted_(std::move(enlisted)) {
  static std::atomic<unsigned> names{0};
  for (Transaction* t : enlisted_) {
    if (&t->attachment() != &db) throw DbError("a transaction of another attachment cannot join the run");
    if (t->active() || t->enlisted()) throw DbError("an active transaction cannot join the run");
  }
  for (Transaction* t : enlisted_) {
    t->outer_ = &run_;
    t->savepoint_ = "KERV_SP_" + std::to_string(++names);
  }
}

UncommittedRun::~UncommittedRun() { discard(); }

void UncommittedRun::discard() noexcept {
  if (discarded_) return;
  discarded_ = true;
  // The savepoints go with the run's transaction.
  for (Transaction* t : enlisted_) {
    const bool wasActive = t->savepointSet_;
    t->savepointSet_ = false;
    t->outer_ = nullptr;
    if (wasActive) t->ended(false);
  }
  run_.forget();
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
