#pragma once
// The employees phase: every source employee with a contact card
// (R3_CONTACTS_WORKERS) is looked up among the CRM operators by full name; the
// pairs go to mapping-cache list 8 and to the detail log. It writes nothing to
// the CRM tables.

#include "engine/import_context.h"

#include <string>

namespace kerv::phases {

/// Mapping-cache list of employees: source employee id -> CRM operator id (as
/// the operator search answered: positive when matched, 0 or -1 otherwise).
inline constexpr int kListaPracownikow = 8;

/// The employee query, its three lines joined by CR LF.
std::string ZapytaniePracownikow();

/// Pairs the employees with the operators. A failed search gives the employee
/// -1 and the phase goes on; any other error ends it after the summary line
/// with "Wyjątek(2)" and the stop request. A stop request does not shorten it.
void KojarzPracownikow(engine::TKontekstImportu& k);

}  // namespace kerv::phases
