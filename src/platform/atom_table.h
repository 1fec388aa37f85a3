#pragma once
// The file behind the global atoms, shared by the processes of one user:
// "kerv-atoms 1\n", then one entry per atom, "<atom> <references> <length> <bytes>\n",
// in number order. Not for use outside src/platform.

#include "platform/atoms.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kerv::platform::detail {

struct AtomEntry {
  Atom atom = 0;
  std::uint32_t references = 0;
  std::string text;

  bool operator==(const AtomEntry&) const = default;
};

/// The entries of a table file. A file that does not parse as a whole gives
/// none: another process may have written anything there.
std::vector<AtomEntry> parseAtomTable(std::string_view bytes);

/// The file of the entries (kept in number order by their users).
std::string formatAtomTable(const std::vector<AtomEntry>& entries);

}  // namespace kerv::platform::detail
