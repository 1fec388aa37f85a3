#pragma once
// Import configurations (KONFIMPORT rows) of a CRM database: adding one,
// reading, changing and removing them, and the names of their option bits.

#include "db/attachment.h"
#include "host/databases/create_db.h"
#include "platform/datetime.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kerv::host {

/// OPCJEIMPORTU by default: every import and archiving phase on (goods, contractors,
/// contacts, trade and warehouse documents, stock, pictures, descriptions, both
/// archivings, with messages about archived contractors to their caretakers and
/// the administrators), caretakers imported, goods marked as trade goods; no
/// contractor matching beyond the mapping table and adding new contractors allowed.
inline constexpr int kDefaultImportOptions =
    (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4) | (1 << 7) | (1 << 15) | (1 << 21) | (1 << 22) |
    (1 << 25) | (1 << 26) | (1 << 27) | (1 << 28) | (1 << 29) | (1 << 30);
/// OPCJEAKTUALIZACJI by default: every update option of contractors, contacts and goods.
inline constexpr int kDefaultUpdateOptions =
    (1 << 0) | (1 << 1) | (1 << 2) | (1 << 10) | (1 << 11) | (1 << 12) | (1 << 14) | (1 << 15) | (1 << 16);

/// One column value given as text (UTF-8, as typed); no value means NULL.
struct ColumnValue {
  std::string column;
  std::optional<std::string> text;
};

/// The settings of a new configuration row, column by column, before they are typed.
class KonfImportRow {
 public:
  /// Sets a column (upper-cased name); a later value of the same column wins.
  void set(const std::string& column, std::optional<std::string> text);
  const std::optional<std::string>* find(const std::string& column) const;
  const std::vector<ColumnValue>& values() const { return values_; }

 private:
  std::vector<ColumnValue> values_;
};

/// A whole number, blanks around it allowed; false for anything else.
bool parseInteger(const std::string& text, long long& v);

/// Friendly settings of `kerv-import add-config`, turned into columns by `defaultRow`.
struct KonfImportSettings {
  std::string sourceDatabase;  ///< SERWER (a local path is made absolute)
  std::string configDatabase;  ///< SCIEZKA, empty for none
  std::string logDir;          ///< KATALOG1
};

/// The columns of a sensible configuration: all import options, every warehouse,
/// the price identifiers of the generated source in INFOBLOB, a year of documents.
KonfImportRow defaultRow(const KonfImportSettings& settings);

/// The INFOBLOB text naming the sample source's price kinds for the retail price and levels A to D.
std::string defaultInfoBlob();
/// Replaces (or with an empty value removes) one key=value item of an INFOBLOB text.
std::string setInfoBlobItem(const std::string& infoBlob, const std::string& key, const std::string& value);

/// "yyyy-mm-dd", "yyyy-mm-dd hh:mm[:ss]", "dd.mm.yyyy[ hh:mm[:ss]]", "now", "today",
/// or a plain number of days (an interval); no value when none of these.
std::optional<DateTime> parseDateArgument(const std::string& text);

/// Why a database cannot be the CRM of an import: empty when it has the
/// configuration table (KONFIMPORT); otherwise what it lacks, and what it looks
/// like instead (a source database of the ERP, say).
std::string crmDatabaseProblem(db::Attachment& db);

/// Opens the CRM database of a command: a HostError names the problem when the
/// file is missing, cannot be opened, or is not a CRM database.
std::unique_ptr<db::Attachment> openCrmDatabase(const std::string& database, const DbLogin& login);

/// Inserts the row, each value converted to its column's type (texts to CP1250);
/// returns IDKONFIMPORT (taken from the generator unless given). Unknown columns,
/// values of the wrong kind and texts too long are HostErrors.
int insertKonfImport(db::Attachment& crm, const KonfImportRow& row);

/// Changes the given columns of configuration `id` as insertKonfImport types them
/// (IDKONFIMPORT cannot be changed); false when there is no such row.
bool updateKonfImport(db::Attachment& crm, int id, const KonfImportRow& row);

/// Removes configuration `id`; false when there is no such row.
bool deleteKonfImport(db::Attachment& crm, int id);

/// One configuration row as texts, column by column in the table's order (UTF-8;
/// dates "yyyy-mm-dd hh:mm:ss", INTERWALAUTOIMP as days; NULL as no value).
struct KonfImportView {
  int id = 0;
  std::vector<ColumnValue> columns;
  /// The column's text; empty for NULL or a column the table does not have.
  std::string text(const std::string& column) const;
  /// The column as a whole number; `fallback` for NULL, a missing column or another text.
  long long number(const std::string& column, long long fallback = 0) const;
};
std::vector<KonfImportView> readKonfImports(db::Attachment& crm);
std::optional<KonfImportView> readKonfImport(db::Attachment& crm, int id);

/// The column that names configurations for people, when the CRM's KONFIMPORT
/// has one (OPIS or NAZWA, looked up in the metadata); nothing otherwise.
std::optional<std::string> nameColumn(db::Attachment& crm);
/// A configuration's name for people: the name column's text when there is one
/// and it is set; otherwise its source's file name and its warehouses ("erp.fdb
/// M1,M2", "erp.fdb all warehouses").
std::string configurationName(const KonfImportView& row, const std::optional<std::string>& column);

/// One named bit of a configuration's option masks (OPCJE, OPCJEIMPORTU,
/// OPCJEAKTUALIZACJI): the flag of the worker's options record it sets.
struct OptionBit {
  const char* column;
  int bit;
  const char* name;         ///< the flag's name, e.g. "ImportTowarow"
  const char* description;  ///< for people, e.g. "import goods with prices"
};
const std::vector<OptionBit>& optionBits();
/// The bit of a name (letter case ignored), or nothing.
const OptionBit* findOptionBit(std::string_view name);
/// The names of the bits set in a mask of `column`, and any unnamed bits as "bit N".
std::vector<std::string> optionNames(const char* column, long long mask);

/// A mask option's value: a number (decimal or 0x...) or a comma list of bit
/// names of `column` ("ImportTowarow,ImportStanow"). UsageError-like HostError otherwise.
long long parseOptionMask(const char* column, const std::string& text);

}  // namespace kerv::host
