/*
 * Reads, adds, changes and removes import configurations, which are the rows of the KONFIMPORT
 * table of a CRM database, and turns their option masks and INFOBLOB texts to and from readable
 * form. Every operation first reads the table's columns and types from the RDB$ system tables. A
 * KonfImportRow, which holds column names with optional texts, is therefore checked against the
 * real table, and bindValue converts each text to its column's type; reading goes the other way,
 * through cellText into KonfImportView. Each change runs in its own importWait transaction, which
 * commits only after the statement succeeds, and database errors are thrown again as HostError.
 * openCrmDatabase refuses a database without KONFIMPORT and names what that database seems to be
 * instead.
 */
#include "host/databases/konfimport.h"

#include "db/error.h"
#include "db/options.h"
#include "db/query.h"
#include "db/transaction.h"
#include "host/cli/host_error.h"
#include "host/databases/create_db.h"
#include "host/databases/generator.h"
#include "platform/cp1250.h"
#include "platform/formats.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kerv::host {

// Trims the text, then requires from_chars to consume all of it: " 42 " gives 42, while "", "42x",
// "+5" and values beyond long long give false.
bool parseInteger(const std::string& text, long long& v) {
  std::string t = trim(text);
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return !t.empty() && ec == std::errc() && p == t.data() + t.size();
}

namespace {

// Only a to z change, so the bytes of UTF-8 letters pass through untouched; column names are
// matched in this upper-case form.
std::string upperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Type of one KONFIMPORT column as the system tables describe it. bindValue and cellText switch on
// fieldType and use scale to tell scaled numbers from whole ones.
struct ColumnType {
  std::string name;
  int fieldType = 0;  // RDB$FIELD_TYPE
  int subType = 0;
  int scale = 0;
  int length = 0;  // characters for texts
};

// RDB$FIELD_TYPE values.
constexpr int kShort = 7, kLong = 8, kInt64 = 16, kFloat = 10, kDouble = 27, kDate = 12, kTime = 13,
              kTimestamp = 35, kText = 14, kVarying = 37, kBlob = 261;

// Columns come in field-position order, which readRows relies on to pair values with names. Names
// are trimmed because the system tables return them padded with blanks. A missing table and a
// table without columns both end in the same error.
std::vector<ColumnType> konfImportColumns(db::Attachment& crm, db::Transaction& tr) {
  db::Query q(crm, tr,
              "SELECT RF.RDB$FIELD_NAME, F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, F.RDB$FIELD_SCALE, "
              "F.RDB$CHARACTER_LENGTH "
              "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
              "WHERE RF.RDB$RELATION_NAME = 'KONFIMPORT' ORDER BY RF.RDB$FIELD_POSITION");
  q.open();
  std::vector<ColumnType> out;
  for (; !q.eof(); q.next()) {
    ColumnType c;
    c.name = trim(q.fieldAt(0).asText());
    c.fieldType = q.fieldAt(1).asInt();
    c.subType = q.fieldAt(2).asInt();
    c.scale = q.fieldAt(3).asInt();
    c.length = q.fieldAt(4).asInt();
    out.push_back(c);
  }
  if (out.empty()) throw HostError("the CRM database has no table KONFIMPORT");
  return out;
}


// Throws on an unknown name and lists every column, so a mistyped name in a row is reported along
// with the names it could have been.
const ColumnType& typeOf(const std::vector<ColumnType>& columns, const std::string& name) {
  for (const auto& c : columns)
    if (c.name == name) return c;
  std::string known;
  for (const auto& c : columns) known += (known.empty() ? "" : ", ") + c.name;
  throw HostError("KONFIMPORT has no column " + name + " (columns: " + known + ")");
}

/// Binds a value typed as its column: numbers, dates and texts from what was typed.
void bindValue(db::ParamRef p, const ColumnType& t, const ColumnValue& v) {
  // A value of nullopt becomes NULL whatever the column's type.
  if (!v.text) {
    p.setNull();
    return;
  }
  const std::string& text = *v.text;
  switch (t.fieldType) {
    case kShort:
    case kLong:
    case kInt64: {
      long long n = 0;
      // Only scale 0 is read as a whole number; a scaled number such as "12.50" for a column with
      // scale -2 falls through to the floating-point path.
      if (t.scale == 0) {
        // Blank text becomes NULL rather than an error.
        if (trim(text).empty()) {
          p.setNull();
        } else if (parseInteger(text, n)) {
          p.setInt(n);
        } else {
          throw HostError(v.column + " needs a whole number, not '" + text + "'");
        }
        break;
      }
      [[fallthrough]];
    }
    case kFloat:
    case kDouble: {
      std::string t2 = trim(text);
      char* end = nullptr;
      // strtod must reach the end of the trimmed text, so "3.5 kg" is refused; blank text becomes
      // NULL.
      double d = std::strtod(t2.c_str(), &end);
      if (t2.empty())
        p.setNull();
      else if (end && !*end)
        p.setDouble(d);
      else
        throw HostError(v.column + " needs a number, not '" + text + "'");
      break;
    }
    case kDate:
    case kTime:
    case kTimestamp: {
      if (trim(text).empty()) {
        p.setNull();
        break;
      }
      // Accepts everything parseDateArgument does, "now" included, which is how defaultRow's
      // DATAWPISU gets the moment of the insert.
      auto dt = parseDateArgument(text);
      if (!dt)
        throw HostError(v.column + " needs a date (yyyy-mm-dd[ hh:mm[:ss]], now) or a number of days, not '" + text +
                        "'");
      p.setDateTime(*dt);
      break;
    }
    case kText:
    case kVarying: {
      // The length is checked after conversion to CP1250, one byte per character, so "Łódź" counts
      // 4 against the limit although it takes 7 bytes in UTF-8. A length of 0 skips the check.
      std::string cp = utf8ToCp1250(text);
      if (t.length > 0 && cp.size() > static_cast<std::size_t>(t.length))
        throw HostError(v.column + " holds at most " + std::to_string(t.length) + " characters");
      p.setText(cp);
      break;
    }
    case kBlob:
      // Blobs get no length check.
      p.setBlob(utf8ToCp1250(text));
      break;
    default:
      // Any other field type is refused.
      throw HostError("column " + v.column + " has a type this program cannot set");
  }
}

}  // namespace

// Names are trimmed and upper-cased, so " aktywny" and "AKTYWNY" are the same column. Setting a
// column again replaces its value in place, so the order of first setting is kept; nullopt stands
// for NULL.
void KonfImportRow::set(const std::string& column, std::optional<std::string> text) {
  std::string name = upperAscii(trim(column));
  for (auto& v : values_)
    if (v.column == name) {
      v.text = std::move(text);
      return;
    }
  values_.push_back({name, std::move(text)});
}

// The name is upper-cased but not trimmed. nullptr means the column was never set, and a pointer
// to nullopt means it was set to NULL; the pointer points into values_, and a later set that adds
// a column can invalidate it.
const std::optional<std::string>* KonfImportRow::find(const std::string& column) const {
  std::string name = upperAscii(column);
  for (const auto& v : values_)
    if (v.column == name) return &v.text;
  return nullptr;
}

// Comma-separated KEY=value items whose values are the price-kind constants, in the form
// setInfoBlobItem can edit.
std::string defaultInfoBlob() {
  using namespace std::string_literals;
  return "C_CENY_IMPORT_DETAL="s + std::to_string(kPriceKindRetail) + ",C_CENY_IMPORT_A=" +
         std::to_string(kPriceKindA) + ",C_CENY_IMPORT_B=" + std::to_string(kPriceKindB) +
         ",C_CENY_IMPORT_C=" + std::to_string(kPriceKindC) + ",C_CENY_IMPORT_D=" + std::to_string(kPriceKindD) +
         ",C_OPIS_TOWARU_DO=1";
}

// Example: "A=1,B=2,A=3" with key A and value 9 gives "A=9,B=2": the first match is replaced where
// it stands, later matches are dropped, and an empty value removes the key. A key that is not
// found is appended, and an item without '=' is named by its whole text.
std::string setInfoBlobItem(const std::string& infoBlob, const std::string& key, const std::string& value) {
  // Items of the texts this program writes are separated by commas and hold no quotes.
  std::vector<std::string> items;
  std::size_t start = 0;
  bool replaced = false;
  // Looping up to size inclusive reads the item after the last comma; setting start past the end
  // ends the loop.
  while (start <= infoBlob.size()) {
    std::size_t comma = infoBlob.find(',', start);
    std::string item = trim(infoBlob.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    start = comma == std::string::npos ? infoBlob.size() + 1 : comma + 1;
    // Empty items, such as those from ",," or a trailing comma, are dropped from the output.
    if (item.empty()) continue;
    std::string name = item.substr(0, item.find('='));
    if (sameText(trim(name), key)) {
      if (!replaced && !value.empty()) items.push_back(key + "=" + value);
      replaced = true;
      continue;
    }
    items.push_back(item);
  }
  if (!replaced && !value.empty()) items.push_back(key + "=" + value);
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ",") + i;
  return out;
}

std::optional<DateTime> parseDateArgument(const std::string& raw) {
  std::string text = trim(raw);
  // Keywords are tried first, then parseDateTime's formats, then the pattern below, and last a
  // plain number of days.
  if (text == "now") return DateTime::now();
  if (text == "today") return DateTime::today();
  if (auto dt = parseDateTime(text)) return dt;
  // yyyy-mm-dd[ hh:mm[:ss]]
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
  // n counts the fields filled: 3 is a bare date, accepted only at exactly 10 characters, so
  // "2024-01-05x" is refused; 5 adds hh:mm and 6 adds seconds. A count of 4 (an hour alone) or 7
  // (text after the seconds) is refused. "2024-03-15 08:30" gives tryEncode(2024, 3, 15, 8, 30,
  // 0).
  if (n == 3 || n == 5 || n == 6) {
    if (text.size() == 10 || n >= 5) return DateTime::tryEncode(y, mo, d, h, mi, s);
  }
  char* end = nullptr;
  // Any text strtod reads in full is taken as a number of days; empty text gives nullopt.
  double days = std::strtod(text.c_str(), &end);
  if (!text.empty() && end && !*end) return DateTime(days);
  return std::nullopt;
}

// Values are texts written as a user would type them and converted per column on insert; a caller
// can replace any of them with set. An empty text becomes NULL in numeric and date columns but
// stays an empty string in text columns.
KonfImportRow defaultRow(const KonfImportSettings& s) {
  KonfImportRow r;
  r.set("AKTYWNY", "1");
  r.set("OPCJE", "0");
  r.set("OPCJEIMPORTU", std::to_string(kDefaultImportOptions));
  r.set("OPCJEAKTUALIZACJI", std::to_string(kDefaultUpdateOptions));
  r.set("KATALOG1", s.logDir);
  r.set("NAZWASKROTKON", std::string(kRetailContractorShortName));
  r.set("WERSJAZRODLA", "1");
  r.set("IDOPERATORA", "1");
  r.set("MAGAZYNDEF", "");
  r.set("INFOBLOB", defaultInfoBlob());
  r.set("SERWER", clientDatabaseName(s.sourceDatabase));
  r.set("SCIEZKA", clientDatabaseName(s.configDatabase));
  r.set("LOGIN", "");
  r.set("HASLO", "");
  r.set("IDODDZIALU", "1");
  r.set("OKRESANALIZY", "12");
  r.set("JESTURUCHOMIONY", "0");
  r.set("DATAWPISU", "now");
  return r;
}

namespace {

// The name is bound as a parameter and compared exactly, so it must be given in its stored upper
// case.
bool hasTable(db::Attachment& db, db::Transaction& tr, const char* table) {
  db::Query q(db, tr, "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = :T");
  q.param("T").setText(table);
  q.open();
  return q.fieldAt(0).asInt() > 0;
}

}  // namespace

// An empty result means the database has KONFIMPORT. Otherwise the reason also names the kind of
// database when tables of a source or a configuration database are found, pointing at the option
// that database belongs to.
std::string crmDatabaseProblem(db::Attachment& db) {
  db::TransactionOptions o;
  o.readOnly = true;
  db::Transaction tr(db, o);
  if (hasTable(db, tr, "KONFIMPORT")) return {};
  std::string why = "it has no import configurations (no KONFIMPORT table)";
  if (hasTable(db, tr, "GM_TOWARY") || hasTable(db, tr, "R3_CONTACTS"))
    why += "; it looks like a source database of the ERP, which goes into a configuration ('--source')";
  else if (hasTable(db, tr, "STAWKI"))
    why += "; it looks like the source's configuration database ('--config-db')";
  return why;
}

// The caller owns the returned attachment; a database that fails the check is refused before any
// configuration is read.
std::unique_ptr<db::Attachment> openCrmDatabase(const std::string& database, const DbLogin& login) {
  auto att = openDatabase(database, 1, login);
  if (std::string why = crmDatabaseProblem(*att); !why.empty())
    throw HostError(database + " is not a CRM database: " + why);
  return att;
}

int insertKonfImport(db::Attachment& crm, const KonfImportRow& row) {
  db::Transaction tr(crm, db::TransactionOptions::importWait());
  const auto columns = konfImportColumns(crm, tr);
  // All names are checked before the generator is advanced, so a misspelt column uses up no id.
  for (const auto& v : row.values()) typeOf(columns, v.column);

  long long id = 0;
  const std::optional<std::string>* given = row.find("IDKONFIMPORT");
  // An IDKONFIMPORT given as text is used as the id; when it is absent or NULL, the next value of
  // GEN_KONFIMPORT_ID is taken.
  if (given && given->has_value()) {
    if (!parseInteger(**given, id)) throw HostError("IDKONFIMPORT must be a whole number, not '" + **given + "'");
  } else {
    db::Query g(crm, tr, "SELECT GEN_ID(GEN_KONFIMPORT_ID, 1) FROM RDB$DATABASE");
    g.open();
    id = g.fieldAt(0).asInt64();
  }

  // The id is always parameter 0, so it is skipped in the loop below wherever it stands in the
  // row.
  std::string cols = "IDKONFIMPORT", marks = "?";
  std::vector<const ColumnValue*> bound;
  for (const auto& v : row.values()) {
    if (v.column == "IDKONFIMPORT") continue;
    cols += ", " + v.column;
    marks += ", ?";
    bound.push_back(&v);
  }
  db::Query ins(crm, tr, "INSERT INTO KONFIMPORT (" + cols + ") VALUES (" + marks + ")");
  ins.prepare();
  ins.paramAt(0).setInt(id);
  // Parameters follow the order of bound, which is the order of the row.
  for (std::size_t i = 0; i < bound.size(); ++i)
    bindValue(ins.paramAt(i + 1), typeOf(columns, bound[i]->column), *bound[i]);
  try {
    ins.execute();
    tr.commit();
  } catch (const db::DbError& e) {
    throw HostError("adding the configuration failed: " + terminalText(e.what()));
  }
  return static_cast<int>(id);
}

bool updateKonfImport(db::Attachment& crm, int id, const KonfImportRow& row) {
  db::Transaction tr(crm, db::TransactionOptions::importWait());
  const auto columns = konfImportColumns(crm, tr);
  std::string sets;
  std::vector<const ColumnValue*> bound;
  for (const auto& v : row.values()) {
    typeOf(columns, v.column);
    // The key is refused because it is the WHERE condition.
    if (v.column == "IDKONFIMPORT") throw HostError("the id of a configuration (IDKONFIMPORT) cannot be changed");
    sets += (sets.empty() ? "" : ", ") + v.column + " = ?";
    bound.push_back(&v);
  }
  // With nothing to set, the result only tells whether the row exists, read in a transaction of
  // its own.
  if (bound.empty()) return static_cast<bool>(readKonfImport(crm, id));
  db::Query upd(crm, tr, "UPDATE KONFIMPORT SET " + sets + " WHERE IDKONFIMPORT = ?");
  upd.prepare();
  for (std::size_t i = 0; i < bound.size(); ++i)
    bindValue(upd.paramAt(i), typeOf(columns, bound[i]->column), *bound[i]);
  // The id is bound after the SET values, as the last parameter.
  upd.paramAt(bound.size()).setInt(id);
  try {
    upd.execute();
    // rowsAffected is read before the commit; 0 means no configuration has that id, and this is
    // reported as false rather than as an error.
    const bool found = upd.rowsAffected() > 0;
    tr.commit();
    return found;
  } catch (const db::DbError& e) {
    throw HostError("changing the configuration failed: " + terminalText(e.what()));
  }
}

bool deleteKonfImport(db::Attachment& crm, int id) {
  db::Transaction tr(crm, db::TransactionOptions::importWait());
  db::Query del(crm, tr, "DELETE FROM KONFIMPORT WHERE IDKONFIMPORT = :ID");
  del.param("ID").setInt(id);
  try {
    del.execute();
    // false when no row has that id.
    const bool found = del.rowsAffected() > 0;
    tr.commit();
    return found;
  } catch (const db::DbError& e) {
    throw HostError("removing the configuration failed: " + terminalText(e.what()));
  }
}

// An absent column and a NULL one both give an empty string; names must match exactly.
std::string KonfImportView::text(const std::string& column) const {
  for (const auto& c : columns)
    if (c.column == column) return c.text.value_or("");
  return {};
}

// Blank, NULL or non-integer text gives fallback.
long long KonfImportView::number(const std::string& column, long long fallback) const {
  long long v = 0;
  const std::string t = text(column);
  return parseInteger(t, v) ? v : fallback;
}

namespace {

// Turns one cell into the text shown to a user, the reverse direction of bindValue.
std::string cellText(const db::FieldRef& f, const ColumnType& t) {
  switch (t.fieldType) {
    case kDate:
    case kTime:
    case kTimestamp:
      // The interval is a span of days kept in a timestamp.
      if (t.name == "INTERWALAUTOIMP") return formatGeneral(f.asDateTime().value);
      return formatDateTime("yyyy-mm-dd hh:nn:ss", f.asDateTime());
    case kFloat:
    case kDouble:
      return formatGeneral(f.asDouble());
    case kBlob:
      return cp1250ToUtf8(f.asBlob());
    case kText:
    case kVarying:
      // CHAR values come back padded with blanks, hence the trim; blobs keep their text as stored.
      return cp1250ToUtf8(trim(f.asText()));
    default:
      // Whole integers print as such; scaled ones go through double.
      return t.scale != 0 ? formatGeneral(f.asDouble()) : std::to_string(f.asInt64());
  }
}

// std::nullopt reads all rows and an id reads that one row; both are ordered by IDKONFIMPORT.
std::vector<KonfImportView> readRows(db::Attachment& crm, std::optional<int> id) {
  db::TransactionOptions o;
  o.readOnly = true;
  db::Transaction tr(crm, o);
  const auto columns = konfImportColumns(crm, tr);
  std::string list;
  for (const auto& c : columns) list += (list.empty() ? "" : ", ") + c.name;
  db::Query q(crm, tr,
              "SELECT " + list + " FROM KONFIMPORT" + (id ? " WHERE IDKONFIMPORT = :ID" : "") +
                  " ORDER BY IDKONFIMPORT");
  if (id) q.param("ID").setInt(*id);
  q.open();
  std::vector<KonfImportView> out;
  for (; !q.eof(); q.next()) {
    KonfImportView v;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const db::FieldRef f = q.fieldAt(i);
      // NULL cells stay nullopt in columns, apart from empty text, although text() later treats
      // the two alike.
      v.columns.push_back({columns[i].name, f.isNull() ? std::nullopt : std::optional(cellText(f, columns[i]))});
    }
    // v.number parses the IDKONFIMPORT text that cellText produced.
    v.id = static_cast<int>(v.number("IDKONFIMPORT"));
    out.push_back(std::move(v));
  }
  tr.commit();
  return out;
}

}  // namespace

std::vector<KonfImportView> readKonfImports(db::Attachment& crm) { return readRows(crm, std::nullopt); }

std::optional<KonfImportView> readKonfImport(db::Attachment& crm, int id) {
  auto rows = readRows(crm, id);
  if (rows.empty()) return std::nullopt;
  // readRows was filtered by the id, so the first row is the match.
  return std::move(rows.front());
}

// OPIS is preferred over NAZWA by the order of the loop, and only text or blob columns qualify;
// the column list is read again for each candidate.
std::optional<std::string> nameColumn(db::Attachment& crm) {
  db::TransactionOptions o;
  o.readOnly = true;
  db::Transaction tr(crm, o);
  // Not columns the worker knows: used only where a CRM has them.
  for (const char* candidate : {"OPIS", "NAZWA"})
    for (const auto& c : konfImportColumns(crm, tr))
      if (c.name == candidate && (c.fieldType == kText || c.fieldType == kVarying || c.fieldType == kBlob))
        return c.name;
  return std::nullopt;
}

std::string configurationName(const KonfImportView& row, const std::optional<std::string>& column) {
  // A blank name falls through to the generated one.
  if (column)
    if (std::string name = trim(row.text(*column)); !name.empty()) return name;
  std::string source = row.text("SERWER");
  // Only the part after the last '/', '\\' or ':' is kept: a SERWER of "srv:/data/shop.fdb" with a
  // blank MAGAZYNDEF gives "shop.fdb all warehouses".
  if (auto slash = source.find_last_of("/\\:"); slash != std::string::npos) source = source.substr(slash + 1);
  if (source.empty()) source = "no source";
  const std::string warehouses = trim(row.text("MAGAZYNDEF"));
  return source + " " + (warehouses.empty() || warehouses == "," ? std::string("all warehouses") : warehouses);
}

// Each entry pairs a column, a bit number, the name users give the option by and a description.
// optionNames, findOptionBit and parseOptionMask all read this one table, which is built on first
// use.
const std::vector<OptionBit>& optionBits() {
  static const std::vector<OptionBit> bits = {
      {"OPCJE", 0, "LogSzczegolowy", "detailed run log, kept as a dated file"},
      {"OPCJEIMPORTU", 1, "ImportTowarow", "import goods with their prices"},
      {"OPCJEIMPORTU", 2, "ImportKontrahentow", "import contractors"},
      {"OPCJEIMPORTU", 3, "ImportKontaktow", "import contact persons, pair employees"},
      {"OPCJEIMPORTU", 4, "ImportDokumentowHandlowych", "import invoices, their items, payments"},
      {"OPCJEIMPORTU", 7, "KontrahenciManager", "contractors' caretakers"},
      {"OPCJEIMPORTU", 8, "SZUKACNIPSKROT", "match contractors by tax id, short name"},
      {"OPCJEIMPORTU", 9, "SZUKACNIP", "match contractors by tax id"},
      {"OPCJEIMPORTU", 10, "SZUKACSKROT", "match contractors by short name"},
      {"OPCJEIMPORTU", 11, "SZUKACNAZWA", "match contractors by name"},
      {"OPCJEIMPORTU", 12, "SZUKACFAKTKLUCZ", "match invoices' contractors by key"},
      {"OPCJEIMPORTU", 13, "NIEDODAJNOWEGO", "add no new contractors"},
      {"OPCJEIMPORTU", 15, "Handlowy", "goods are trade goods"},
      {"OPCJEIMPORTU", 16, "Promocyjny", "goods are promotional"},
      {"OPCJEIMPORTU", 17, "Serwisowy", "goods are service goods"},
      {"OPCJEIMPORTU", 18, "Produkcyjny", "goods are production goods"},
      {"OPCJEIMPORTU", 19, "Produkt", "goods are products"},
      {"OPCJEIMPORTU", 21, "ImportDokumentowWM", "import warehouse receipts and issues"},
      {"OPCJEIMPORTU", 22, "ImportStanow", "import stock levels"},
      {"OPCJEIMPORTU", 25, "ArchiwizacjaTowarow", "archive goods gone from the source"},
      {"OPCJEIMPORTU", 26, "ArchiwizacjaKontrahentow", "archive contractors gone from the source"},
      {"OPCJEIMPORTU", 27, "ArchiwizacjaPowiadomOpiekuna", "tell an archived contractor's caretaker"},
      {"OPCJEIMPORTU", 28, "ArchiwizacjaPowiadomAdmina", "tell the administrators of archivings"},
      {"OPCJEIMPORTU", 29, "ImportZdjec", "import goods' pictures"},
      {"OPCJEIMPORTU", 30, "ImportOpisow", "import goods' descriptions"},
      {"OPCJEIMPORTU", 31, "KontrahenciBEZNIP", "contractors without a tax id"},
      {"OPCJEAKTUALIZACJI", 0, "KontrahenciWszystkieDane", "update all of a contractor's data"},
      {"OPCJEAKTUALIZACJI", 1, "KontrahenciDaneTeleAdresowe", "update contractors' addresses and phones"},
      {"OPCJEAKTUALIZACJI", 2, "KontrahenciLimitKredytu", "update contractors' credit limits"},
      {"OPCJEAKTUALIZACJI", 10, "KontaktyWszystkieDane", "update all of a contact person's data"},
      {"OPCJEAKTUALIZACJI", 11, "KontaktyDaneTeleAdresowe", "update persons' addresses and phones"},
      {"OPCJEAKTUALIZACJI", 12, "KontrahenciNIPREGON", "update contractors' tax ids"},
      {"OPCJEAKTUALIZACJI", 14, "KontaktyNazwiskoStanowisko", "update persons' names and positions"},
      {"OPCJEAKTUALIZACJI", 15, "KontaktyNipPesel", "update persons' tax and personal ids"},
      {"OPCJEAKTUALIZACJI", 16, "TowaryWszystkieDane", "update all of a good's data"},
  };
  return bits;
}

// Names are compared with sameText, and the first match in table order is returned whatever its
// column; parseOptionMask checks the column itself.
const OptionBit* findOptionBit(std::string_view name) {
  for (const OptionBit& b : optionBits())
    if (sameText(b.name, name)) return &b;
  return nullptr;
}

// Example: OPCJEIMPORTU 6 sets bits 1 and 2 and gives ImportTowarow and ImportKontrahentow; a bit
// without an entry is listed as "bit N". The cast keeps bit 31 of a negative mask, so -2147483648
// gives KontrahenciBEZNIP.
std::vector<std::string> optionNames(const char* column, long long mask) {
  std::vector<std::string> out;
  const auto bits = static_cast<std::uint32_t>(mask);
  for (int bit = 0; bit < 32; ++bit) {
    if (!((bits >> bit) & 1U)) continue;
    const OptionBit* named = nullptr;
    for (const OptionBit& b : optionBits())
      if (std::string_view(b.column) == column && b.bit == bit) named = &b;
    out.push_back(named ? named->name : "bit " + std::to_string(bit));
  }
  return out;
}

// A number is tried first. strtoll with base 0 reads "0x" as hex and a leading 0 as octal, so "08"
// is not a number and is looked up as a name instead.
long long parseOptionMask(const char* column, const std::string& text) {
  const std::string t = trim(text);
  char* end = nullptr;
  const long long m = std::strtoll(t.c_str(), &end, 0);
  if (!t.empty() && end && !*end) {
    // Values from -2147483648 to 4294967295 are accepted, covering both the signed and the
    // unsigned reading of 32 bits; 0x80000000 is stored as -2147483648.
    if (m < -2147483648LL || m > 4294967295LL)
      throw HostError(std::string(column) + " is a 32-bit mask, not '" + t + "'");
    // Kept in a 32-bit INTEGER: bit 31 makes it negative.
    return m > 2147483647LL ? m - 4294967296LL : m;
  }
  std::uint32_t bits = 0;
  // Otherwise the text is a comma list of option names of this column, combined by OR; empty names
  // are skipped.
  for (const std::string& name : db::podzielTekstPrzecinkowy(t)) {
    if (name.empty()) continue;
    const OptionBit* b = findOptionBit(name);
    if (!b || std::string_view(b->column) != column) {
      std::string known;
      for (const OptionBit& o : optionBits())
        if (std::string_view(o.column) == column) known += (known.empty() ? "" : ", ") + std::string(o.name);
      throw HostError("'" + name + "' is no option of " + column + " (its options: " + known + ")");
    }
    bits |= std::uint32_t{1} << b->bit;
  }
  // The cast gives the same signed form as the numeric path, with bit 31 making the value
  // negative.
  return static_cast<std::int32_t>(bits);
}

}  // namespace kerv::host
