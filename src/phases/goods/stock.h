#pragma once
// Stock levels: the summed quantity of every good in every selected warehouse
// sent to the CRM through SP_IMPORTUJSTANYMAG2, then the clean-up of the CRM
// stock rows of this configuration that the run no longer produced.

#include "db/options.h"
#include "db/query.h"
#include "db/stored_proc.h"
#include "engine/import_context.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kerv::phases {

/// One (good, warehouse) pair as SP_IMPORTUJSTANYMAG2 takes it.
struct TStanMag {
  std::string SkrotNazwy;        ///< SKROT, trimmed
  std::string IndeksKatalogowy;  ///< SKROT, trimmed
  std::string IdTowaruZrodlowy;  ///< ID_TOWAR as decimal text
  std::int32_t IdTowaru = -1;    ///< CRM goods id, -1 when none is known
  std::int32_t IdMagazynu = -1;  ///< CRM dictionary entry of the warehouse, -1 when none
  std::string Lokalizacja;       ///< always empty
  double Ilosc = 0;
  double StanMin = 0;
  std::string NumerMagazynu;     ///< NUMER, trimmed; for log texts only
  std::string NazwaTowaru;       ///< NAZWA, trimmed; for log texts only
};

/// Outcome codes of SP_IMPORTUJSTANYMAG2 that the phase counts.
inline constexpr std::int32_t SM_NOWY = 0;
inline constexpr std::int32_t SM_BEZ_ZMIAN = 1;
inline constexpr std::int32_t SM_ZMIENIONY = 2;
inline constexpr std::int32_t SM_POMINIETY = 6;   ///< the good or the warehouse is unknown to the CRM
inline constexpr std::int32_t SM_ODRZUCONY = 7;   ///< the short name belongs to another source good

/// Most stock ids one clean-up DELETE names.
inline constexpr std::size_t kPartiaUsuwania = 1000;

struct TWynikStanu {
  std::int32_t akcja = -1;     ///< OAKCJA
  std::int32_t idTowaru = -1;  ///< OIDTOWAR
  std::int32_t idStanu = -1;   ///< OIDSTANU
};

/// Column positions of the stock source query, looked up once per opened result.
struct TKolumnyStanu {
  explicit TKolumnyStanu(const db::Query& q);
  std::size_t idTowaru, skrot, nazwa, stanMin, magnum, numer, ilosc;

 private:
  static std::size_t idx(const db::Query& q, std::string_view nazwa);
};

/// Fills the record from the current row of the stock query: everything but
/// the CRM ids of the good and the warehouse, which come from the run.
void WypelnijStan(TStanMag& s, const db::Query& q, const TKolumnyStanu& c);

/// Binds SP_IMPORTUJSTANYMAG2 by position in its declared order (texts cut to
/// the parameter widths), executes it and reads OAKCJA, OIDTOWAR, OIDSTANU.
TWynikStanu ZapiszStan(db::StoredProc& sp, const TStanMag& s, const db::TOpcjeGImp& o);

/// The stock source query over the warehouses of `listaId`: every good, or one
/// good (parameter IDTOWAR).
std::string TekstZapytaniaStanow(const std::string& listaId, bool jedenTowar);

/// The CRM stock rows that belong to this configuration: rows of its branch
/// whose good is paired in IMPEKSP with a source good of this source system
/// and data version (parameters IDODDZIALU, WERSJAZRODLA).
std::string TekstZapytaniaStanowKonfiguracji();

/// Deletes the stock rows of this configuration whose ids are not among
/// `wyprodukowane`, at most kPartiaUsuwania ids per statement, with the info
/// lines of the clean-up; commits. A CRM whose STANYMAG lacks the branch or the
/// good of a row gets no clean-up, only a line saying why. Errors reach the caller.
void UsunNieaktualneStany(engine::TKontekstImportu& k, std::vector<std::int32_t> wyprodukowane);

/// `AIdTowaru` -1: imports the stock of every good (when ImportStanow is on),
/// then cleans up, and returns -1. Otherwise imports the stock rows of that one
/// source good inside the caller's CRM transaction (no commit, no clean-up) and
/// returns OIDTOWAR of the last row, -1 when it has none in the selected warehouses.
std::int32_t ImportujStanyMagazynowe(engine::TKontekstImportu& k, std::int32_t AIdTowaru);

}  // namespace kerv::phases
