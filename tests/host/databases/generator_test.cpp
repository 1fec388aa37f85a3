// The sample-data generator: the same seed gives the same data, scale 1 has the
// sizes and the oddities the phases must meet, and every statement the phases
// send to the source finds rows in it.
#include "host/databases/generator.h"

#include "db/error.h"
#include "db/query.h"
#include "db/transaction.h"
#include "host/cli/commands.h"
#include "host/cli/host_error.h"
#include "host/databases/create_db.h"
#include "platform/cp1250.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace kerv::host {
namespace {

// Every generated source in this file and the LastImport parameter below use this fixed end date,
// so the generated dates and the date-filtered statements don't depend on the day the tests run.
const DateTime kEnd = DateTime::encode(2024, 6, 30);

// Runs the query in its own transaction and returns the first column of the first row as a 64-bit
// integer. It is meant for single-value queries such as COUNT(*), MIN or MAX.
std::int64_t scalar(db::Attachment& att, const std::string& sql) {
  db::Transaction tr(att);
  db::Query q(att, tr, sql);
  q.open();
  return q.fieldAt(0).asInt64();
}

// Holds a freshly generated pair of databases in a temporary directory, with the summary the
// generator returned for row-count checks.
struct Generated {
  test::TempDir dir;
  std::unique_ptr<db::Attachment> source, config;
  GeneratorSummary summary;

  // Both databases are created empty, opened, and filled in one generateSampleData call with the
  // given scale and seed and the fixed end date.
  Generated(double scale, std::uint64_t seed) {
    createSourceDatabase(dir.file("source.fdb"));
    createConfigDatabase(dir.file("config.fdb"));
    source = openDatabase(dir.file("source.fdb"), 3, {});
    config = openDatabase(dir.file("config.fdb"), 3, {});
    GeneratorOptions o;
    o.scale = scale;
    o.seed = seed;
    o.endDate = kEnd;
    // The config attachment is passed as a pointer. The ConfigCommand suite passes nullptr to
    // generate a source alone.
    summary = generateSampleData(*source, config.get(), o);
  }
  // Closes the source before the config, where implicit destruction would close config first.
  // Either way dir, declared first, is destroyed last, after both files are closed.
  ~Generated() {
    source.reset();
    config.reset();
  }
};

/// Row counts and a checksum of ids, texts, amounts and dates of the main tables.
std::map<std::string, std::string> fingerprint(db::Attachment& att) {
  // Each entry pairs a table with a concatenation of its columns. COALESCE keeps one NULL column
  // from making the whole concatenation NULL, which would drop that row from the SUM.
  static const std::pair<const char*, const char*> tables[] = {
      {"R3_CONTACTS", "ID || SHORT_NAME || COALESCE(FULL_NAME, '') || COALESCE(TAXID, '') || COALESCE(PLACE, '')"},
      {"R3_CONTACT_WEB_ADDRESSES", "ID || ADDRESS || COALESCE(CONTACT_ID, PERSON_ID)"},
      {"R3_PERSONS", "ID || COALESCE(SURNAME, '') || COALESCE(PERSONAL_NUMBER, '')"},
      {"GM_TOWARY", "ID || SKROT || NAZWA || COALESCE(KOD_KRESKOWY, '') || COALESCE(STAWKAVAT, 0)"},
      {"GM_GENCENPOZ", "ID || ID_TOWARU || IDCENY || CENA_SPRZ_NETTO_PLN"},
      {"GM_MAGAZYN", "ID || ID_TOWAR || COALESCE(MAGNUM, 0) || ILOSC"},
      {"GM_RYSUNKI", "ID || COALESCE(OCTET_LENGTH(OBRAZ), 0)"},
      {"GM_FS", "ID || NUMER || PLN_WARTOSC_NETTO || PLN_KWOTA_VAT || DATA_WYSTAWIENIA || COALESCE(ID_PLATNIKA, 0)"},
      {"GM_FSPOZ", "ID || ID_GLOWKI || ID_TOWARU || ILOSC || CENA_SP_PLN_NETTO || COALESCE(ID_POZYCJI_KOREKTY, 0)"},
      {"GM_KS", "ID || ID_FAKTURY || PLN_WARTOSC_NETTO_PO"},
      {"GM_FZ", "ID || NUMER || PLN_WARTOSC_NETTO_PO"},
      {"GM_PZPOZ", "ID || ID_TOWARU || ILOSC_PO"},
      {"GM_WZPOZ", "ID || ID_TOWARU || ILOSC_PO || CENA_KATALOGOWA"},
      {"R3_SETTLEMENT", "ID || ACCOUNT_DOC_ID_MAIN || AMOUNT_PLN || OPERATION_DATE"},
      {"R3_SETTLE_PAYMENT", "ID || COALESCE(DOC_NUMBER, '') || AMOUNT_PLN || OPERATION_DATE || CANCELLED"},
      {"R3_SETTLE_PAYMENT_LINKS", "PAYMENT_ID || '/' || SETTLEMENT_ID || '/' || AMOUNT_PLN"},
  };
  std::map<std::string, std::string> out;
  db::Transaction tr(att);
  for (const auto& [table, expr] : tables) {
    // MOD 1000003 keeps each hashed row's magnitude below 1000003 before summing. A sum ignores
    // row order, so equal rows inserted in another order give the same value.
    db::Query q(att, tr, std::string("SELECT COUNT(*), SUM(MOD(HASH(") + expr + "), 1000003)) FROM " + table);
    q.open();
    // Stored as "count/sum" text, for example "50/23456789", so tables with equal counts but
    // different content still compare unequal.
    out[table] = q.fieldAt(0).asText() + "/" + q.fieldAt(1).asText();
  }
  return out;
}

TEST(Generator, SameSeedGivesTheSameDataAndAnotherSeedOtherData) {
  // a and b share seed 5 and c differs from them only by seed 6, all at scale 0.1.
  Generated a(0.1, 5), b(0.1, 5), c(0.1, 6);
  EXPECT_EQ(a.summary.rows, b.summary.rows);
  auto fa = fingerprint(*a.source), fb = fingerprint(*b.source), fc = fingerprint(*c.source);
  EXPECT_EQ(fa, fb);
  int differing = 0;
  // fa has 16 entries, one per table in fingerprint, so requiring at least 12 differences lets up
  // to 4 tables come out the same under both seeds.
  for (const auto& [table, value] : fa) differing += value != fc[table];
  EXPECT_GE(differing, 12) << "another seed should change nearly every table";
}

TEST(GenerateCommand, FillsACreatedSourceWrittenAsynchronously) {
  test::TempDir dir;
  std::string source = dir.file("s.fdb"), config = dir.file("c.fdb");
  createSourceDatabase(source);
  createConfigDatabase(config);
  std::ostringstream out, err;
  // The end date is given as text here and matches kEnd, so the year-range checks below use the
  // same bounds.
  ASSERT_EQ(kGenerateCommand.run({source, "--config-db", config, "--scale", "0.05", "--seed", "3", "--end-date",
                                  "2024-06-30"},
                                 out, err),
            0)
      << err.str();
  EXPECT_EQ(err.str(), "");
  EXPECT_NE(out.str().find("GM_TOWARY"), std::string::npos);
  EXPECT_NE(out.str().find("Generated "), std::string::npos);
  auto att = openDatabase(source, 3, {});
  // A value of 0 means forced writes are off on the generated file, which is what the test name
  // calls written asynchronously.
  EXPECT_EQ(scalar(*att, "SELECT MON$FORCED_WRITES FROM MON$DATABASE"), 0);
  // 50 goods at scale 0.05 match 0.05 × 1000, the count ScaleOne expects at scale 1.
  EXPECT_EQ(scalar(*att, "SELECT COUNT(*) FROM GM_TOWARY"), 50);
  // A year of documents up to the end date.
  EXPECT_EQ(scalar(*att, "SELECT COUNT(*) FROM R3_ACCOUNT_DOCUMENTS WHERE DOCUMENT_DATE > '2024-06-30' "
                         "OR DOCUMENT_DATE < '2023-07-01'"),
            0);
  // At least one document falls in the first month of the year, so the dates reach back to the
  // start of the range and don't only approach the end date.
  EXPECT_GT(scalar(*att, "SELECT COUNT(*) FROM R3_ACCOUNT_DOCUMENTS WHERE DOCUMENT_DATE < '2023-08-01'"), 0);
}

TEST(GenerateCommand, CrmOperatorsForTheSampleEmployeesMeetEveryCaseOfThePairing) {
  test::TempDir dir;
  std::string source = dir.file("s.fdb"), crm = dir.file("crm.fdb");
  createSourceDatabase(source);
  createCrmDatabase(crm);
  std::ostringstream out, err;
  ASSERT_EQ(kGenerateCommand.run({source, "--crm-db", crm, "--scale", "0.2", "--end-date", "2024-06-30"}, out, err), 0)
      << err.str();
  EXPECT_NE(out.str().find("CRM operators for the sample employees in "), std::string::npos) << out.str();
  auto src = openDatabase(source, 3, {});
  auto c = openDatabase(crm, 1, {});
  // Employees that the pairing reads and that some operator has the name of (letter case aside).
  std::vector<std::string> names;
  {
    db::Transaction tr(*src);
    // CONTACT_ID > 0 keeps only employees tied to a contact. A name with a missing part reaches
    // the loop below as an empty string and is skipped there.
    db::Query q(*src, tr, "SELECT IMIE_PIERWSZE || ' ' || NAZWISKO FROM R3_CONTACTS_WORKERS WHERE CONTACT_ID > 0");
    for (q.open(); !q.eof(); q.next()) names.push_back(q.fieldAt(0).asText());
  }
  // Keyed by the upper-cased name, so operators whose names differ only in letter case count
  // together.
  std::map<std::string, int> operators;  // upper-case name -> operators
  int otherCase = 0, longest = 0;
  {
    db::Transaction tr(*c);
    db::Query q(*c, tr, "SELECT IMIENAZWISKO FROM OPERATOR WHERE LOGIN <> 'ADMIN'");
    for (q.open(); !q.eof(); q.next()) {
      const std::string n = q.fieldAt(0).asText();
      ++operators[upperCase(n)];
      longest = std::max(longest, static_cast<int>(n.size()));
      bool asAnEmployee = false;
      // An operator counts in otherCase when its name equals no employee's name cut to 121
      // characters exactly. Letter case takes part in this comparison, unlike in the operators
      // map.
      for (const auto& e : names) asAnEmployee = asAnEmployee || cut(e, 121) == n;
      otherCase += !asAnEmployee;
    }
  }
  int matched = 0, shared = 0, none = 0, tooLong = 0;
  for (const auto& e : names) {
    if (e.empty()) continue;  // a missing name part
    // operator[] inserts 0 for a name no operator has. For example, a 130-character employee name
    // whose first 121 characters one operator holds gives n == 1, counting in both matched and
    // tooLong.
    const int n = operators[upperCase(cut(e, 121))];
    matched += n == 1;
    shared += n == 2;
    none += n == 0;
    tooLong += e.size() > 121 && n == 1;
  }
  EXPECT_GT(matched, 0);
  EXPECT_GT(otherCase, 0) << "an operator's name in another letter case";
  EXPECT_EQ(shared, 1) << "one name two operators share";
  EXPECT_GT(none, 0) << "an employee without an operator";
  EXPECT_GT(tooLong, 0) << "a name longer than the search takes, found by its first 121 characters";
  // The longest operator name is exactly the 121 characters the employee names are cut to above.
  EXPECT_EQ(longest, 121);

  const std::int64_t count = scalar(*c, "SELECT COUNT(*) FROM OPERATOR");
  // A second run over the same databases returns the number of operators less one and leaves the
  // table's size unchanged, so it inserts no duplicates.
  EXPECT_EQ(addSampleOperators(*c, *src), count - 1);
  EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM OPERATOR"), count) << "adding them again changes nothing";
}

// Scale 1 with seed 11 is generated once for the whole suite and shared by every test below. The
// tests must therefore leave the data as they found it.
class ScaleOne : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { data_ = new Generated(1.0, 11); }
  // Deleting the shared data closes both attachments and removes their temporary directory.
  static void TearDownTestSuite() {
    delete data_;
    data_ = nullptr;
  }
  static db::Attachment& source() { return *data_->source; }
  static std::int64_t count(const std::string& sql) { return scalar(source(), sql); }
  static Generated* data_;
};
Generated* ScaleOne::data_ = nullptr;

TEST_F(ScaleOne, SizesAreThoseOfScaleOne) {
  EXPECT_EQ(count("SELECT COUNT(*) FROM GM_TOWARY"), 1000);
  // Type-0 contacts must come to between 980 and 1000 at scale 1.
  EXPECT_GE(count("SELECT COUNT(*) FROM R3_CONTACTS WHERE CONTACT_TYPE = 0"), 980);
  EXPECT_LE(count("SELECT COUNT(*) FROM R3_CONTACTS WHERE CONTACT_TYPE = 0"), 1000);
  // The three document tables are counted together, and their total must lie between 3000 and
  // 6000.
  std::int64_t documents = count("SELECT COUNT(*) FROM R3_ACCOUNT_DOCUMENTS") + count("SELECT COUNT(*) FROM GM_PZ") +
                           count("SELECT COUNT(*) FROM GM_WZ");
  EXPECT_GE(documents, 3000);
  EXPECT_LE(documents, 6000);
  EXPECT_GT(count("SELECT COUNT(*) FROM R3_PERSONS"), 800);
  EXPECT_GE(count("SELECT COUNT(*) FROM R3_CONTACTS_WORKERS"), 8);
  EXPECT_EQ(scalar(*data_->config, "SELECT COUNT(*) FROM STAWKI"), 8);
  std::int64_t total = 0;
  // The per-table counts in the summary must add up to its totalRows.
  for (const auto& [table, rows] : data_->summary.rows) total += rows;
  EXPECT_EQ(total, data_->summary.totalRows);
}

TEST_F(ScaleOne, WarehousesOneArchived) {
  EXPECT_EQ(count("SELECT COUNT(*) FROM GM_MAGAZYNY WHERE ARCHIWALNY = 1"), 1);
  EXPECT_GE(count("SELECT COUNT(*) FROM GM_MAGAZYNY WHERE ARCHIWALNY = 0"), 4);
  // A warehouse name longer than 80 characters is needed, as the message says the CRM cuts it.
  EXPECT_GT(count("SELECT COUNT(*) FROM GM_MAGAZYNY WHERE CHAR_LENGTH(NAZWA) > 80"), 0) << "a name the CRM cuts";
  // Stock rows need both cases: some with no warehouse at all, and some in the archived one.
  EXPECT_GT(count("SELECT COUNT(*) FROM GM_MAGAZYN WHERE MAGNUM IS NULL"), 0);
  EXPECT_GT(count("SELECT COUNT(*) FROM GM_MAGAZYN M JOIN GM_MAGAZYNY W ON W.ID = M.MAGNUM WHERE W.ARCHIWALNY = 1"), 0);
}

TEST_F(ScaleOne, TextsHavePolishLettersAndSomeInvalidEmails) {
  db::Transaction tr(source());
  db::Query q(source(), tr, "SELECT FULL_NAME FROM R3_CONTACTS WHERE CONTACT_TYPE = 0");
  q.open();
  // The texts are stored in CP1250, so the letters are converted before searching. find_first_of
  // then matches any one of those single bytes.
  const std::string national = utf8ToCp1250("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ");
  int withLetters = 0;
  for (; !q.eof(); q.next())
    if (q.fieldAt(0).asText().find_first_of(national) != std::string::npos) ++withLetters;
  EXPECT_GT(withLetters, 200);

  std::int64_t mails = count("SELECT COUNT(*) FROM R3_CONTACT_WEB_ADDRESSES WHERE TYPE_ID = 4");
  // An address counts as invalid if it lacks "@" followed later by ".", or has "..", "@@" or "@-",
  // or ends in "-".
  std::int64_t invalid = count(
      "SELECT COUNT(*) FROM R3_CONTACT_WEB_ADDRESSES WHERE TYPE_ID = 4 AND (ADDRESS NOT LIKE '%@%.%' "
      "OR ADDRESS LIKE '%..%' OR ADDRESS LIKE '%@@%' OR ADDRESS LIKE '%@-%' OR ADDRESS LIKE '%-')");
  EXPECT_GT(invalid, 20);
  // invalid × 5 < mails means fewer than a fifth are invalid. For example, 30 invalid addresses
  // need more than 150 e-mails.
  EXPECT_LT(invalid * 5, mails) << "most e-mails are valid";

  // Each payment method must exist exactly once under its CP1250 name, so a lookup by name finds
  // one row.
  for (const char* name : {"przelew 14 dni", "za pobraniem", "gotówka", "Karta kredytowa"})
    EXPECT_EQ(count("SELECT COUNT(*) FROM GM_SPOSOBY_ZAP WHERE NAZWA = '" + utf8ToCp1250(name) + "'"), 1) << name;
  EXPECT_EQ(count("SELECT COUNT(*) FROM R3_CONTACTS WHERE SHORT_NAME = '" + std::string(kRetailContractorShortName) + "'"), 1);
}

TEST_F(ScaleOne, GoodsHavePricesPicturesAndDescriptions) {
  // COUNT(DISTINCT) counts each good once even with several price rows, so each of the five kinds
  // must price more than 800 of the 1000 goods.
  for (int kind : {kPriceKindRetail, kPriceKindA, kPriceKindB, kPriceKindC, kPriceKindD})
    EXPECT_GT(count("SELECT COUNT(DISTINCT ID_TOWARU) FROM GM_GENCENPOZ WHERE IDCENY = " + std::to_string(kind)), 800)
        << kind;
  EXPECT_GT(count("SELECT COUNT(*) FROM GM_TOWARY T WHERE T.UWAGI IS NOT NULL"), 200);
  db::Transaction tr(source());
  db::Query q(source(), tr, "SELECT OBRAZ FROM GM_RYSUNKI WHERE OBRAZ IS NOT NULL");
  q.open();
  EXPECT_GT(q.rowCount(), 100u);
  for (; !q.eof(); q.next()) {
    std::string png = q.fieldAt(0).asBlob();
    // ASSERT ends the test on a short blob before substr runs. For a blob under 8 bytes, size() -
    // 8 would wrap around.
    ASSERT_GT(png.size(), 40u);
    // The first 8 bytes must be the PNG signature. The 4 bytes before the last 8 must spell IEND,
    // because the final chunk ends with its 4-byte type and a 4-byte CRC, so each blob is a
    // complete image.
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
  }
}

TEST_F(ScaleOne, DocumentsHaveCorrectionsReceiptsPaymentsAndCompensations) {
  EXPECT_GT(count("SELECT COUNT(*) FROM GM_KS KS JOIN GM_FS FS ON FS.ID = KS.ID_FAKTURY"), 50);
  EXPECT_GT(count("SELECT COUNT(*) FROM GM_KZ KZ JOIN GM_FZ FZ ON FZ.ID = KZ.ID_FAKTURY"), 3);
  EXPECT_GT(count("SELECT COUNT(*) FROM GM_FSPOZ WHERE ID_POZYCJI_KOREKTY IS NOT NULL"), 50);
  EXPECT_GT(count("SELECT COUNT(*) FROM R3_ACCOUNT_DOCUMENTS WHERE DOC_KIND_ID = 7"), 200);
  EXPECT_GT(count("SELECT COUNT(*) FROM R3_SETTLE_PAYMENT WHERE CANCELLED = 1"), 0);
  // There must be a payment from a compensation that is linked to exactly two settlements.
  EXPECT_GT(count("SELECT COUNT(*) FROM R3_SETTLE_PAYMENT P WHERE P.ID_KOMPENSATY IS NOT NULL AND "
                  "(SELECT COUNT(*) FROM R3_SETTLE_PAYMENT_LINKS L WHERE L.PAYMENT_ID = P.ID) = 2"),
            0);
  EXPECT_GT(count("SELECT COUNT(*) FROM R3_SETTLEMENT WHERE AMOUNT_PLN < 0"), 0) << "corrections lower amounts";
  EXPECT_GT(count("SELECT COUNT(*) FROM GM_WZ WHERE TYP_DOK_MAGAZYNOWEGO <> 'WZ'"), 0);
  EXPECT_GT(count("SELECT COUNT(*) FROM GM_PZ WHERE ID_FZ IS NOT NULL"), 200);
  EXPECT_GT(count("SELECT COUNT(*) FROM GM_WZ WHERE ID_FS IS NOT NULL"), 500);
  // Header totals are the sums of their lines.
  EXPECT_EQ(count("SELECT COUNT(*) FROM GM_FS FS WHERE ABS(FS.PLN_WARTOSC_NETTO - (SELECT SUM(CAST(P.ILOSC * "
                  "P.CENA_SP_PLN_NETTO AS NUMERIC(15,2))) FROM GM_FSPOZ P WHERE P.ID_GLOWKI = FS.ID "
                  "AND P.ID_POZYCJI_KOREKTY IS NULL)) > 0.05 AND NOT EXISTS (SELECT 1 FROM GM_KS K WHERE K.ID_FAKTURY = FS.ID)"),
            0);
}

// GEN_ID with an increment of 0 reads a sequence without advancing it. Each must equal its table's
// MAX(ID), so the next id it hands out follows the generated rows.
TEST_F(ScaleOne, SequencesContinueAfterTheGeneratedIds) {
  for (const char* t : {"GM_TOWARY", "R3_CONTACTS", "GM_FS", "R3_SETTLE_PAYMENT"})
    EXPECT_EQ(count(std::string("SELECT GEN_ID(GEN_") + t + ", 0) FROM RDB$DATABASE"),
              count(std::string("SELECT MAX(ID) FROM ") + t))
        << t;
}

TEST_F(ScaleOne, RefusesASourceThatHoldsData) {
  GeneratorOptions o;
  o.scale = 0.1;
  // The shared source already holds data, so generating into it again must throw HostError even
  // without a config database.
  EXPECT_THROW(generateSampleData(source(), nullptr, o), HostError);
}

/// The statements the phases send to the source, as kept by the schema completeness test.
std::vector<std::pair<std::string, std::string>> sourceStatements(std::string& databaseOf) {
  std::vector<std::pair<std::string, std::string>> out;
  // The file is split into statements by header lines, and each header names a statement and its
  // database.
  std::istringstream in(test::readSourceFile("tests/schema/statements_source.txt"));
  std::string line;
  std::map<std::string, std::string> dbs;
  while (std::getline(in, line)) {
    // Dropping a trailing carriage return lets a file with CRLF line ends parse like one with LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // rfind at position 0 tests only whether the line starts with "--@@".
    if (line.rfind("--@@", 0) == 0) {
      // The header's remainder is read as two words, the name then the database. For example,
      // "--@@ Towary config" gives name Towary and database config.
      std::istringstream h(line.substr(4));
      std::string name, db;
      h >> name >> db;
      out.emplace_back(name, "");
      // The pairs are kept as "name=db;" text, which the caller searches as a string.
      databaseOf += name + "=" + db + ";";
    } else if (!out.empty()) {
      out.back().second += out.back().second.empty() ? line : "\n" + line;
    }
  }
  return out;
}

TEST_F(ScaleOne, EveryPhaseSourceStatementFindsRows) {
  std::string databases;
  auto statements = sourceStatements(databases);
  ASSERT_GE(statements.size(), 20u);
  // The first contractor id is bound to the ID parameter.
  const std::int64_t contractor = count("SELECT MIN(ID) FROM R3_CONTACTS WHERE CONTACT_TYPE = 0");
  // A good stocked in warehouse 1 or 2 is bound to IDTOWAR.
  const std::int64_t stocked = count("SELECT MIN(ID_TOWAR) FROM GM_MAGAZYN WHERE MAGNUM IN (1, 2)");
  for (auto& [name, sql] : statements) {
    while (!sql.empty() && (sql.back() == '\n' || sql.back() == ' ' || sql.back() == ';')) sql.pop_back();
    // The trailing ";" in the search means only a header that named exactly config sends its
    // statement to the config database. Every other statement goes to the source.
    bool config = databases.find(name + "=config;") != std::string::npos;
    db::Attachment& att = config ? *data_->config : source();
    db::Transaction tr(att);
    db::Query q(att, tr, sql);
    try {
      q.prepare();
      // Only parameters the statement declares are set, so one list of values serves every
      // statement.
      auto set = [&](const char* p, auto v) {
        if (q.hasParam(p)) q.param(p).setInt(v);
      };
      // LastImport is set before the end date, shifted back by 400.0 in DateTime's value.
      if (q.hasParam("LastImport")) q.param("LastImport").setDateTime(kEnd + (-400.0));
      set("IdDokumentu", 0);
      set("fMaxIdFakHead", 1000000000);
      set("ID", contractor);
      set("AID_ARTYKULU", 1);
      set("IDTOWAR", stocked);
      q.open();
      EXPECT_GT(q.rowCount(), 0u) << name << " finds nothing in the generated source";
    } catch (const db::DbError& e) {
      ADD_FAILURE() << name << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace kerv::host
