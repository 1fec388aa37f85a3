/*
 * Holds the shared machinery of the sample-data generator and its entry point. Rng gives
 * repeatable numbers, one named stream per purpose. Loader owns one import transaction on the
 * source, counts rows per table, commits every 10000 rows, and in finish restarts sequences and
 * refreshes index statistics. Table builds one prepared INSERT per table from the listed columns
 * the source really has, and drops values for the rest. generateSampleData checks the scale and
 * that the source is empty, writes VAT rates when a config database is given, runs the generate
 * steps in a fixed order, then calls finish.
 */
#include "host/databases/generator.h"

#include "db/error.h"
#include "host/cli/host_error.h"
#include "host/databases/generator_internal.h"
#include "platform/cp1250.h"

#include <ibase.h>

#include <chrono>
#include <cmath>

namespace kerv::host {

namespace gen {

// ------------------------------------------------------------------ Rng

namespace {

// Advances x by a fixed step and scrambles the result; used to spread a seed over the state words
// and to turn a stream seed into a start value.
std::uint64_t splitmix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// k must lie in 1..63, since a shift by 64 is undefined; the callers pass 7 and 45.
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

// Each state word comes from a successive splitmix step of the one seed.
Rng::Rng(std::uint64_t seed) {
  std::uint64_t x = seed;
  for (auto& s : s_) s = splitmix(x);
}

// The same seed and name give the same sequence on every run. Different names give separate
// streams from one seed, so extra draws from one stream do not shift another.
Rng Rng::stream(std::uint64_t seed, std::string_view name) {
  std::uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a of the stream name
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  std::uint64_t x = seed ^ h;
  return Rng(splitmix(x));
}

std::uint64_t Rng::next() {
  // The output is taken from s_[1] before the update; the state is then mixed with xors, a shift
  // and a rotation.
  const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

std::uint32_t Rng::below(std::uint32_t n) {
  // Multiply-shift: exact integer arithmetic, the same everywhere.
  return static_cast<std::uint32_t>(((next() >> 32) * static_cast<std::uint64_t>(n)) >> 32);
}

// Inclusive at both ends: between(3, 5) draws below(3) and gives 3, 4 or 5.
int Rng::between(int lo, int hi) { return lo + static_cast<int>(below(static_cast<std::uint32_t>(hi - lo + 1))); }

// The top 53 bits times 2^-53 give a double in [0, 1).
double Rng::unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

// Squaring the uniform value favours small indexes: half the draws (u below 0.5) land below n/4.
// The clamp catches rounding at the top end.
std::uint32_t Rng::skewed(std::uint32_t n) {
  double u = unit();
  auto i = static_cast<std::uint32_t>(u * u * n);
  return i < n ? i : n - 1;
}

// ------------------------------------------------------------------ Loader

Loader::Loader(db::Attachment& db) : db_(db), tr_(db, db::TransactionOptions::importWait()), metadata_(db) {}

// A linear search by name. A new name gets a slot with zero rows, and slots are only appended, so
// an index once returned stays valid.
std::size_t Loader::table(const std::string& name) {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].first == name) return i;
  rows_.emplace_back(name, 0);
  return rows_.size() - 1;
}

void Loader::inserted(std::size_t table) {
  ++rows_[table].second;
  // Every 10000th row across all tables commits, so one transaction holds at most 10000 rows.
  if (++total_ % 10000 == 0) commit();
}

// Ids are counted in memory, not drawn from the database: the first call for a name gives 1.
int Loader::nextId(const std::string& sequence) { return ++sequences_[sequence]; }

void Loader::commit() {
  if (tr_.active()) tr_.commit();
}

// Rows are committed first. Each sequence then restarts at the last id this loader handed out,
// such as 250 after 250 nextId calls for it.
void Loader::finish() {
  commit();
  for (const auto& [seq, id] : sequences_) {
    db::Query q(db_, tr_, "ALTER SEQUENCE " + seq + " RESTART WITH " + std::to_string(id));
    q.execute();
  }
  commit();
  // The indexes were made on empty tables; the optimizer needs their real selectivity.
  std::vector<std::string> indexes;
  {
    // User indexes only, where the system flag is 0 or null; names are trimmed because the catalog
    // pads them.
    db::Query q(db_, tr_,
                "SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES "
                "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY RDB$INDEX_NAME");
    q.open();
    for (; !q.eof(); q.next()) indexes.push_back(q.fieldAt(0).asText());
  }
  // All names are read before any SET STATISTICS runs, so the catalog query is already closed.
  for (const auto& ix : indexes) {
    db::Query q(db_, tr_, "SET STATISTICS INDEX " + ix);
    q.execute();
  }
  commit();
}

// Returns a copy, in the order the tables were first named.
std::vector<std::pair<std::string, std::int64_t>> Loader::rows() const { return rows_; }

// ------------------------------------------------------------------ Table

Table::Table(Loader& loader, std::string name, std::string columns, std::string sequence)
    : loader_(loader), name_(std::move(name)), sequence_(std::move(sequence)), index_(loader.table(name_)),
      q_(loader.db(), loader.tr()) {
  // Splits the comma list, trims each name and keeps only the columns the source has; positions_
  // holds each listed column's parameter index, or -1. For example, "ID, A, B" without A gives
  // positions 0, -1, 1 and INSERT ... (ID, B) VALUES (?, ?). columns_ keeps the full listed count,
  // so a row always takes one value per listed column.
  std::string present, marks;
  int n = 0;
  // The <= also reads the name after the last comma.
  for (std::size_t from = 0; from <= columns.size();) {
    std::size_t comma = columns.find(',', from);
    if (comma == std::string::npos) comma = columns.size();
    const std::string column = trim(std::string_view(columns).substr(from, comma - from));
    from = comma + 1;
    if (!loader.metadata().hasColumn(name_, column)) {
      positions_.push_back(-1);
      continue;
    }
    positions_.push_back(n++);
    present += (present.empty() ? "" : ", ") + column;
    marks += marks.empty() ? "?" : ", ?";
  }
  columns_ = positions_.size();
  // A table with no present column gets no statement; insert() then discards its rows.
  if (n == 0) return;
  q_.setSql("INSERT INTO " + name_ + " (" + present + ") VALUES (" + marks + ")");
  q_.prepare();
  if (q_.paramCount() != static_cast<std::size_t>(n))
    throw HostError("column list of " + name_ + " does not match its parameters");
}

// Without a sequence, ids count from 1 per Table object; with one, they come from the Loader and
// are shared by every Table naming that sequence.
int Table::nextId() { return sequence_.empty() ? ++localId_ : loader_.nextId(sequence_); }

// Steps to the next listed column; returns nullopt for a column the source lacks, so the put skips
// its value.
std::optional<db::ParamRef> Table::nextParam() {
  if (col_ >= columns_) throw HostError("too many values for a row of " + name_);
  const int p = positions_[col_++];
  if (p < 0) return std::nullopt;
  return q_.paramAt(static_cast<std::size_t>(p));
}

Table& Table::put(std::int64_t v) {
  if (auto p = nextParam()) p->setInt(v);
  return *this;
}

Table& Table::put(double v) {
  if (auto p = nextParam()) p->setDouble(v);
  return *this;
}

Table& Table::put(std::string_view v) {
  if (col_ < columns_ && positions_[col_] >= 0) {
    const db::FieldInfo& f = q_.inputLayout().field(static_cast<std::size_t>(positions_[col_]));
    // Text longer than a CHAR or VARCHAR column is cut to the column's length: 60 bytes into a
    // length of 40 keep the first 40.
    if ((f.type == SQL_VARYING || f.type == SQL_TEXT) && v.size() > f.length) v = v.substr(0, f.length);
  }
  if (auto p = nextParam()) p->setText(v);
  return *this;
}

Table& Table::put(DateTime v) {
  if (auto p = nextParam()) p->setDateTime(v);
  return *this;
}

Table& Table::putNull() {
  if (auto p = nextParam()) p->setNull();
  return *this;
}

// An empty string is stored as NULL.
Table& Table::putOpt(std::string_view v) { return v.empty() ? putNull() : put(v); }

// An id of 0 or below means no reference and stores NULL.
Table& Table::putRef(int id) { return id > 0 ? put(id) : putNull(); }

Table& Table::putBlob(std::string_view bytes) {
  if (auto p = nextParam()) p->setBlob(bytes);
  return *this;
}

void Table::insert() {
  // Every listed column needs a value, even the ones the source lacks.
  if (col_ != columns_)
    throw HostError("row of " + name_ + " has " + std::to_string(col_) + " of " + std::to_string(columns_) + " values");
  if (!q_.prepared()) {  // the source has no such table
    col_ = 0;
    return;
  }
  try {
    q_.execute();
  } catch (db::DbError& e) {
    throw HostError("writing " + name_ + " failed: " + terminalText(e.what()));
  }
  // col_ is reset so the next row can start; the row counts toward the Loader only after a
  // successful execute.
  col_ = 0;
  loader_.inserted(index_);
}

// ------------------------------------------------------------------ helpers

std::string cp(std::string_view utf8) { return utf8ToCp1250(utf8); }

// Folds the accented letters listed to plain ASCII and lowercases A–Z. The mapping works by
// position, so both strings must line up byte for byte after conversion to CP1250. Other high
// bytes pass through unchanged.
std::string asciiLower(std::string_view text) {
  static const std::string from = cp("ąćęłńóśźżĄĆĘŁŃÓŚŹŻäöüßéěčřšžýáíůÄÖÜÉĚČŘŠŽÝÁÍŮ");
  static const std::string to = "acelnoszzACELNOSZZaouseecrszyaiuAOUEECRSZYAIU";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    std::size_t k = static_cast<unsigned char>(c) < 0x80 ? std::string::npos : from.find(c);
    char a = k == std::string::npos || k >= to.size() ? c : to[k];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    out.push_back(a);
  }
  return out;
}

std::string feminine(const std::string& s) {
  auto ends = [&](std::string_view e) { return s.size() > e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0; };
  // A surname ending in ski, cki or dzki and longer than the ending changes its last letter:
  // "Kowalski" becomes "Kowalska".
  if (ends("ski") || ends("cki") || ends("dzki")) return s.substr(0, s.size() - 1) + "a";
  return s;
}

// Zeros go on the left up to the width: padded(42, 5) gives "00042". A longer number is kept
// whole.
std::string padded(long long v, int width) {
  std::string t = std::to_string(v);
  while (static_cast<int>(t.size()) < width) t.insert(t.begin(), '0');
  return t;
}

// Rounds to cents: money(3.14159) gives 3.14.
double money(double v) { return std::round(v * 100.0) / 100.0; }

int Context::count(double atScaleOne, int minimum) const {
  // Scales and rounds a count given for scale 1, then lifts it to the minimum: 40 at scale 0.01
  // rounds to 0 and becomes `minimum`; at scale 2.5 it gives 100.
  auto n = static_cast<long long>(std::llround(atScaleOne * options.scale));
  return static_cast<int>(n < minimum ? minimum : n);
}

void Context::progress(const std::string& line) const {
  if (options.progress) options.progress(line);
}

// ------------------------------------------------------------------ configuration database

namespace {

void generateVatRates(db::Attachment& config) {
  // Uses its own Loader on the config database, separate from the source's.
  Loader l(config);
  {
    db::Query any(config, l.tr(), "SELECT COUNT(*) FROM STAWKI");
    any.open();
    if (any.fieldAt(0).asInt64() > 0) return;  // an existing set of rates stays as it is
  }
  struct Rate {
    int id;
    const char* name;
    int value;
    int active;
  };
  // Ids as goods refer to them; the two old rates stay for old goods.
  static const Rate rates[] = {{1, "23%", 23, 1}, {2, "8%", 8, 1},   {3, "5%", 5, 1},   {4, "0%", 0, 1},
                               {5, "zw", 0, 1},   {6, "np", 0, 1},   {7, "22%", 22, 0}, {8, "7%", 7, 0}};
  Table stawki(l, "STAWKI", "ID, NAZWA, WARTOSC, AKTYWNA");
  for (const auto& r : rates) stawki.put(r.id).put(r.name).put(r.value).put(r.active).insert();
  l.commit();
}

// A row in any one of the four tables refuses the run; FIRST 1 keeps each probe to a single row.
void refuseFilledSource(db::Attachment& source) {
  db::Transaction tr(source, db::TransactionOptions::importWait());
  for (const char* table : {"GM_MAGAZYNY", "GM_TOWARY", "R3_CONTACTS", "R3_ACCOUNT_DOCUMENTS"}) {
    db::Query q(source, tr, std::string("SELECT FIRST 1 1 FROM ") + table);
    q.open();
    if (q.rowCount() > 0)
      throw HostError(std::string("the source database already holds data (table ") + table +
                      "); generate into a newly created one");
  }
  tr.commit();
}

}  // namespace

}  // namespace gen

GeneratorSummary generateSampleData(db::Attachment& source, db::Attachment* config, const GeneratorOptions& options) {
  // The negated test also refuses NaN, which fails every comparison.
  if (!(options.scale > 0) || options.scale > 10000) throw HostError("the scale must be above 0 and at most 10000");
  auto started = std::chrono::steady_clock::now();
  gen::refuseFilledSource(source);

  gen::Context ctx;
  ctx.options = options;
  // The year ends on endDate, or on today when endDate is the zero date; firstDay lies 364 days
  // earlier, so 365 days are covered, both ends included.
  ctx.lastDay = options.endDate == kZeroDate ? DateTime::today() : options.endDate.date();
  ctx.firstDay = ctx.lastDay + (-364.0);
  gen::Loader loader(source);
  ctx.loader = &loader;

  // Without a config database, the VAT rates are skipped.
  if (config) {
    ctx.progress("VAT rates");
    gen::generateVatRates(*config);
  }
  ctx.progress("dictionaries");
  gen::generateDictionaries(ctx);
  ctx.progress("employees");
  gen::generateEmployees(ctx);
  ctx.progress("contractors");
  gen::generateContractors(ctx);
  ctx.progress("contact persons");
  gen::generateContactPersons(ctx);
  ctx.progress("goods, prices, stock, pictures");
  gen::generateGoods(ctx);
  ctx.progress("trade and warehouse documents, settlements, payments");
  gen::generateTradeDocuments(ctx);
  ctx.progress("sequences and index statistics");
  // finish commits the remaining rows before it restarts the sequences and refreshes the
  // statistics.
  loader.finish();

  GeneratorSummary s;
  s.rows = loader.rows();
  s.totalRows = loader.totalRows();
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return s;
}

}  // namespace kerv::host
