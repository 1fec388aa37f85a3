#pragma once
// Removed warehouse documents: every CRM warehouse document of this import
// (receipt or issue, dated after the start date) whose external id the source
// no longer holds among the receipts and issues of the period and the selected
// warehouses is deleted through USUNMAGAZYNOWY. The CRM side is not limited to
// the selected warehouses, so the documents of a warehouse taken out of the
// selection leave the CRM as well.

#include "engine/import_context.h"

#include <string>

namespace kerv::phases {

/// The CRM type ids of this import's documents for the CRM query, "( 0, 3 )"
/// when ImportDokumentowWM is on; empty otherwise (no valid query then).
std::string FiltrTypowDokumentowWM(bool importDokumentowWM);

/// Runs the phase when ImportDokumentowWM is on, on the comparison frame: each
/// pairing judged on its own, in the CRM's order. An error reading the CRM
/// documents is reported as "Wyjątek(1)", any other (the source query, a
/// deletion, the commit) as "Wyjątek(2)"; either rolls back every deletion of
/// the call and stops the run.
void UsunUsunieteNaglowki(engine::TKontekstImportu& k);

}  // namespace kerv::phases
