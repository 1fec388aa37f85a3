#pragma once
// Removed goods: the CRM goods imported from this source system and data
// version whose source goods are all gone are archived through
// SP_ARCHIWUM_TOWAR.

#include "engine/import_context.h"

namespace kerv::phases {

/// When ArchiwizacjaTowarow is on: compares every ID_TOWARU of the source with
/// the goods pairings of this configuration kept in IMPEKSP and archives each
/// live CRM good none of whose pairings leads to a source good any more (once
/// per such pairing), then commits. Errors are reported and stop the run.
void OznaczArchiwalneTowary(engine::TKontekstImportu& k);

}  // namespace kerv::phases
