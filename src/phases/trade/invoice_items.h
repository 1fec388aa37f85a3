#pragma once
// Invoice items: the lines of the documents whose headers the headers phase
// has just paired, read page by page in document and line order and sent one
// by one to SP_IMPORTUJFAKDETAIL, each with its CRM invoice from mapping-cache
// list 2 and its CRM goods record (imported on demand). A page never splits a
// document: the last document of a full page goes whole to the next page, and
// a page that one document fills alone is read again with more rows.

#include "db/options.h"
#include "db/query.h"
#include "db/stored_proc.h"
#include "engine/import_context.h"
#include "engine/toolkit.h"
#include "phases/source_system.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kerv::phases {

/// Outcomes of SP_IMPORTUJFAKDETAIL (low byte of OAKCJA).
inline constexpr int FD_DODANA = 0;
inline constexpr int FD_BEZ_ZMIAN = 1;
inline constexpr int FD_ZAKTUALIZOWANA = 2;
inline constexpr int FD_BRAK_FAKTURY = 6;  ///< the invoice is missing in the CRM
inline constexpr int FD_BRAK_TOWARU = 7;   ///< the goods record is missing in the CRM

/// One invoice line as SP_IMPORTUJFAKDETAIL takes it (CP1250 texts, whole: the
/// binder cuts them to the parameter widths).
struct TFakDetail {
  std::int32_t IdMagazynu = -1;
  std::int32_t IdHead = -1;     ///< CRM invoice
  std::int32_t IdTowaru = -1;   ///< CRM goods record
  std::int32_t Lp = -1;
  std::int32_t IdEtapu = -1;
  std::int32_t IdGrupy[5] = {-1, -1, -1, -1, -1};
  std::int32_t ExxId = -1;
  std::int32_t Sync = 1;
  std::int32_t Arc = 0;
  std::int32_t Usuniety = 0;
  std::string FakturaZew;       ///< never filled: the invoice goes by its CRM id
  std::string KluczPozycji;     ///< document id "/" line number
  std::string TowarZew;         ///< source goods id
  std::string Nazwa;
  std::int32_t Vat = 0;
  std::string VatNazwa;         ///< the rate followed by " %"
  std::string Sww;              ///< PKWIU
  std::string Jm;               ///< unit as read
  std::string Opis;             ///< UWAGI as read
  double CenaNetto = 0, WlasnaNetto = 0, RabatNetto = 0, ZakupNetto = 0, Ilosc = 0;
};

/// "1234/3": the key of a line in the CRM's pairings.
std::string KluczPozycji(const std::string& idDokumentu, const std::string& lp);

/// The page query of the lines: the four line tables of documents above
/// :IdDokumentu, issued after :LastImport, of the selected warehouses (or not
/// bound to one), `limit` rows by document id and line number; with
/// `maxIdNaglowka` > 0 only documents up to it; with `gornaGranica` only
/// documents up to :GornaGranica, the answer of TekstGranicyPozycji.
std::string TekstZapytaniaPozycji(const std::string& listaMagazynow, bool znanyKontrahentDomyslny,
                                  std::int32_t maxIdNaglowka, std::int64_t limit, bool gornaGranica = false);
/// The key query of a page of lines: the document id of the page's last line.
std::string TekstGranicyPozycji(const std::string& listaMagazynow, bool znanyKontrahentDomyslny,
                                std::int32_t maxIdNaglowka, std::int64_t limit);

/// Column positions of the page query, looked up once per opened page.
struct TKolumnyPozycji {
  explicit TKolumnyPozycji(const db::Query& q);
  std::size_t ID, LP, ID_TOWARU, NAZWA_ORYGINALNA, STAWKA, SKROT_JEDNOSTKI, PKWIU, ILOSC, CENA_SP_PLN_NETTO,
      CENA_KATALOGOWA, UWAGI;
};

/// Fills a reset record from the current row of the page query, all but the
/// CRM invoice and goods ids: a line with a catalogue price sends it with the
/// discount down to the sales price; otherwise the sales price, no discount.
void WypelnijPozycje(TFakDetail& d, const db::Query& q, const TKolumnyPozycji& c);

struct TWynikPozycji {
  int akcja = -1;       ///< low byte of OAKCJA
  std::int32_t id = -1; ///< OID
};

/// The binder: the record and the options to SP_IMPORTUJFAKDETAIL by position
/// in its declared order, texts cut to their widths; executes it and reads
/// OAKCJA and OID. A procedure that does not take the 38 inputs is refused.
TWynikPozycji ZapiszPozycjeFaktury(db::StoredProc& sp, std::int32_t idSystemu, const db::TOpcjeGImp& o,
                                   const TFakDetail& d);

/// The invoice items phase (when ImportDokumentowHandlowych is on), after the
/// headers phase of the same run. Pages hold `wierszyNaStrone` rows (more when
/// one document fills a page alone).
void ImportujPozycjeFaktur(engine::TKontekstImportu& k, std::int64_t wierszyNaStrone = engine::kWierszyNaStrone);

}  // namespace kerv::phases
