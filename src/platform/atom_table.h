#pragma once
// The file behind the global atoms ("atoms-v2" in the runtime folder), shared by the
// processes of one user:
// "kerv-atoms 2 <boot id>\n", then one entry per atom in number order,
// "<atom> <references> <owner>... <length> <bytes>\n", with one owner per
// reference written "<pid>/<start ticks>/<pid namespace>": the process that
// added it. Not for use outside src/platform.

#include "platform/atoms.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kerv::platform::detail {

/// A process that holds a reference to an atom: its pid with its start time (a
/// later process with the same pid is another one) and its pid namespace (the
/// inode number of /proc/self/ns/pid; a process of another namespace cannot be
/// looked up by its pid).
struct AtomOwner {
  std::int64_t pid = 0;
  std::uint64_t startTicks = 0;
  std::uint64_t pidNamespace = 0;

  bool operator==(const AtomOwner&) const = default;
};

struct AtomEntry {
  Atom atom = 0;
  std::vector<AtomOwner> owners;  ///< one per reference; never empty
  std::string text;

  bool operator==(const AtomEntry&) const = default;
};

struct AtomTable {
  std::string boot;  ///< the boot the owners' pids belong to
  std::vector<AtomEntry> entries;

  bool operator==(const AtomTable&) const = default;
};

/// The table of a file. A file that does not parse as a whole gives an empty
/// one: another process may have written anything there.
AtomTable parseAtomTable(std::string_view bytes);

/// The file of the table (its entries kept in number order by their users).
std::string formatAtomTable(const AtomTable& table);

}  // namespace kerv::platform::detail
