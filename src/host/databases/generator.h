#pragma once
// Sample data for a development source database: master data, goods with prices,
// stock and pictures, trade documents with settlements and payments, and
// warehouse documents, all derived from one seed, so that the same seed, scale and
// end date always give the same rows.

#include "db/attachment.h"
#include "platform/datetime.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kerv::host {

/// Price kinds of the generated source (GM_CENY ids) that a configuration names
/// for the CRM's retail price and price levels A to D.
inline constexpr int kPriceKindRetail = 1;
inline constexpr int kPriceKindA = 2;
inline constexpr int kPriceKindB = 3;
inline constexpr int kPriceKindC = 4;
inline constexpr int kPriceKindD = 5;

/// Short name of the generated contractor that stands for receipts (paragony).
inline constexpr std::string_view kRetailContractorShortName = "KLIENT DETALICZNY";

struct GeneratorOptions {
  /// 1: about a thousand goods, a thousand contractors and a few thousand documents.
  double scale = 1.0;
  std::uint64_t seed = 1;
  /// The last day of the generated year of documents; the zero date means today.
  DateTime endDate = kZeroDate;
  /// Called with a short line as each area starts; may be empty.
  std::function<void(const std::string&)> progress;
};

struct GeneratorSummary {
  /// Rows per table, in the order the tables were first written.
  std::vector<std::pair<std::string, std::int64_t>> rows;
  std::int64_t totalRows = 0;
  double seconds = 0;
};

/// Fills an empty source database (and, when given, its configuration database
/// with the VAT rates). Refuses a source that already holds goods or contacts.
GeneratorSummary generateSampleData(db::Attachment& source, db::Attachment* config, const GeneratorOptions& options);

/// Adds CRM operators for the employees of a source that the employee pairing
/// reads (those with a contact card and both names): most under the same full
/// name, some in another letter case, one name twice (the search then finds no
/// single operator), a full name longer than the search keeps under its first
/// 121 characters, and every fourth employee none. Operators are keyed by their
/// login, so adding them again changes nothing. Returns the operators written.
int addSampleOperators(db::Attachment& crm, db::Attachment& source);

}  // namespace kerv::host
