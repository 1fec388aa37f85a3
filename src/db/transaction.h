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
  /// Keep an undo log of the whole transaction, so that a rollback removes its
  /// record versions at once. Without it the undo logs are only the savepoints'
  /// and a rollback marks the transaction dead, leaving its versions to the
  /// garbage collector: a long transaction that is rolled back in the end needs
  /// no memory for its whole undo log and ends at once.
  bool autoUndo = true;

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

/// A transaction that starts, commits and rolls back on its own, or, enlisted in
/// an UncommittedRun, works inside that run's one transaction: a start then
/// sets a savepoint, a commit releases it (what was done stays in the run), a
/// rollback returns to it. Statements see the run's own work either way.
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

  bool active() const { return outer_ ? savepointSet_ : tra_ != nullptr; }
  void start();     ///< fails when already active
  void commit();    ///< full commit; fails when not active. A failed commit leaves it active.
  void rollback();  ///< fails when not active
  /// The client handle, starting the transaction first when it is not active.
  Firebird::ITransaction* handle();
  /// Enlisted in an UncommittedRun: the run's transaction it works inside.
  bool enlisted() const { return outer_ != nullptr; }

  /// Told after every end of the transaction: true after a commit, false after a
  /// rollback (also one the attachment forced). One listener at a time, named by
  /// its owner, so that only the owner that set it removes it.
  void setEndListener(const void* owner, std::function<void(bool committed)> listener);
  void clearEndListener(const void* owner);

 private:
  friend class Attachment;
  friend class UncommittedRun;
  void forget() noexcept;  // the attachment went away under us
  void savepointStatement(const std::string& sql);
  void ended(bool committed) noexcept;

  Attachment& db_;
  TransactionOptions options_;
  Firebird::ITransaction* tra_ = nullptr;
  Status status_;
  const void* listenerOwner_ = nullptr;
  std::function<void(bool)> listener_;
  Transaction* outer_ = nullptr;  ///< the run's transaction while enlisted
  std::string savepoint_;         ///< this transaction's savepoint in it
  bool savepointSet_ = false;
};

/// A run that keeps nothing in the database: one transaction of the attachment
/// that is never committed, inside which the enlisted transactions work on
/// savepoints (a commit point of theirs becomes a released savepoint, so that a
/// later rollback still returns only to the last commit point). Everything is
/// rolled back by discard(), by the destructor, by a disconnect, and by the
/// engine when the process or its connection dies. Generators are outside every
/// transaction: the values the run takes from them stay taken.
///
/// Savepoints nest: a rollback of one enlisted transaction also undoes what
/// another one did after its start. Enlisted transactions that write are
/// therefore used one after another, as the run's own are.
class UncommittedRun {
 public:
  /// Enlists the transactions of `db`, none of which may be active. The run's
  /// transaction reads committed data, waits on conflicts as the import's write
  /// transaction does, and keeps no undo log of its own.
  UncommittedRun(Attachment& db, std::vector<Transaction*> enlisted);
  ~UncommittedRun();  // discards; never throws
  UncommittedRun(const UncommittedRun&) = delete;
  UncommittedRun& operator=(const UncommittedRun&) = delete;

  /// Rolls back everything done in the run and releases the enlisted
  /// transactions (they work on their own again). Never throws.
  void discard() noexcept;
  bool discarded() const { return discarded_; }

 private:
  Transaction run_;
  std::vector<Transaction*> enlisted_;
  bool discarded_ = false;
};

/// Starts the transaction unless it is active; true when it started it.
/// The label names the calling operation and has no effect.
bool StartTransakcji(Transaction& t, const char* label = nullptr);
/// Commits the transaction if it is active; true when it committed.
bool CommitTransakcji(Transaction& t, const char* label = nullptr);
/// Rolls the transaction back if it is active; true when it rolled back.
bool RollbackTransakcji(Transaction& t, const char* label = nullptr);

}  // namespace kerv::db
