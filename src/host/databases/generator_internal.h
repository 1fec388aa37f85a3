#pragma once
// Shared by the parts of the sample-data generator: the random number source,
// the bulk row writers, the vocabulary and what one area leaves for the next.

#include "db/attachment.h"
#include "db/metadata.h"
#include "db/query.h"
#include "db/transaction.h"
#include "host/databases/generator.h"
#include "platform/datetime.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerv::host::gen {

// ------------------------------------------------------------------ randomness

/// xoshiro256** seeded through splitmix64: the same seed gives the same numbers
/// on every platform and library, which the standard distributions do not promise.
class Rng {
 public:
  explicit Rng(std::uint64_t seed);
  /// An independent stream for one area, so that a change in one area leaves the others alone.
  static Rng stream(std::uint64_t seed, std::string_view name);

  std::uint64_t next();
  /// 0 to n-1 (n > 0).
  std::uint32_t below(std::uint32_t n);
  /// lo to hi, both included.
  int between(int lo, int hi);
  /// [0, 1)
  double unit();
  double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
  bool chance(double p) { return unit() < p; }
  /// 0 to n-1 with small values more likely (a few customers buy most).
  std::uint32_t skewed(std::uint32_t n);

  template <class C>
  const auto& pick(const C& c) {
    return c[below(static_cast<std::uint32_t>(std::size(c)))];
  }

 private:
  std::uint64_t s_[4];
};

// ------------------------------------------------------------------ writing rows

/// The source connection and its one write transaction, committed every 10000 rows;
/// counts rows per table and remembers the highest explicit id of each sequence.
class Loader {
 public:
  explicit Loader(db::Attachment& db);
  db::Attachment& db() { return db_; }
  db::Transaction& tr() { return tr_; }
  /// The tables and columns the source has: a source made with only those the
  /// import's statements name lacks some that the generator writes.
  db::Metadata& metadata() { return metadata_; }

  std::size_t table(const std::string& name);
  void inserted(std::size_t table);
  /// The next explicit id of a sequence (1, 2, ...), shared by every writer of its table.
  int nextId(const std::string& sequence);
  void commit();
  /// Moves every sequence past the ids written explicitly, refreshes index
  /// statistics and commits.
  void finish();

  std::vector<std::pair<std::string, std::int64_t>> rows() const;
  std::int64_t totalRows() const { return total_; }

 private:
  db::Attachment& db_;
  db::Transaction tr_;
  db::Metadata metadata_;
  std::vector<std::pair<std::string, std::int64_t>> rows_;
  std::map<std::string, int> sequences_;
  std::int64_t total_ = 0;
};

/// A prepared INSERT for one table; values are put column by column in the order
/// of the column list, then `insert` writes the row. Texts longer than their column
/// are cut to it. Columns the table does not have are left out of the INSERT and
/// their values dropped; a table the source does not have gets no rows.
class Table {
 public:
  /// `sequence` names the generator that fills the key when ids are given explicitly.
  Table(Loader& loader, std::string name, std::string columns, std::string sequence = {});

  /// The next explicit id (1, 2, ...): from the table's sequence when it has one.
  int nextId();

  Table& put(std::int64_t v);
  Table& put(int v) { return put(static_cast<std::int64_t>(v)); }
  Table& put(double v);
  Table& put(std::string_view v);
  Table& put(const std::string& v) { return put(std::string_view(v)); }
  Table& put(const char* v) { return put(std::string_view(v)); }
  Table& put(DateTime v);
  Table& putNull();
  /// NULL for an empty text.
  Table& putOpt(std::string_view v);
  /// NULL for an id of 0 or less.
  Table& putRef(int id);
  Table& putBlob(std::string_view bytes);
  void insert();

 private:
  /// The parameter of the next column; none when the table lacks that column.
  std::optional<db::ParamRef> nextParam();
  Loader& loader_;
  std::string name_, sequence_;
  std::size_t index_;
  db::Query q_;
  std::size_t columns_ = 0, col_ = 0;
  std::vector<int> positions_;  ///< each column's parameter in the INSERT, -1 when the table lacks it
  int localId_ = 0;
};

// ------------------------------------------------------------------ vocabulary

/// A town with what an address there needs.
struct Place {
  std::string name, zipPrefix, province, county, commune, postOffice, areaCode;
};

/// Every word the generator writes, as CP1250 bytes (converted once from the
/// UTF-8 of the sources).
struct Words {
  std::vector<std::string> maleFirst, femaleFirst, surnames;  // surnames in the male form
  std::vector<Place> places;
  std::vector<std::string> streets, streetPrefixes;
  std::vector<std::string> companyStems, companySuffixes, companyKinds, companyTrades, companyNouns;
  std::vector<std::string> jobTitles, departments, contractorNotes, documentRemarks, itemRemarks;
  std::vector<std::string> freeMailDomains;
  std::vector<std::string> descriptionSentences;
  std::vector<std::string> leadSources, contactGroups;
};
const Words& words();

/// UTF-8 text of the sources as CP1250 bytes.
std::string cp(std::string_view utf8);
/// CP1250 letters without their marks, lower case ASCII: "Łódź" -> "lodz".
std::string asciiLower(std::string_view cp1250);
/// The feminine form of a Polish surname ("Kowalski" -> "Kowalska").
std::string feminine(const std::string& surname);
/// Text of a whole number padded with zeros to `width` digits.
std::string padded(long long v, int width);
/// A two-decimal amount from a double, rounded half away from zero.
double money(double v);

/// A small valid PNG picture (an RGB pattern of `size` x `size` pixels).
std::string tinyPng(Rng& rng, int size);

// ------------------------------------------------------------------ what areas share

struct Warehouse {
  int id = 0;
  std::string number, name;
  bool archived = false;
  int weight = 1;  // how often documents use it
};

struct PaymentMethod {
  int id = 0;
  std::string name;
  int days = 0;
  bool cash = false;
};

struct Employee {
  int id = 0;
  int contactId = 0;  // 0: no contact card
  std::string first, last;
};

/// A contractor or a private person as documents copy it.
struct Party {
  int id = 0;
  bool inserted = true;  // false: removed from the source after its documents were issued
  int contactType = 0;
  std::string shortName, fullName, taxId, street, building, apartment, zip, place, country;
  bool purchaser = false, deliverer = false;
  int priceKind = 0;       // GM_CENY id, 0 none
  int paymentMethod = -1;  // index into Context::paymentMethods
};

struct Good {
  int id = 0;
  std::string name, index;
  int vatPercent = 23;
  int unitId = 0;
  bool fractional = false;  // sold by weight, length or volume
  bool service = false;
  bool archived = false;
  double purchase = 0;
  double price[8] = {};  // net sales price per price kind id, 0 when none
};

struct Context {
  GeneratorOptions options;
  Loader* loader = nullptr;
  DateTime firstDay, lastDay;

  std::vector<Warehouse> warehouses;
  std::vector<PaymentMethod> paymentMethods;
  std::vector<int> discountIds;
  std::vector<Employee> employees;
  std::vector<int> responsibilities;  // CRM_RESPONSIBILITIES ids
  std::vector<Party> contractors;     // CONTACT_TYPE 0, including removed ones
  std::vector<Party> privatePersons;  // CONTACT_TYPE 1
  std::vector<std::size_t> purchasers, deliverers;  // indexes into contractors
  std::size_t retailContractor = 0;                 // index into contractors
  std::vector<Good> goods;

  /// A count for this scale, at least `minimum`.
  int count(double atScaleOne, int minimum = 1) const;
  void progress(const std::string& line) const;
};

void generateDictionaries(Context& ctx);
void generateEmployees(Context& ctx);
void generateContractors(Context& ctx);
void generateContactPersons(Context& ctx);
void generateGoods(Context& ctx);
void generateTradeDocuments(Context& ctx);

// Warehouse documents, written alongside the trade documents they belong to.

struct DocLine {
  std::size_t good = 0;  // index into Context::goods
  double quantity = 0;
  double cataloguePrice = 0;  // net, before a discount
  double price = 0;           // net, after a discount
  int vatPercent = 23;
};

/// The warehouse-document tables of one run.
class WarehouseDocs {
 public:
  explicit WarehouseDocs(Context& ctx);
  ~WarehouseDocs();
  /// The receipt (PZ) booking a purchase invoice into a warehouse.
  void receiptForPurchase(int invoiceId, int supplierId, int warehouseId, DateTime day, const std::vector<DocLine>& lines);
  /// The issue (WZ) of the goods of a sales invoice.
  void issueForSale(int invoiceId, int payerId, int warehouseId, DateTime day, const std::vector<DocLine>& lines);
  /// Documents without an invoice: receipts from production and stocktaking,
  /// issues to customers, internal issues (RW) and transfers (MM).
  void otherDocuments(DateTime day, double perDay);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kerv::host::gen
