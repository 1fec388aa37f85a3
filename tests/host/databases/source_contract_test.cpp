// A source made with only what the import's statements name: exactly those
// tables and columns (and what the source's own procedures compute from), and
// the generator fills it as it fills the development schema.
#include "host/databases/source_contract.h"

#include "db/metadata.h"
#include "db/query.h"
#include "db/transaction.h"
#include "host/databases/create_db.h"
#include "host/databases/generator.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace kerv::host {
namespace {

using Column = std::pair<std::string, std::string>;

// Returns the (table, column) pairs of user tables, excluding system tables. A where clause must
// begin with " AND" because it is appended to the query as text.
std::set<Column> columns(db::Attachment& att, const std::string& where = "") {
  db::Transaction tr(att);
  db::Query q(att, tr,
              "SELECT TRIM(F.RDB$RELATION_NAME), TRIM(F.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS F JOIN RDB$RELATIONS R "
              "ON R.RDB$RELATION_NAME = F.RDB$RELATION_NAME WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0" + where);
  std::set<Column> out;
  for (q.open(); !q.eof(); q.next()) out.emplace(q.fieldAt(0).asText(), q.fieldAt(1).asText());
  return out;
}

// Flattens the contract into the same (table, column) pairs that columns returns, so the two can
// be compared as sets.
std::set<Column> named(const std::vector<ContractTable>& contract) {
  std::set<Column> out;
  for (const auto& t : contract)
    for (const auto& c : t.columns) out.emplace(t.name, c);
  return out;
}

TEST(ContractOnlySource, HoldsWhatTheStatementsNamePlusWhatItsProceduresReadAndGetsFilled) {
  test::TempDir dir;
  const std::string source = dir.file("source.fdb"), config = dir.file("config.fdb");
  createSourceDatabase(source, {}, SourceSchema::ContractOnly);
  createConfigDatabase(config, {}, SourceSchema::ContractOnly);
  auto s = openDatabase(source, 3, {});
  auto c = openDatabase(config, 3, {});

  const std::set<Column> nazwane = named(sourceContract());
  std::set<Column> jest = columns(*s);
  // Every named column must exist in the created source.
  for (const Column& k : nazwane) EXPECT_TRUE(jest.count(k)) << k.first << "." << k.second << " is named but missing";
  // Beyond them only what the settlement procedures compute from.
  const std::set<Column> procedur = columns(
      *s, " AND EXISTS (SELECT 1 FROM RDB$DEPENDENCIES D WHERE D.RDB$DEPENDENT_TYPE = 5 AND "
          "D.RDB$DEPENDED_ON_NAME = F.RDB$RELATION_NAME AND D.RDB$FIELD_NAME = F.RDB$FIELD_NAME)");
  // Every column that exists must be named, or be read by the procedures selected in procedur.
  for (const Column& k : jest)
    EXPECT_TRUE(nazwane.count(k) || procedur.count(k)) << k.first << "." << k.second << " is not named";
  db::Metadata m(*s);
  // Both columns come back as missing, in the order given, while GM_KS does have DATA_KOREKTY.
  EXPECT_EQ(m.missingColumns("GM_KZ", {"ID_FAKTURY", "DATA_KOREKTY"}),
            (std::vector<std::string>{"ID_FAKTURY", "DATA_KOREKTY"}));
  EXPECT_TRUE(m.hasColumn("GM_KS", "DATA_KOREKTY"));
  EXPECT_FALSE(m.hasTable("GM_CENY")) << "no statement reads it";
  // The config database must hold its contract's columns exactly, with nothing more.
  EXPECT_EQ(columns(*c), named(configContract()));

  GeneratorOptions o;
  o.scale = 0.1;
  // No seed is set, and the checks only ask that every listed table gets rows.
  generateSampleData(*s, c.get(), o);
  for (const char* t : {"GM_TOWARY", "GM_KZ", "GM_KZPOZ", "R3_PERSONS", "R3_SETTLE_PAYMENT", "GM_WZPOZ"}) {
    db::Transaction tr(*s);
    db::Query q(*s, tr, std::string("SELECT COUNT(*) FROM ") + t);
    q.open();
    EXPECT_GT(q.fieldAt(0).asInt(), 0) << t;
  }
  db::Transaction tr(*c);
  db::Query stawki(*c, tr, "SELECT COUNT(*) FROM STAWKI WHERE WARTOSC = 23");
  stawki.open();
  // Exactly one STAWKI row with WARTOSC 23 must be in the config database.
  EXPECT_EQ(stawki.fieldAt(0).asInt(), 1);
}

}  // namespace
}  // namespace kerv::host
