#pragma once
// Adding an import configuration (a KONFIMPORT row) to a CRM database.

#include "db/attachment.h"
#include "platform/datetime.h"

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

/// Inserts the row, each value converted to its column's type (texts to CP1250);
/// returns IDKONFIMPORT (taken from the generator unless given). Unknown columns,
/// values of the wrong kind and texts too long are HostErrors.
int insertKonfImport(db::Attachment& crm, const KonfImportRow& row);

}  // namespace kerv::host
