#pragma once
// Removal of imported CRM invoices whose source documents are gone: those of
// contractors deleted in the CRM (before the invoice headers), and, after the
// payments, those whose source document no longer exists in the month of the
// CRM invoice's date (deleted, or issued in another month since). The second
// works one calendar month of the analysis period at a time: the source ids of
// the month against the pairings of the CRM invoices of that month, one
// USUNFAKTURE per CRM invoice whose source id is missing, a commit per month.

#include "engine/import_context.h"
#include "platform/datetime.h"

#include <cstdint>
#include <string>

namespace kerv::phases {

/// A calendar month.
struct TMiesiac {
  int rok = 0;
  int miesiac = 0;
  bool operator==(const TMiesiac&) const = default;
};

/// The months the removal compares, both included.
struct TOkresAnalizy {
  TMiesiac od, do_;
  bool operator==(const TOkresAnalizy&) const = default;
  /// Months from the start to the end, both included (0 when the end precedes the start).
  std::int32_t LiczbaMiesiecy() const;
};

/// The period from the analysis start date to the latest source document:
/// start and end are their months; a start year after the end year takes the
/// end's month as the start; then, comparing the month numbers alone, a start
/// month after the end month takes the current month (of `dzis`) as the end.
TOkresAnalizy WyznaczOkres(DateTime dataOd, DateTime maxData, DateTime dzis);

/// Whether the analysis start date lies before 1 January of the year 1 (a
/// look-back beyond the calendar): no period can be compared then.
bool OkresPrzedRokiemJeden(DateTime dataOd);

/// `tekst` filled with `znak` up to `dlugosc` characters, on the left or on
/// the right; a text already that long is returned unchanged.
std::string Dopelnij(const std::string& tekst, char znak, std::size_t dlugosc, bool zLewej = true);

/// The source ids of the documents of the four tables issued in a month
/// (receipts always among them: see removed_invoices.cpp).
std::string TekstDokumentowMiesiaca(int rok, int miesiac);
/// The earliest and latest issue dates of the documents of the four tables.
std::string TekstDatDokumentow();
/// The CRM invoices of a month of the configured branch with their pairings of
/// this source system and data version (:IDODDZIALU, :WERSJAZRODLA,
/// :IDSYSTEMOUT, :YEAR, :MONTH).
std::string TekstFakturCrmMiesiaca();

/// Asks the CRM to delete the imported invoices of contractors deleted there
/// (SP_USUNFAKTURYUSUNIETYCHKONTR), in the CRM transaction without committing
/// it. Returns how many went; 0 after an error, which is reported and stops
/// the run.
std::int32_t UsunFakturyUsunietychKontrahentow(engine::TKontekstImportu& k);

/// Deletes the CRM invoices of the analysis period whose source document is no
/// longer issued in the month of the invoice's date.
void UsunFakturySkasowane(engine::TKontekstImportu& k);

}  // namespace kerv::phases
