#include "db/transaction.h"

#include "db/error.h"
#include "db/query.h"
#include "db/script.h"
#include "db/stored_proc.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace kerv::db {
namespace {

class TransactionOps : public ::testing::Test {
 protected:
  void SetUp() override {
    db = test::createDatabase(dir.file("t.fdb"), 1);
    runScript(*db,
              "create table T (A integer);\n"
              "set term ^ ;\n"
              "create procedure ADD_ROW (AVAL integer) returns (OCOUNT integer) as\n"
              "begin insert into T values (:AVAL); select count(*) from T into :OCOUNT; end^\n"
              "set term ; ^\n");
  }

  int count() {
    Attachment other(db->params());
    other.connect();
    Transaction tr(other);
    Query q(other, tr, "select count(*) from T");
    q.open();
    return q.fieldAt(0).asInt();
  }

  test::TempDir dir;
  std::unique_ptr<Attachment> db;
};

TEST_F(TransactionOps, StartOnActiveReturnsFalseAndKeepsChanges) {
  Transaction tr(*db);
  EXPECT_TRUE(StartTransakcji(tr, "first"));
  Query ins(*db, tr, "insert into T values (1)");
  ins.execute();
  EXPECT_FALSE(StartTransakcji(tr, "second"));
  EXPECT_TRUE(tr.active());
  EXPECT_TRUE(CommitTransakcji(tr));
  EXPECT_EQ(count(), 1);
}

TEST_F(TransactionOps, CommitAndRollbackOnInactiveReturnFalse) {
  Transaction tr(*db);
  EXPECT_FALSE(CommitTransakcji(tr));
  EXPECT_FALSE(RollbackTransakcji(tr));
  EXPECT_FALSE(tr.active());
}

TEST_F(TransactionOps, RollbackDiscards) {
  Transaction tr(*db);
  Query ins(*db, tr, "insert into T values (1)");
  ins.execute();
  EXPECT_TRUE(RollbackTransakcji(tr));
  EXPECT_FALSE(tr.active());
  EXPECT_EQ(count(), 0);
}

TEST_F(TransactionOps, ProcedureCallStartsTransactionImplicitly) {
  Transaction tr(*db);
  StoredProc sp(*db, tr, "ADD_ROW");
  sp.prepare();
  EXPECT_FALSE(tr.active()) << "preparing must not start the caller's transaction";
  sp.input(0).setInt(7);
  sp.execute();
  EXPECT_TRUE(tr.active());
  EXPECT_EQ(sp.output("OCOUNT").asInt(), 1);
  EXPECT_FALSE(StartTransakcji(tr));
  EXPECT_EQ(count(), 0) << "not visible to others before the commit";
  EXPECT_TRUE(CommitTransakcji(tr));
  EXPECT_EQ(count(), 1);
}

TEST_F(TransactionOps, CommitOnOneAttachmentDoesNotDisturbRowsReadOnAnother) {
  {
    Transaction tr(*db);
    Query ins(*db, tr, "insert into T values (:A)");
    for (int i = 0; i < 5; ++i) {
      ins.param("A").setInt(i);
      ins.execute();
    }
    tr.commit();
  }
  Attachment source(db->params());
  source.connect();
  Transaction srcTr(source);
  Query rows(source, srcTr, "select A from T order by A");
  rows.open();
  Transaction write(*db);
  Query ins(*db, write, "insert into T values (100)");
  int seen = 0;
  for (; !rows.eof(); rows.next()) {
    EXPECT_EQ(rows.field("A").asInt(), seen++);
    ins.execute();
    EXPECT_TRUE(CommitTransakcji(write));
  }
  EXPECT_EQ(seen, 5);
  EXPECT_TRUE(srcTr.active()) << "the source transaction is not ended by the CRM commits";
}

TEST_F(TransactionOps, LockConflictFailsAtOnceWithNowaitAndTheErrorReachesTheCaller) {
  Transaction a(*db), b(*db);
  Query insA(*db, a, "insert into T values (1)");
  insA.execute();
  a.commit();
  Query updA(*db, a, "update T set A = 2");
  Query updB(*db, b, "update T set A = 3");
  updA.execute();
  try {
    updB.execute();
    FAIL() << "expected a lock conflict";
  } catch (const DbError& e) {
    EXPECT_NE(e.code(), 0);
    EXPECT_NE(std::string(e.what()).find("conflict"), std::string::npos) << e.what();
    EXPECT_EQ(e.sql(), "update T set A = 3");
  }
  EXPECT_TRUE(b.active()) << "a failed statement leaves the transaction to the caller";
  EXPECT_TRUE(RollbackTransakcji(b));
  EXPECT_TRUE(CommitTransakcji(a));
}

// A run that keeps nothing: the enlisted transactions' commit points are
// savepoints of one transaction that is rolled back in the end.
TEST_F(TransactionOps, AnUncommittedRunKeepsCommitPointsInsideAndNothingAfterIt) {
  Transaction write(*db), read(*db);
  Query ins(*db, write, "insert into T values (:A)");
  Query seen(*db, read, "select count(*) from T");
  auto rowsSeen = [&] {
    seen.open();
    const int n = seen.fieldAt(0).asInt();
    CommitTransakcji(read);
    return n;
  };
  {
    UncommittedRun run(*db, {&write, &read});
    EXPECT_TRUE(write.enlisted());
    EXPECT_FALSE(write.active());
    ins.param("A").setInt(1);
    ins.execute();  // starts it implicitly, as on its own
    EXPECT_TRUE(write.active());
    EXPECT_TRUE(CommitTransakcji(write));
    EXPECT_FALSE(write.active());
    EXPECT_TRUE(StartTransakcji(write));
    ins.param("A").setInt(2);
    ins.execute();
    EXPECT_EQ(rowsSeen(), 2) << "another enlisted transaction sees the run's work, committed or not";
    EXPECT_TRUE(RollbackTransakcji(write));
    EXPECT_EQ(rowsSeen(), 1) << "a rollback returns to the last commit point";
    EXPECT_EQ(count(), 0) << "nothing reaches another attachment";

    // A failed statement leaves the run as it leaves a transaction of its own.
    Query bad(*db, write, "insert into T values ('not a number')");
    EXPECT_THROW(bad.execute(), DbError);
    EXPECT_TRUE(write.active());
    ins.param("A").setInt(3);
    ins.execute();
    EXPECT_TRUE(CommitTransakcji(write));
    EXPECT_EQ(rowsSeen(), 2);
    run.discard();
    EXPECT_FALSE(write.enlisted());
  }
  EXPECT_EQ(count(), 0);
  // On their own again: a commit is a commit.
  ins.param("A").setInt(4);
  ins.execute();
  EXPECT_TRUE(CommitTransakcji(write));
  EXPECT_EQ(count(), 1);
}

TEST_F(TransactionOps, AnUncommittedRunEndsWithItsAttachmentAndTakesNoActiveTransaction) {
  Transaction write(*db);
  Query ins(*db, write, "insert into T values (1)");
  ins.execute();
  EXPECT_THROW(UncommittedRun(*db, {&write}), DbError) << "its work could not be rolled back with the run";
  write.rollback();
  UncommittedRun run(*db, {&write});
  ins.execute();
  EXPECT_TRUE(CommitTransakcji(write));
  db->disconnect();  // as a lost connection or a dead process: the engine rolls the run back
  EXPECT_FALSE(write.active());
  db->connect();
  EXPECT_EQ(count(), 0);
}

}  // namespace
}  // namespace kerv::db
