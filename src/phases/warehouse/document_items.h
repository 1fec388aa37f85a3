#pragma once
// Warehouse document items: the lines of the receipts and issues that the
// headers phase paired in this run (mapping-cache list 12), sent to the CRM
// through SP_IMPORTUJMAGDETAIL page by page, with their goods imported on
// demand and their net, discount and VAT values worked out here.

#include "db/import_cache.h"
#include "db/options.h"
#include "db/query.h"
#include "db/stored_proc.h"
#include "engine/import_context.h"
#include "engine/toolkit.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kerv::phases {

/// IMPEKSP table number of warehouse document items, on both sides.
inline constexpr std::int32_t kTabelaPozycjiDokumentowWM = 80;

/// Outcome codes of SP_IMPORTUJMAGDETAIL the phase acts on.
inline constexpr std::int32_t MD_NOWA = 0;
inline constexpr std::int32_t MD_BEZ_ZMIAN = 1;
inline constexpr std::int32_t MD_ZMIENIONA = 2;
inline constexpr std::int32_t MD_POMINIETA = 7;  ///< the goods are not in the CRM

/// One item as SP_IMPORTUJMAGDETAIL takes it. Texts are whole; the binder cuts them.
struct TMagDetail {
  std::int32_t IdDokumentu = -1;
  std::string DokumentZew;       ///< "PZ" / "WZ" + source document id
  std::string PozycjaHandlowaZew;
  std::int32_t IdPozycjiHandlowej = -1;
  std::string PozycjaZew;        ///< "PZP" / "WZP" + source item id
  std::string KorektaZew;
  std::int32_t Lp = 0;
  std::int32_t IdTowaru = -1;
  std::string TowarZew;          ///< source goods id
  std::int32_t IdJm = -1;
  std::string Jm;
  double Ilosc = 0;
  double IloscWydano = 0;
  double IloscZarezerwowano = 0;
  double CenaNetto = 0;
  double WartoscNetto = 0;
  double WartoscRabat = 0;
  double WartoscVat = 0;
  std::string Uwagi;
  std::string Dodatkowe;
};

/// The three values of an item: net value = price × quantity, discount value
/// = quantity × the per-unit discount, and VAT at `stawka` percent on the
/// value actually charged (net value less the discount), to 2 decimals with
/// halves away from zero.
struct TWartosciPozycji {
  double netto = 0, rabat = 0, vat = 0;
};
TWartosciPozycji WartosciPozycjiWM(double cena, double ilosc, double rabatJednostkowy, double stawka);

struct TWynikPozycjiWM {
  std::int32_t akcja = -1;     ///< OAKCJA
  std::int32_t idPozycji = -1;  ///< OIDMAGDETAIL
};

/// Binds SP_IMPORTUJMAGDETAIL by position in its declared order (texts cut to
/// the parameter widths, the unit upper-cased in ASCII letters only and
/// trimmed), executes it and reads OIDMAGDETAIL and OAKCJA.
TWynikPozycjiWM ZapiszPozycjeWM(db::StoredProc& sp, std::int32_t idSystemu, const db::TOpcjeGImp& o,
                                const TMagDetail& d);

/// The items' page query: lines of receipts and issues of the warehouses of
/// `listaId` issued after :LastImport, `limit` rows of documents above
/// :IdDokumentu, up to :fMaxIdFakHead when `maxIdNaglowka` is above 0.
std::string TekstZapytaniaPozycjiWM(const std::string& listaId, std::int32_t maxIdNaglowka, std::int64_t limit,
                                    bool gornaGranica = false);
/// The key query of a page of lines: the document id of the page's last line;
/// the page query with `gornaGranica` reads only documents up to it.
std::string TekstGranicyPozycjiWM(const std::string& listaId, std::int32_t maxIdNaglowka, std::int64_t limit);

/// Column positions of the items' query, looked up once per opened page.
struct TKolumnyPozycjiWM {
  explicit TKolumnyPozycjiWM(const db::Query& q);
  std::size_t IDZEWNAG, ID, NUMER, IDZEW, ID_TOWARU, LP, SKROT_JEDNOSTKI, ILOSC_PO, CENA_ZAKUPU_PO, STAWKA_ZAKUPU_PO,
      RABAT, ILOSC_ZAREZ, UWAGI;
};

/// Fills a new record from the current row of the items' query, all but the
/// CRM goods id: the CRM document from list 12 (-1 when this run did not pair
/// it) and the item's values.
void WypelnijPozycjeWM(TMagDetail& d, const db::Query& q, const TKolumnyPozycjiWM& c, const db::TImportCache& cache);

/// Runs the phase (when ImportDokumentowWM is on) on the thread's main source
/// query; `wierszyNaStrone` is the page size (tests make it small).
void ImportujPozycjeWM(engine::TKontekstImportu& k, std::int64_t wierszyNaStrone = engine::kWierszyNaStrone);

}  // namespace kerv::phases
