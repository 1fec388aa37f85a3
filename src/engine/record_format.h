#pragma once
// The lines of the record channel: what a run left out (rejected or skipped
// records) and what it removed from the CRM (archived or deleted records), one
// line per record, for a host that asked for them (kHostRecordsVariable). The
// host messages carry rejection texts once per distinct text and the counters
// only as numbers; a host that lists every record it must account for reads
// them here. Shared by the worker, which writes the lines, and kerv-import,
// which reads them.
//
// A line: fields separated by tabs, ended by a line feed, texts in CP1250 with
// backslash, tab, carriage return and line feed escaped (\\ \t \r \n):
//   version  phase  outcome  counted  reason  cause  table  source-id  crm-id  name  text
// - version: kFormatRekordu;
// - phase: the key of the phase that was running (KluczFazy);
// - outcome: one of the letters below;
// - counted: 1 when the phase's counter line counts the record, 0 when it does
//   not (an on-demand import for another record, an outcome the phase does not count);
// - reason: a short fixed identifier of the kind of outcome ("no-contractor");
// - cause: empty when nothing more is known; otherwise what the configuration
//   chose ("warehouse=M2", "option=NIEDODAJNOWEGO", "period", "receipts"), what
//   the source says ("inactive-warehouse=M5"), or the rejection of another
//   record it follows from ("header=no-contractor", "contractor=...", "goods=...");
// - table, source-id: the source table and the record's id in it;
// - crm-id: the CRM id, empty when there is none;
// - name: the record's name or document number;
// - text: the worker's own text about it (its rejection text or detail line).

#include <string>
#include <string_view>
#include <vector>

namespace kerv::engine {

inline constexpr std::string_view kFormatRekordu = "1";

/// What happened to a record.
enum class TLosRekordu : char {
  Odrzucony = 'R',       ///< rejected: the CRM refused it, or it lacks what it needs
  Pominiety = 'S',       ///< skipped: passed over on purpose
  Zarchiwizowany = 'A',  ///< archived in the CRM (its source record is gone)
  Usuniety = 'D',        ///< deleted from the CRM (its source record is gone or changed)
};

/// Escapes one field of a record line.
inline std::string PoleRekordu(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

/// The fields of a record line (without its line feed), unescaped.
inline std::vector<std::string> PolaRekordu(std::string_view line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char n = line[++i];
      fields.back().push_back(n == 't' ? '\t' : n == 'r' ? '\r' : n == 'n' ? '\n' : n);
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

}  // namespace kerv::engine
