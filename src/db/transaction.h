#pragma once
// A transaction bound to one attachment, with a fixed parameter set. It starts
// explicitly or implicitly (on the first statement executed in it) and stays
// active until it is committed or rolled back.

#include "db/client.h"

#include <functional>
#include <vector>

namespace kerv::db {

class Attachment;

struct TransactionOptions {
  enum class Isolation { ReadCommitted, Snapshot };
  Isolation isolation = Isolation::ReadCommitted;
  bool recVersion = true;  ///< read committed: see the newest committed version
  bool readOnly = false;
  bool wait = false;       ///< wait for a conflicting transaction instead of failing at once
  int lockTimeout = 0;     ///< seconds, with wait; 0 = wait forever

  /// read_committed, rec_version, read-write, nowait: the set every import transaction uses.
  static TransactionOptions importDefault() { return {}; }
  /// The same set, waiting on conflicts.
  static TransactionOptions importWait() {
    TransactionOptions o;
    o.wait = true;
    return o;
  }
  /// The client's own default: snapshot, wait, read-write.
  static TransactionOptions clientDefault() {
    TransactionOptions o;
    o.isolation = Isolation::Snapshot;
    o.wait = true;
    return o;
  }

  std::vector<unsigned char> tpb() const;
};

class Transaction {
 public:
  explicit Transaction(Attachment& db, TransactionOptions options = TransactionOptions::importDefault());
  ~Transaction();  // rolls back what was not committed; never throws
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  Attachment& attachment() const { return db_; }
  const TransactionOptions& options() const { return options_; }
  /// Takes effect at the next start.
  void setOptions(const TransactionOptions& options) { options_ = options; }

  bool active() const { return tra_ != nullptr; }
  void start();     ///< fails when already active
  void commit();    ///< full commit; fails when not active. A failed commit leaves it active.
  void rollback();  ///< fails when not active
  /// The client handle, starting the transaction first when it is not active.
  Firebird::ITransaction* handle();

  /// Told after every end of the transaction: true after a commit, false after a
  /// rollback (also one the attachment forced). One listener at a time, named by
  /// its owner, so that only the owner that set it removes it.
  void setEndListener(const void* owner, std::function<void(bool committed)> listener);
  void clearEndListener(const void* owner);

 private:
  friend class Attachment;
  void forget() noexcept;  // the attachment went away under us
  void ended(bool committed) noexcept;

  Attachment& db_;
  TransactionOptions options_;
  Firebird::ITransaction* tra_ = nullptr;
  Status status_;
  const void* listenerOwner_ = nullptr;
  std::function<void(bool)> listener_;
};

/// Starts the transaction unless it is active; true when it started it.
/// The label names the calling operation and has no effect.
bool StartTransakcji(Transaction& t, const char* label = nullptr);
/// Commits the transaction if it is active; true when it committed.
bool CommitTransakcji(Transaction& t, const char* label = nullptr);
/// Rolls the transaction back if it is active; true when it rolled back.
bool RollbackTransakcji(Transaction& t, const char* label = nullptr);

}  // namespace kerv::db
