#include "db/query.h"

#include "db/error.h"
#include "db/script.h"
#include "db/transaction.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace kerv::db {
namespace {

class QueryTest : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    db = test::createDatabase(dir.file("q.fdb"), GetParam());
    runScript(*db,
              "create table T (ID integer not null, NAME varchar(40), CODE char(6), AMOUNT numeric(15,2),\n"
              "  QTY double precision, WHEN_AT timestamp, NOTE blob sub_type 1, PIC blob sub_type 0);\n"
              "create generator G_T;\n");
    tr = std::make_unique<Transaction>(*db);
  }

  test::TempDir dir;
  std::unique_ptr<Attachment> db;
  std::unique_ptr<Transaction> tr;
};

TEST_P(QueryTest, NamedParameterUsedTwiceBindsEveryOccurrence) {
  Query ins(*db, *tr, "insert into T (ID, NAME) values (:ID, 'x')");
  for (int i = 1; i <= 3; ++i) {
    ins.param("id").setInt(i);
    ins.execute();
  }
  Query q(*db, *tr, "select count(*) as N from T where ID >= :LIM and ID < :LIM + 2 and NAME = 'x'");
  q.param("LIM").setInt(2);
  q.open();
  EXPECT_EQ(q.field("n").asInt(), 2);
  EXPECT_THROW(q.param("NOPE"), DbError);
}

TEST_P(QueryTest, NullReadsAsZeroEmptyTextAndZeroDate) {
  Query ins(*db, *tr, "insert into T (ID) values (1)");
  ins.execute();
  Query q(*db, *tr, "select * from T");
  q.open();
  ASSERT_EQ(q.rowCount(), 1u);
  EXPECT_TRUE(q.field("NAME").isNull());
  EXPECT_EQ(q.field("NAME").asText(), "");
  EXPECT_EQ(q.field("AMOUNT").asDouble(), 0.0);
  EXPECT_EQ(q.field("AMOUNT").asInt(), 0);
  EXPECT_EQ(q.field("WHEN_AT").asDateTime(), DateTime());
  EXPECT_EQ(q.field("NOTE").asBlob(), "");
  EXPECT_FALSE(q.field("ID").isNull());
}

TEST_P(QueryTest, ValuesRoundTrip) {
  // Polish letters in CP1250: "Zażółć gęślą jaźń" and the capitals.
  const std::string polish = "Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1 \xa3\xd3\x8c\xaf\x8f\xc6\xd1";
  const std::string binary("\x00\x01\xff\x89PNG\r\n\x1a\n", 11);
  std::string longNote(100000, 'a');
  longNote += polish;
  DateTime when = DateTime::fromParts(45000, 0.5);  // 2023-03-15 12:00
  Query ins(*db, *tr,
            "insert into T (ID, NAME, CODE, AMOUNT, QTY, WHEN_AT, NOTE, PIC) "
            "values (:ID, :NAME, :CODE, :AMOUNT, :QTY, :WHEN_AT, :NOTE, :PIC)");
  ins.param("ID").setInt(1);
  ins.param("NAME").setText(polish);
  ins.param("CODE").setText("AB");
  ins.param("AMOUNT").setDouble(1234.56);
  ins.param("QTY").setDouble(-0.125);
  ins.param("WHEN_AT").setDateTime(when);
  ins.param("NOTE").setText(longNote);
  ins.param("PIC").setBlob(binary);
  ins.execute();
  EXPECT_EQ(ins.rowsAffected(), 1);
  tr->commit();

  Query q(*db, *tr, "select * from T");
  q.open();
  tr->commit();  // rows and blobs stay readable after the transaction ends
  ASSERT_EQ(q.rowCount(), 1u);
  EXPECT_EQ(q.field("NAME").asText(), polish);
  EXPECT_EQ(q.field("CODE").asText(), "AB    ");
  EXPECT_NEAR(q.field("AMOUNT").asDouble(), 1234.56, 1e-9);
  EXPECT_EQ(q.field("QTY").asDouble(), -0.125);
  EXPECT_EQ(q.field("WHEN_AT").asDateTime(), when);
  EXPECT_EQ(q.field("NOTE").asBlob(), longNote);
  EXPECT_EQ(q.field("PIC").asBlob(), binary);
}

TEST_P(QueryTest, BlobParametersOfEverySizeKeepTheirBytesAndAnEmptyOneIsNotNull) {
  // Up to the longest VARCHAR a blob travels as text in the message, above it
  // as a blob of its own; one statement goes both ways from row to row.
  const std::string binary("\x00\x01\xff\x89PNG\r\n\x1a\n", 11);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"a", binary},
      {std::string(kBlobAsTextMax, 'n'), std::string(kBlobAsTextMax, '\0')},
      {std::string(kBlobAsTextMax + 1, 'n'), "p"},
      {"\xa3\xf3" "d\x9f", std::string(kBlobAsTextMax + 1, '\xff')},
  };
  Query ins(*db, *tr, "insert into T (ID, NAME, NOTE, PIC) values (:ID, :NAME, :NOTE, :PIC)");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ins.param("ID").setInt(static_cast<std::int64_t>(i));
    ins.param("NAME").setText("row");
    ins.param("NOTE").setBlob(cases[i].first);
    ins.param("PIC").setBlob(cases[i].second);
    ins.execute();
  }
  ins.param("ID").setInt(99);
  ins.param("NOTE").setNull();
  ins.param("PIC").setNull();
  ins.execute();
  tr->commit();

  Query q(*db, *tr, "select ID, NAME, NOTE, PIC from T order by ID");
  q.open();
  ASSERT_EQ(q.rowCount(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i, q.next()) {
    SCOPED_TRACE(i);
    EXPECT_EQ(q.field("NAME").asText(), "row");
    EXPECT_FALSE(q.field("NOTE").isNull());
    EXPECT_EQ(q.field("NOTE").asBlob(), cases[i].first);
    EXPECT_EQ(q.field("PIC").asBlob(), cases[i].second);
  }
  EXPECT_TRUE(q.field("NOTE").isNull());
  EXPECT_TRUE(q.field("PIC").isNull());

  // A procedure's blob input the same way, and a select's blob parameter.
  runScript(*db,
            "set term ^;\n"
            "create procedure LEN_OF (A blob sub_type 1) returns (N integer, EMPTY_TEXT smallint) as\n"
            "begin n = char_length(a); empty_text = iif(a is not null and a = '', 1, 0); suspend; end^\n"
            "set term ;^\n");
  Query p(*db, *tr, "execute procedure LEN_OF(:A)");
  p.param("A").setBlob("");
  p.execute();
  EXPECT_EQ(p.field("N").asInt(), 0);
  EXPECT_EQ(p.field("EMPTY_TEXT").asInt(), 1);
  Query s(*db, *tr, "select N from LEN_OF(:A)");
  s.param("A").setText(std::string(40000, 'x'));
  s.open();
  EXPECT_EQ(s.field("N").asInt(), 40000);
}

TEST_P(QueryTest, TooLongTextIsRefusedNotCut) {
  Query ins(*db, *tr, "insert into T (ID, NAME) values (1, :NAME)");
  EXPECT_THROW(ins.param("NAME").setText(std::string(41, 'x')), DbError);
}

TEST_P(QueryTest, RowsCanBeWalkedAgainFromTheFirst) {
  Query ins(*db, *tr, "insert into T (ID) values (:ID)");
  for (int i = 0; i < 3; ++i) {
    ins.param("ID").setInt(i);
    ins.execute();
  }
  Query q(*db, *tr, "select ID from T order by ID");
  q.open();
  EXPECT_EQ(q.rowCount(), 3u);
  int sum = 0;
  for (; !q.eof(); q.next()) sum += q.field("ID").asInt();
  q.first();
  EXPECT_EQ(q.field("ID").asInt(), 0);
  EXPECT_EQ(sum, 3);
  Query none(*db, *tr, "select ID from T where ID < 0");
  none.open();
  EXPECT_EQ(none.rowCount(), 0u);
  EXPECT_TRUE(none.eof());
}

TEST_P(QueryTest, RowsOfMixedWidthsAndNullsReadBackInAnyOrder) {
  // Rows are kept packed: each must read as its own, whichever row was read
  // before it, with texts of every length, NULLs between values and blobs.
  struct Row {
    int id;
    const char* name;  // nullptr: NULL
    const char* code;
    const char* note;
  };
  const std::string full(40, 'W');
  const Row rows[] = {{1, full.c_str(), "ABCDEF", "first note"},
                      {2, "ab", nullptr, nullptr},
                      {3, nullptr, "X", ""},
                      {4, "", "", "fourth"}};
  Query ins(*db, *tr, "insert into T (ID, NAME, CODE, NOTE, AMOUNT) values (:ID, :NAME, :CODE, :NOTE, :AMOUNT)");
  for (const Row& r : rows) {
    ins.clearParams();
    ins.param("ID").setInt(r.id);
    ins.param("AMOUNT").setDouble(r.id * 1.5);
    if (r.name) ins.param("NAME").setText(r.name);
    if (r.code) ins.param("CODE").setText(r.code);
    if (r.note) ins.param("NOTE").setBlob(r.note);
    ins.execute();
  }
  Query q(*db, *tr, "select ID, NAME, CODE, NOTE, AMOUNT from T order by ID");
  q.open();
  ASSERT_EQ(q.rowCount(), 4u);
  for (std::size_t i : {0u, 1u, 2u, 3u, 2u, 0u, 3u, 1u}) {
    SCOPED_TRACE(i);
    q.seek(i);
    const Row& r = rows[i];
    EXPECT_EQ(q.field("ID").asInt(), r.id);
    EXPECT_EQ(q.field("NAME").isNull(), r.name == nullptr);
    EXPECT_EQ(q.field("NAME").asText(), r.name ? r.name : "");
    EXPECT_EQ(q.field("CODE").isNull(), r.code == nullptr);
    EXPECT_EQ(q.field("CODE").asText(), r.code ? (std::string(r.code) + std::string(6, ' ')).substr(0, 6) : "");
    EXPECT_EQ(q.field("NOTE").isNull(), r.note == nullptr);
    EXPECT_EQ(q.field("NOTE").asBlob(), r.note ? r.note : "");
    EXPECT_DOUBLE_EQ(q.field("AMOUNT").asDouble(), r.id * 1.5);
  }
  q.close();
  EXPECT_EQ(q.rowCount(), 0u);
  EXPECT_THROW(q.field("ID"), DbError);

  Query upd(*db, *tr, "update T set NAME = 'renamed' where ID = 2 returning ID, NAME, CODE");
  upd.execute();
  ASSERT_EQ(upd.rowCount(), 1u);
  EXPECT_EQ(upd.field("ID").asInt(), 2);
  EXPECT_EQ(upd.field("NAME").asText(), "renamed");
  EXPECT_TRUE(upd.field("CODE").isNull());
}

TEST_P(QueryTest, ALargeResultReadsBackWholeAcrossItsStorage) {
  // Some megabytes of rows of every text length up to one wider than the
  // storage's unit of growth: every row reads back as its own, in any order.
  Query q(*db, *tr,
          "with D(N) as (select 0 from RDB$DATABASE union all select 1 from RDB$DATABASE union all "
          "select 2 from RDB$DATABASE union all select 3 from RDB$DATABASE union all select 4 from RDB$DATABASE "
          "union all select 5 from RDB$DATABASE union all select 6 from RDB$DATABASE union all "
          "select 7 from RDB$DATABASE union all select 8 from RDB$DATABASE union all select 9 from RDB$DATABASE) "
          "select N, cast(lpad('', mod(N, 997), 'x') || '|' as varchar(1000)) as T, "
          "case when mod(N, 7) = 0 then null else N * 2 end as M from "
          "(select A.N * 10000 + B.N * 1000 + C.N * 100 + E.N * 10 + F.N as N "
          "from D A, D B, D C, D E, D F) order by N");
  q.open();
  ASSERT_EQ(q.rowCount(), 100000u);
  auto check = [&](std::size_t i) {
    q.seek(i);
    ASSERT_EQ(q.fieldAt(0).asInt(), static_cast<int>(i));
    ASSERT_EQ(q.fieldAt(1).asText(), std::string(i % 997, 'x') + "|");
    ASSERT_EQ(q.fieldAt(2).isNull(), i % 7 == 0);
    if (i % 7 != 0) {
      ASSERT_EQ(q.fieldAt(2).asInt(), static_cast<int>(i * 2));
    }
  };
  for (std::size_t i = 0; i < 100000; i += 37) check(i);
  for (std::size_t i : {99999u, 0u, 50000u, 996u, 65535u, 1u}) check(i);
}

TEST_P(QueryTest, BlobsReadOnDemandWhileTheTransactionLasts) {
  Query ins(*db, *tr, "insert into T (ID, NOTE, PIC) values (:ID, :NOTE, :PIC)");
  const std::string big(100000, '\x7f');
  for (int i = 1; i <= 3; ++i) {
    ins.clearParams();
    ins.param("ID").setInt(i);
    if (i != 2) ins.param("NOTE").setBlob("note " + std::to_string(i));
    ins.param("PIC").setBlob(big + std::to_string(i));
    ins.execute();
  }
  Query q(*db, *tr, "select ID, NOTE, PIC from T order by ID");
  q.setBlobsOnDemand(true);
  q.open();
  ASSERT_EQ(q.rowCount(), 3u);
  for (std::size_t i : {2u, 0u, 1u, 2u}) {
    q.seek(i);
    const int id = static_cast<int>(i) + 1;
    EXPECT_EQ(q.field("NOTE").isNull(), id == 2);
    EXPECT_EQ(q.field("NOTE").asBlob(), id == 2 ? "" : "note " + std::to_string(id));
    EXPECT_EQ(q.field("PIC").asBlob(), big + std::to_string(id));
  }
  // Off again, the next open reads them with the rows, readable after the transaction.
  q.setBlobsOnDemand(false);
  q.open();
  tr->commit();
  q.seek(2);
  EXPECT_EQ(q.field("PIC").asBlob(), big + "3");
}

TEST_P(QueryTest, RowsFetchedOnAnotherAttachmentCanBeTakenOverWhenTheColumnsMatch) {
  Query ins(*db, *tr, "insert into T (ID, NAME, NOTE) values (:ID, :NAME, :NOTE)");
  for (int i = 1; i <= 3; ++i) {
    ins.param("ID").setInt(i);
    ins.param("NAME").setText(i == 2 ? "" : "n" + std::to_string(i));
    ins.param("NOTE").setBlob(std::string(40000, static_cast<char>('a' + i)));
    ins.execute();
  }
  tr->commit();
  const std::string sql = "select ID, NAME, NOTE from T where ID >= :OD order by ID";
  Attachment other(db->params());
  other.connect();
  Transaction otherTr(other);
  Query ahead(other, otherTr, sql);
  ahead.param("OD").setInt(2);
  ahead.open();
  otherTr.commit();

  Query q(*db, *tr, sql);
  Query wrong(*db, *tr, "select ID, NAME from T");
  EXPECT_FALSE(wrong.takeRows(ahead)) << "other columns";
  EXPECT_EQ(ahead.rowCount(), 2u);
  q.param("OD").setInt(1);
  q.open();
  q.next();
  ASSERT_TRUE(q.takeRows(ahead));
  EXPECT_FALSE(ahead.isOpen());
  EXPECT_EQ(ahead.rowCount(), 0u);
  ASSERT_EQ(q.rowCount(), 2u);
  EXPECT_EQ(q.rowIndex(), 0u);
  EXPECT_EQ(q.field("ID").asInt(), 2);
  EXPECT_EQ(q.field("NAME").asText(), "");
  EXPECT_FALSE(q.field("NAME").isNull());
  q.next();
  EXPECT_EQ(q.field("NOTE").asBlob(), std::string(40000, 'd'));
  EXPECT_FALSE(q.takeRows(ahead)) << "nothing open to take";
  EXPECT_EQ(q.rowCount(), 2u);
}

TEST_P(QueryTest, ServerValuesThroughTheSamePath) {
  Query q(*db, *tr,
          "select current_timestamp as NOW_AT, gen_id(G_T, 1) as NEXT_ID, "
          "rdb$get_context('SYSTEM', 'ENGINE_VERSION') as VER from rdb$database");
  q.open();
  EXPECT_GT(q.field("NOW_AT").asDateTime().value, 40000.0);
  EXPECT_EQ(q.field("NEXT_ID").asInt(), 1);
  EXPECT_EQ(q.field("VER").asText().substr(0, 2), "3.");
}

TEST_P(QueryTest, ChangingTheTextReprepares) {
  Query q(*db, *tr, "select 1 as A from rdb$database");
  q.open();
  EXPECT_EQ(q.field("A").asInt(), 1);
  q.setSql("select 2 as B from rdb$database");
  EXPECT_FALSE(q.prepared());
  q.open();
  EXPECT_EQ(q.field("B").asInt(), 2);
  EXPECT_THROW(q.field("A"), DbError);
}

TEST_P(QueryTest, ErrorsCarryMessageCodeAndSql) {
  Query q(*db, *tr, "select NOPE from T");
  try {
    q.open();
    FAIL();
  } catch (const DbError& e) {
    EXPECT_NE(e.code(), 0);
    EXPECT_NE(std::string(e.what()).find("NOPE"), std::string::npos) << e.what();
    EXPECT_EQ(e.sql(), "select NOPE from T");
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, QueryTest, ::testing::Values(1u, 3u),
                         [](const auto& p) { return "Dialect" + std::to_string(p.param); });

TEST(QueryDialect, DialectOneReadsDoubleQuotesAsTextAndDateAsTimestamp) {
  test::TempDir dir;
  auto db = test::createDatabase(dir.file("d1.fdb"), 1);
  runScript(*db, "create table D (X date);");
  Transaction tr(*db);
  Query ins(*db, tr, "insert into D values (:X)");
  DateTime when = DateTime::fromParts(45000, 0.75);
  ins.param("X").setDateTime(when);
  ins.execute();
  Query q(*db, tr, "select \"text\" as T, X from D");
  q.open();
  EXPECT_EQ(q.field("T").asText(), "text");
  EXPECT_EQ(q.field("X").asDateTime(), when) << "a dialect 1 DATE keeps the time of day";
}

}  // namespace
}  // namespace kerv::db
