#pragma once
// Global atoms: short texts shared by the processes of one user under 16-bit
// numbers, the way texts travel with window messages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kerv::platform {

using Atom = std::uint16_t;

/// Atom numbers handed out for texts.
inline constexpr Atom kFirstAtom = 0xC000;
inline constexpr Atom kLastAtom = 0xFFFF;
/// The longest text an atom holds, in bytes.
inline constexpr std::size_t kMaxAtomLength = 255;

/// Adds a text (CP1250 bytes) and returns its atom. A text already present,
/// compared ignoring CP1250 letter case, returns its existing atom and gains a
/// reference. Returns 0 for an empty text, a text longer than kMaxAtomLength
/// or a full table. Throws std::system_error when the table cannot be used.
/// Each reference belongs to the process that added it: references of processes
/// that have ended are swept away first.
Atom globalAddAtom(std::string_view text);

/// The text of an atom, as first added; nullopt when there is no such atom.
std::optional<std::string> globalGetAtomName(Atom atom);

/// Drops one reference (the caller's own if it holds one, else the oldest); the
/// atom goes away with its last one. False when there was no such atom.
bool globalDeleteAtom(Atom atom);

}  // namespace kerv::platform
