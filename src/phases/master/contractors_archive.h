#pragma once
// Removed contractors: the CRM contractors imported from this source system
// and data version (and from no other) whose source contacts are all gone are
// archived through SP_ARCHIWUM_KONTRAHENT, and their caretakers and the
// administrators' group are told so by CRM messages when so configured.

#include "engine/import_context.h"

namespace kerv::phases {

/// When ArchiwizacjaKontrahentow is on: compares every R3_CONTACTS id of the
/// source with the contractor pairings of this configuration and archives each
/// live CRM contractor none of whose pairings leads to a source contact any
/// more (once per such pairing), with a message to its caretaker
/// (ArchiwizacjaPowiadomOpiekuna) and one summary message to the group named
/// by the CRM parameter C_KNF_GRUPA_ADMIN (ArchiwizacjaPowiadomAdmina); the
/// archiving and the messages are committed together. Errors are reported and
/// stop the run.
void OznaczArchiwalnychKontrahentow(engine::TKontekstImportu& k);

}  // namespace kerv::phases
