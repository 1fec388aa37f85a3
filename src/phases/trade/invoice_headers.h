#pragma once
// Invoice headers: the trade documents of the source (sales invoices, receipts,
// sales corrections, purchase invoices, purchase corrections) read page by page
// in document id order and sent one by one to SP_IMPORTUJFAKHEAD; the accepted
// ones are paired in mapping-cache list 2 for the items and payments that
// follow. The phase also finds the CRM contractor of receipts, reads the
// settlement sums once (kept in the settlement query for the payments) and
// remembers the highest document id it read.

#include "db/import_cache.h"
#include "db/options.h"
#include "db/query.h"
#include "db/stored_proc.h"
#include "engine/import_context.h"
#include "engine/toolkit.h"
#include "phases/source_system.h"
#include "platform/datetime.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kerv::phases {

/// Outcomes of SP_IMPORTUJFAKHEAD (low byte of OAKCJA).
inline constexpr int FH_DODANA = 0;
inline constexpr int FH_BEZ_ZMIAN = 1;
inline constexpr int FH_ZAKTUALIZOWANA = 2;
inline constexpr int FH_ODRZUCONA = 5;         ///< refused by the procedure
inline constexpr int FH_BRAK_KONTRAHENTA = 6;  ///< no contractor (also when the single import gives none)

/// Side of a document for the CRM (AIDTYPU).
inline constexpr std::int32_t kStronaZakupu = 1;
inline constexpr std::int32_t kStronaSprzedazy = 2;
/// The side of a source document kind; -1 for a kind that is neither.
std::int32_t StronaDokumentu(std::int32_t rodzaj);

/// One document header as SP_IMPORTUJFAKHEAD takes it (CP1250 texts, whole:
/// the binder cuts them to the parameter widths).
struct TFakHead {
  std::int32_t IdKontrahenta = -1;
  std::int32_t TabelaKontrahentaZew = 25;
  std::string KontrahentZew;     ///< source payer id, when the cache does not know it
  std::string IdFakturyZew;      ///< ID trimmed
  std::string NumerDokZew;       ///< NUMER trimmed
  std::string IdFakturyKorZew;   ///< IDKOR trimmed
  std::string Sprzedawca;        ///< trimmed and upper-cased
  std::string OdbiorcaZew;       ///< source receiver id, when the cache does not know it
  std::int32_t IdOdbiorcy = -1;
  std::string Odbiorca;
  std::int32_t IdTypu = 0;       ///< side
  std::int32_t Numer = 0;        ///< NR
  std::int32_t IdSufiksu = -1;
  std::int32_t IdEtapu = -1;
  std::int32_t IdPlatnosci = -1;
  std::string Sufiks;            ///< KOD
  std::string Nazwa;
  std::string Nip;               ///< without apostrophes
  std::string Kod;
  std::string NumerStr;
  std::string PodUlica, PodNrDomu, PodNrLokalu;
  std::string Adres;             ///< the payer's street
  std::string Miasto, Panstwo;
  std::string Platnosc;          ///< payment text
  std::string Dokument;          ///< SYGNATURA
  double Netto = 0, Vat = 0, Wplata = 0, Zaokraglenie = 0;
  DateTime DataDokumentu, DataSprzedazy, TerminZaplaty, DataWpisu;
  double RabatNetto = 0, RabatVat = 0;
  std::string RabatOpis;
  std::int32_t ExxId = -1;
  std::string ExxLogin;
  std::int32_t Status = -1;
  std::int32_t Sync = 1;
  std::string FakturaOpis;       ///< UWAGI as read
  std::string OdbiorcaNazwa, OdbiorcaAdres, OdbiorcaKod, OdbiorcaMiasto;  ///< as read
  std::int32_t IdMagazynu = -1;
  std::int32_t IdFakturyKor = -1;
  std::string NumerStrKor;

  /// Back to the state before a source row; the four dates become `teraz`.
  void Resetuj(DateTime teraz);
};

/// Settled amounts by source document id (ROZLICZONO of the settlement sums).
using TWplaty = std::unordered_map<std::int64_t, double>;
/// Indexes the rows of the settlement sums query (ID, ROZLICZONO); the cursor
/// goes back to the first row.
TWplaty IndeksWplat(db::Query& sumy);

/// How the page query finds a purchase invoice's latest correction, by what
/// the source's purchase corrections (GM_KZ) have: their link to the invoice
/// (ID_FAKTURY) and their correction date (DATA_KOREKTY) are not among the
/// columns every source is known to have.
enum class TKorektyZakupu {
  WgDatyKorekty,      ///< both: the latest correction date, as for sales invoices
  WgDatyWystawienia,  ///< the link without the date: the latest issue date, then the highest id
  Brak,               ///< no link: no correction is linked (-1, as a correction row has)
};
/// The way this source allows, from its catalogue.
TKorektyZakupu KorektyZakupu(db::Metadata& zrodlo);
/// The run-log line saying which way was taken and why (CP1250).
std::string LiniaKorektZakupu(TKorektyZakupu korekty);

/// The settlement sums query over the documents of the invoice kind list.
std::string TekstSumWplat(bool znanyKontrahentDomyslny);
/// The page query of the headers: the four document tables above :IdDokumentu,
/// issued after :LastImport, of the selected warehouses (or not bound to a
/// warehouse), `limit` rows in document id order.
std::string TekstZapytaniaNaglowkow(const std::string& listaMagazynow, bool znanyKontrahentDomyslny,
                                    TKorektyZakupu korekty, std::int64_t limit, bool gornaGranica = false);
/// The key query of a page of headers: the id of the page's last document;
/// the page query with `gornaGranica` reads only documents up to it.
std::string TekstGranicyNaglowkow(const std::string& listaMagazynow, bool znanyKontrahentDomyslny,
                                  std::int64_t limit);

/// Column positions of the page query, looked up once per opened page.
struct TKolumnyNaglowka {
  explicit TKolumnyNaglowka(const db::Query& q);
  std::size_t ID, DOC_KIND_ID, ID_PLATNIKA, ID_ODBIORCY, MAGNUM, NUMER, IDKOR, SPRZEDAWCA, NR, KOD,
      NAZWA_PELNA_PLATNIKA, NIP_PLATNIKA, ULICA_PLATNIKA, NRDOMU_PLATNIKA, NRLOKALU_PLATNIKA, KOD_PLATNIKA,
      MIEJSCOWOSC_PLATNIKA, PANSTWO_PLATNIKA, SYGNATURA, NAZWA_SPOSOBU_PLATNOSCI, PLN_WARTOSC_NETTO, PLN_KWOTA_VAT,
      RODZAJ_RABATU, UWAGI, WartoscNettoPods, DATA_PLATNOSCI, DATA_SPRZEDAZY, DATA_WYSTAWIENIA, DATAREJESTRACJI,
      NAZWA_PELNA_ODBIORCY, ADRES_ODBIORCY, MIEJSCOWOSC_ODBIORCY, KOD_ODBIORCY;
};

/// Fills a reset record from the current row of the page query: contractor
/// (the default one for a receipt) and receiver from cache list 1, else their
/// source ids for a single import; warehouse from list 5; payment form;
/// amounts with the discount of sales documents; the settled amount.
void WypelnijNaglowek(TFakHead& f, const db::Query& q, const TKolumnyNaglowka& c, const db::TImportCache& cache,
                      std::int32_t idKontrahentaDomyslnego, const TWplaty& wplaty);

struct TWynikFaktury {
  int akcja = -1;       ///< low byte of OAKCJA
  std::int32_t id = -1; ///< OID
};

/// The binder: the record and the options to SP_IMPORTUJFAKHEAD by position in
/// its declared order, texts cut to their widths; executes it and reads OID and
/// OAKCJA. A procedure that does not take the 74 inputs is refused.
TWynikFaktury ZapiszNaglowekFaktury(db::StoredProc& sp, std::int32_t idSystemu, const db::TOpcjeGImp& o,
                                    const TFakHead& f);

/// The CRM contractor standing for receipts: the first one with this short
/// name that is neither archived nor deleted, -1 when there is none. Runs in
/// the CRM module's transaction, committed; rolled back on an error.
std::int32_t ZnajdzKontrahentaDomyslnego(engine::TKontekstImportu& k, const std::string& skrot);

/// Sets the settlement sums query on `q` as the phase will set it: the default
/// contractor looked up as the phase looks it up at its start, but in a
/// read-only transaction of its own, so that the run's CRM transaction is left
/// as it is.
void UstawZapytanieSumWplat(engine::TKontekstImportu& k, db::Query& q);

/// The invoice headers phase (when ImportDokumentowHandlowych is on). Pages
/// hold `wierszyNaStrone` rows.
void ImportujNaglowkiFaktur(engine::TKontekstImportu& k, std::int64_t wierszyNaStrone = engine::kWierszyNaStrone);

}  // namespace kerv::phases
