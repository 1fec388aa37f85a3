#pragma once
// Warehouse document headers: the goods receipts (GM_PZ) and the issues to
// customers (GM_WZ of kind 'WZ') of the period and the selected warehouses,
// sent to the CRM through SP_IMPORTUJMAGHEAD page by page, each linked to its
// contractor, warehouse and invoice; the pairs of external id ("PZ" or "WZ" +
// source id) and CRM document id go to mapping-cache list 12 for the items.

#include "db/import_cache.h"
#include "db/options.h"
#include "db/query.h"
#include "db/stored_proc.h"
#include "engine/import_context.h"
#include "engine/toolkit.h"
#include "platform/datetime.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kerv::phases {

/// Mapping-cache list of warehouse documents: external id ("PZ12") -> CRM document id.
inline constexpr int kListaDokumentowWM = 12;
/// IMPEKSP table number of warehouse documents, on both sides.
inline constexpr std::int32_t kTabelaDokumentowWM = 79;

/// Source document types of the query and the CRM type ids they become.
inline constexpr std::int32_t kTypZrodlaWZ = 8;
inline constexpr std::int32_t kTypZrodlaPZ = 10;
inline constexpr std::int32_t kTypWydania = 0;   ///< issue (WZ)
inline constexpr std::int32_t kTypPrzyjecia = 3;  ///< receipt (PZ)

/// Outcome codes of SP_IMPORTUJMAGHEAD the phase acts on.
inline constexpr std::int32_t MH_NOWY = 0;
inline constexpr std::int32_t MH_BEZ_ZMIAN = 1;
inline constexpr std::int32_t MH_ZMIENIONY = 2;
inline constexpr std::int32_t MH_ZMIENIONY2 = 3;  ///< updated, warehouse or type changed

/// One document header as SP_IMPORTUJMAGHEAD takes it. Texts are whole; the binder cuts them.
struct TMagHead {
  std::string KontrahentZew;    ///< source contractor id when the cache does not hold it
  std::int32_t IdKontrahenta = -1;
  std::string DokumentZew;      ///< "PZ" / "WZ" + source id
  std::string KorektaZew;
  std::string Numer;
  std::string NumerHandlowy;    ///< number of the invoice
  std::string Sufiks;           ///< KOD
  std::string NumerAlternatywny;
  std::int32_t IdMagazynu = -1;
  std::int32_t IdMagazynuDocelowego = -1;
  std::int32_t IdTypu = -1;
  std::int32_t Nr = -1;
  std::int32_t IdEtapu = -1;
  std::string FakturaZew;       ///< account-document id of the invoice when the cache does not hold it
  std::int32_t IdFaktury = -1;
  DateTime Data;
  std::int32_t IdOperatora = -1;
  std::int32_t IdPracownika = -1;
  double Netto = 0;
  double Vat = 0;
  std::string Opis;
  std::string Uwagi;
  std::string Dodatkowe;

  /// Back to the state before a source row; the date becomes `teraz`.
  void Resetuj(DateTime teraz);
};

/// The CRM type id of a source document type: 8 gives 0, 10 gives 3, anything else -1.
std::int32_t TypDokumentuWM(std::int32_t typZrodla);

/// The source table of a warehouse document's or item's external id: "PZ12" -> "GM_PZ",
/// "WZP7" -> "GM_WZPOZ"; empty for any other text.
std::string TabelaDokumentuWM(std::string_view zew);
/// The source id in such an external id: "PZ12" -> "12".
std::string IdZrodlaWM(std::string_view zew);

struct TWynikNaglowkaWM {
  std::int32_t akcja = -1;       ///< OAKCJA
  std::int32_t idDokumentu = -1;  ///< OIDDOKUMENTUMAG
};

/// Binds SP_IMPORTUJMAGHEAD by position in its declared order (texts cut to
/// the parameter widths), executes it and reads OIDDOKUMENTUMAG and OAKCJA.
/// With source system 5 the alternative number goes in ANUMER_STR.
TWynikNaglowkaWM ZapiszNaglowekWM(db::StoredProc& sp, std::int32_t idSystemu, const db::TOpcjeGImp& o,
                                  const TMagHead& h);

/// The headers' page query: receipts and issues of the warehouses of
/// `listaId`, `limit` rows from document id :IdDokumentu on, issued after
/// :LastImport. ID_FZ carries the invoice's account-document id (a purchase
/// invoice's for a receipt, a sales invoice's or a receipt's for an issue),
/// the key under which the invoice phase paired it.
std::string TekstZapytaniaNaglowkowWM(const std::string& listaId, std::int64_t limit, bool gornaGranica = false);
/// The key query of a page of documents: the id of the page's last document;
/// the page query with `gornaGranica` reads only documents up to it.
std::string TekstGranicyNaglowkowWM(const std::string& listaId, std::int64_t limit);

/// Column positions of the headers' query, looked up once per opened page.
struct TKolumnyNaglowkaWM {
  explicit TKolumnyNaglowkaWM(const db::Query& q);
  std::size_t IDZEW, ID, ID_DOSTAWCY, NUMER, MAGNUM, MAGDOC, TYPDOC, NR, ID_FZ, DATA_WYSTAWIENIA,
      WARTOSC_NETTO_ZAKUPU_PO, KWOTA_VAT_ZAKUPU_PO, UWAGI, KOD, NRHANDL;
};

/// Fills a reset record from the current row of the headers' query: the
/// contractor (list 1) and the invoice (list 2) by their CRM ids, else their
/// source ids for the CRM to find; the warehouses from list 5; texts trimmed.
void WypelnijNaglowekWM(TMagHead& h, const db::Query& q, const TKolumnyNaglowkaWM& c, const db::TImportCache& cache);

/// Runs the phase (when ImportDokumentowWM is on) on the thread's main source
/// query; `wierszyNaStrone` is the page size (tests make it small).
void ImportujNaglowkiWM(engine::TKontekstImportu& k, std::int64_t wierszyNaStrone = engine::kWierszyNaStrone);

}  // namespace kerv::phases
