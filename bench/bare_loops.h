#pragma once
// The bare procedure loops of the benchmarks, the floor a phase is measured
// against: the records a phase would send, read beforehand from the phase's
// own query with the run's mapping cache, then the procedure calls alone,
// committing every 2000 calls as the phases do (the pictures phase: once). Shared by the per-phase
// benchmarks and the whole-import one.

#include "db/transaction.h"
#include "engine/import_context.h"
#include "phases/goods/pictures.h"
#include "phases/master/contacts.h"
#include "phases/trade/invoice_headers.h"
#include "phases/trade/invoice_items.h"
#include "phases/trade/payments.h"
#include "phases/warehouse/document_headers.h"
#include "phases/warehouse/document_items.h"

#include <chrono>
#include <cstddef>
#include <vector>

namespace kerv::bench {

/// Calls `zapisz` for every record, the CRM transaction started before each
/// call and committed every `naCommit` calls (0: only at the end) and at the
/// end; returns the seconds.
template <class R, class F>
double PetlaWywolan(db::Transaction& tr, const std::vector<R>& rekordy, F zapisz, std::size_t naCommit = 2000) {
  const auto t = std::chrono::steady_clock::now();
  std::size_t n = 0;
  for (const auto& r : rekordy) {
    db::StartTransakcji(tr);
    zapisz(r);
    if (naCommit > 0 && ++n % naCommit == 0) db::CommitTransakcji(tr);
  }
  db::CommitTransakcji(tr);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

/// The pictures and descriptions of the goods in cache list 0, as the
/// options of the context ask for them; a good with nothing to send is left out.
std::vector<phases::TTowarOpis> RekordyZdjecIOpisow(engine::TKontekstImportu& k);

/// The persons of the contacts phase, each with its CRM contractor from cache list 1.
std::vector<phases::TKontakt> RekordyKontaktow(engine::TKontekstImportu& k);

/// Opens the settlement sums in the run's settlement query, as the invoice
/// headers phase leaves them for the payments, and returns them indexed.
phases::TWplaty OtworzSumyRozliczen(engine::TKontekstImportu& k);

/// The headers of the invoice headers phase from one query over every
/// document, with the settlement sums opened as the phase opens them; a header
/// whose payer only the single import could bring is left out. Sets the
/// highest document id read, as the phase does.
std::vector<phases::TFakHead> RekordyNaglowkowFaktur(engine::TKontekstImportu& k);

/// The lines of the invoice items phase from one query; only those of
/// documents in cache list 2, the goods from list 0.
std::vector<phases::TFakDetail> RekordyPozycjiFaktur(engine::TKontekstImportu& k);

/// The payments of the payments phase, with the settlement sums left open by
/// the headers (OtworzSumyRozliczen).
std::vector<phases::TFakWplaty> RekordyWplat(engine::TKontekstImportu& k);

/// The warehouse document headers from one query over every document. Sets
/// the highest document id read for the items, as the phase does.
std::vector<phases::TMagHead> RekordyNaglowkowWM(engine::TKontekstImportu& k);

/// The warehouse document items from one query; only those of documents in
/// cache list 12, the goods from list 0.
std::vector<phases::TMagDetail> RekordyPozycjiWM(engine::TKontekstImportu& k);

}  // namespace kerv::bench
