#pragma once
// Invoice payments: the payments of the settlements of the trade documents,
// read whole in document id order and sent one by one to SP_IMPORTUJFAKWPLATY,
// each with its CRM invoice from mapping-cache list 2. A compensation is one
// payment in the source but settles two documents: its id is made unique per
// document, so the CRM holds a payment on each. For an invoice imported in an
// earlier run the settled total of the settlement sums goes along, so that the
// CRM can bring the invoice's paid amount up to date.

#include "db/options.h"
#include "db/query.h"
#include "db/stored_proc.h"
#include "engine/import_context.h"
#include "phases/trade/invoice_headers.h"
#include "platform/datetime.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kerv::phases {

/// Outcomes of SP_IMPORTUJFAKWPLATY (low byte of OAKCJA).
inline constexpr int FW_DODANA = 0;
inline constexpr int FW_BEZ_ZMIAN = 1;
inline constexpr int FW_ZAKTUALIZOWANA = 2;
inline constexpr int FW_BRAK_FAKTURY = 6;  ///< the invoice is missing in the CRM

/// IMPEKSP table number of invoice payments.
inline constexpr std::int32_t kTabelaWplatFaktur = 5;

/// One payment as SP_IMPORTUJFAKWPLATY takes it (CP1250 texts, whole: the
/// binder cuts them to the parameter widths).
struct TFakWplaty {
  std::int32_t IdHead = -1;           ///< CRM invoice, -1 when list 2 does not hold it
  std::int32_t ExxId = -1;
  std::int32_t Sync = 1;
  std::int32_t TabelaWplatyZew = 0;   ///< set to 5 for every row
  std::int32_t IdTypu = 0;            ///< side
  std::string IdFakturyZew;           ///< IDFAKTURY: the source document
  std::string IdWplatyZew;            ///< IDWPLATY: document id "_" payment id
  std::string NumerDokZew;            ///< DOC_NUMBER
  std::string NumerFaktury;           ///< DOCUMENT_NUMBER, for the log lines only
  double Kwota = 0;
  std::int32_t Forma = 0;
  std::int32_t Numer = 0;
  std::string Sufiks;
  std::string Opis;                   ///< DESCRIPTION
  DateTime DataDokumentu, DataWpisu, DataWplaty;
  std::int32_t Usuniety = 0;
  std::int32_t Arc = 0;
  std::string Operator;
  std::string NumerStr;               ///< DOC_NUMBER
  std::string NumerDokFakturyZew;
  double Wplata = 0;                  ///< the invoice's settled total, with AktualizujWplate
  std::int32_t AktualizujWplate = 0;

  /// Back to the state before a source row; the three dates become `teraz`.
  void Resetuj(DateTime teraz);
};

/// The payments query: the payments of the settlements of the invoice kinds
/// whose settled amount is above zero and whose operation date is after
/// :LastImport, in document id order; with `maxIdNaglowka` > 0 only documents
/// up to it. Its comments are part of the text the source receives.
std::string TekstZapytaniaWplat(bool znanyKontrahentDomyslny, std::int32_t maxIdNaglowka);
/// Sets the phase's query on `q`: its text and the start of the period.
void UstawZapytanieWplat(const engine::TKontekstImportu& k, db::Query& q);

/// Column positions of the payments query.
struct TKolumnyWplat {
  explicit TKolumnyWplat(const db::Query& q);
  std::size_t IDFAKTURY, DOC_KIND_ID, DOCUMENT_NUMBER, DOCUMENT_DATE, IDWPLATY, DOC_NUMBER, DESCRIPTION,
      NAZWA_SPOSOBU_ZAPLATY, WPLATA, OPERATION_DATE;
};

/// Fills a reset record from the current row of the payments query: the CRM
/// invoice from cache list 2, the side, the payment form (0 without a method,
/// 5 for one no form matches), and for an invoice list 2 does not hold, the
/// settled total when the settlement sums have its row.
void WypelnijWplate(TFakWplaty& w, const db::Query& q, const TKolumnyWplat& c, const db::TImportCache& cache,
                    const TWplaty& rozliczone);

struct TWynikWplaty {
  int akcja = -1;       ///< low byte of OAKCJA
  std::int32_t id = -1; ///< OID
};

/// The binder: the record and the options to SP_IMPORTUJFAKWPLATY by position
/// in its declared order, texts cut to their widths; executes it and reads
/// OAKCJA and OID. A procedure that does not take the 30 inputs is refused.
TWynikWplaty ZapiszWplateFaktury(db::StoredProc& sp, std::int32_t idSystemu, const db::TOpcjeGImp& o,
                                 const TFakWplaty& w);

/// The settled totals of the settlement sums the headers phase read in this
/// run (kept in the settlement query); none when it did not read them (its
/// before-hook skipped it), which then reads as "no row" for every invoice.
TWplaty SumyRozliczen(engine::TKontekstImportu& k);

/// The invoice payments phase (when ImportDokumentowHandlowych is on), after
/// the headers and items phases of the same run.
void ImportujWplatyFaktur(engine::TKontekstImportu& k);

}  // namespace kerv::phases
