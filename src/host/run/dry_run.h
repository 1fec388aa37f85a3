#pragma once
// What a dry run cannot show as a real run would go, found in the CRM's metadata
// before it starts: procedures, triggers, functions and packages that commit on
// their own (IN AUTONOMOUS TRANSACTION), whose writes are kept; database triggers
// of the commit, which a run that never commits does not fire; and objects whose
// source text is not stored, which cannot be checked.

#include "db/attachment.h"

#include <string>
#include <vector>

namespace kerv::host {

/// One line per kind of finding, for a person; none when everything the CRM runs
/// works in the caller's transaction.
std::vector<std::string> dryRunWarnings(db::Attachment& crm);

}  // namespace kerv::host
