#include "host/databases/konfimport.h"

#include "db/error.h"
#include "db/query.h"
#include "db/transaction.h"
#include "host/cli/host_error.h"
#include "host/databases/create_db.h"
#include "host/databases/generator.h"
#include "platform/cp1250.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace kerv::host {

namespace {

std::string upperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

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

bool parseInteger(const std::string& text, long long& v) {
  std::string t = trim(text);
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return !t.empty() && ec == std::errc() && p == t.data() + t.size();
}

}  // namespace

void KonfImportRow::set(const std::string& column, std::optional<std::string> text) {
  std::string name = upperAscii(trim(column));
  for (auto& v : values_)
    if (v.column == name) {
      v.text = std::move(text);
      return;
    }
  values_.push_back({name, std::move(text)});
}

const std::optional<std::string>* KonfImportRow::find(const std::string& column) const {
  std::string name = upperAscii(column);
  for (const auto& v : values_)
    if (v.column == name) return &v.text;
  return nullptr;
}

std::string defaultInfoBlob() {
  using namespace std::string_literals;
  return "C_CENY_IMPORT_DETAL="s + std::to_string(kPriceKindRetail) + ",C_CENY_IMPORT_A=" +
         std::to_string(kPriceKindA) + ",C_CENY_IMPORT_B=" + std::to_string(kPriceKindB) +
         ",C_CENY_IMPORT_C=" + std::to_string(kPriceKindC) + ",C_CENY_IMPORT_D=" + std::to_string(kPriceKindD) +
         ",C_OPIS_TOWARU_DO=1";
}

std::string setInfoBlobItem(const std::string& infoBlob, const std::string& key, const std::string& value) {
  // Items of the texts this program writes are separated by commas and hold no quotes.
  std::vector<std::string> items;
  std::size_t start = 0;
  bool replaced = false;
  while (start <= infoBlob.size()) {
    std::size_t comma = infoBlob.find(',', start);
    std::string item = trim(infoBlob.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    start = comma == std::string::npos ? infoBlob.size() + 1 : comma + 1;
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
  if (text == "now") return DateTime::now();
  if (text == "today") return DateTime::today();
  if (auto dt = parseDateTime(text)) return dt;
  // yyyy-mm-dd[ hh:mm[:ss]]
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
  if (n == 3 || n == 5 || n == 6) {
    if (text.size() == 10 || n >= 5) return DateTime::tryEncode(y, mo, d, h, mi, s);
  }
  char* end = nullptr;
  double days = std::strtod(text.c_str(), &end);
  if (!text.empty() && end && !*end) return DateTime(days);
  return std::nullopt;
}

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

int insertKonfImport(db::Attachment& crm, const KonfImportRow& row) {
  db::Transaction tr(crm, db::TransactionOptions::importWait());
  auto columns = konfImportColumns(crm, tr);
  auto typeOf = [&](const std::string& name) -> const ColumnType& {
    for (const auto& c : columns)
      if (c.name == name) return c;
    std::string known;
    for (const auto& c : columns) known += (known.empty() ? "" : ", ") + c.name;
    throw HostError("KONFIMPORT has no column " + name + " (columns: " + known + ")");
  };
  for (const auto& v : row.values()) typeOf(v.column);

  long long id = 0;
  const std::optional<std::string>* given = row.find("IDKONFIMPORT");
  if (given && given->has_value()) {
    if (!parseInteger(**given, id)) throw HostError("IDKONFIMPORT must be a whole number, not '" + **given + "'");
  } else {
    db::Query g(crm, tr, "SELECT GEN_ID(GEN_KONFIMPORT_ID, 1) FROM RDB$DATABASE");
    g.open();
    id = g.fieldAt(0).asInt64();
  }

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
  for (std::size_t i = 0; i < bound.size(); ++i) {
    const ColumnValue& v = *bound[i];
    db::ParamRef p = ins.paramAt(i + 1);
    if (!v.text) {
      p.setNull();
      continue;
    }
    const ColumnType& t = typeOf(v.column);
    const std::string& text = *v.text;
    switch (t.fieldType) {
      case kShort:
      case kLong:
      case kInt64: {
        long long n = 0;
        if (t.scale == 0) {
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
        auto dt = parseDateArgument(text);
        if (!dt)
          throw HostError(v.column + " needs a date (yyyy-mm-dd[ hh:mm[:ss]], now) or a number of days, not '" + text + "'");
        p.setDateTime(*dt);
        break;
      }
      case kText:
      case kVarying: {
        std::string cp = utf8ToCp1250(text);
        if (t.length > 0 && cp.size() > static_cast<std::size_t>(t.length))
          throw HostError(v.column + " holds at most " + std::to_string(t.length) + " characters");
        p.setText(cp);
        break;
      }
      case kBlob:
        p.setBlob(utf8ToCp1250(text));
        break;
      default:
        throw HostError("column " + v.column + " has a type this program cannot set");
    }
  }
  try {
    ins.execute();
    tr.commit();
  } catch (const db::DbError& e) {
    throw HostError("adding the configuration failed: " + terminalText(e.what()));
  }
  return static_cast<int>(id);
}

}  // namespace kerv::host
