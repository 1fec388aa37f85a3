#pragma once
// The e-mail check of contractors and contact persons: a small state machine
// that accepts a local part of atom characters (or quoted text) with single
// dots, an at sign and a domain of letters, digits and inner hyphens with at
// least one dot.

#include <string_view>

namespace kerv::phases {

/// True when the CP1250 text is an acceptable e-mail address; an empty text is not.
bool PoprawnyEmail(std::string_view email);

}  // namespace kerv::phases
