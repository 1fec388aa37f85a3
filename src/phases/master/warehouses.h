#pragma once
// The warehouses phase: every active source warehouse made known to the CRM as
// a dictionary entry (type 18), the pairs source warehouse id -> dictionary id
// in mapping-cache list 5, and the set of warehouses selected by the
// configuration, whose id list limits the source queries of the goods, stock
// and document phases.

#include "engine/import_context.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kerv::phases {

/// Mapping-cache list of warehouses: source warehouse id -> CRM dictionary entry.
inline constexpr int kListaMagazynow = 5;
/// CRM dictionary type of warehouses.
inline constexpr std::int32_t kTypSlownikaMagazyny = 18;

/// One source warehouse (GM_MAGAZYNY), number and name trimmed.
struct TMagazyn {
  std::int32_t id = 0;
  std::string numer;
  std::string nazwa;
};

/// The selected warehouses of a run: pairs name -> source warehouse id, kept in
/// name order (letter case ignored); a name already present is not added again.
class TMagazyny {
 public:
  /// Adds the pair unless a name equal to `nazwa` (letter case ignored) is present.
  void Dodaj(std::string_view nazwa, std::int32_t id);
  std::int32_t Ilosc() const { return static_cast<std::int32_t>(pary_.size()); }
  /// The ids in name order, decimal, joined by "," without blanks ("3,7,0"); empty for an empty set.
  std::string ListaId() const;
  /// The names in name order joined by ","; a name holding a control or blank
  /// character, a comma or a double quote (or an empty one) is double-quoted
  /// with its double quotes doubled.
  std::string ListaNazw() const;
  const std::vector<std::pair<std::string, std::int32_t>>& Pary() const { return pary_; }

 private:
  std::vector<std::pair<std::string, std::int32_t>> pary_;
};

/// The configured warehouse numbers (MAGAZYNDEF) as a list sorted without
/// regard to letter case, duplicates dropped. The text is trimmed; "," alone
/// counts as empty. Items are separated by commas and/or blanks; a
/// double-quoted item may hold both (a doubled double quote stands for one);
/// two commas in a row give an empty item, a comma at the end none.
std::vector<std::string> NumeryMagazynow(std::string_view magazynDef);

/// Runs the warehouses phase on the import thread's context: creates the
/// selected set (k.Magazyny), fills and sorts list 5, commits every 2000 rows.
/// A failing row or an incomplete selection stops the run.
void ImportujMagazyny(engine::TKontekstImportu& k);

/// A later phase asked for the selected warehouses of a run that has none to offer.
class TBrakMagazynow : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The selected set of the run; throws TBrakMagazynow when the warehouses
/// phase has not built one in this run.
const TMagazyny& WybraneMagazyny(const engine::TKontekstImportu& k);

/// The warehouse IN-list for a source query ("3,7,0"). Throws TBrakMagazynow
/// when the run has no set or the set is empty, so that no statement is ever
/// sent with empty parentheses.
std::string ListaIdMagazynow(const engine::TKontekstImportu& k);

}  // namespace kerv::phases
