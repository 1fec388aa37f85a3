/*
 * Reads and writes the text form of the shared atoms table. parseAtomTable accepts a file only
 * when every byte fits the format, and otherwise gives an empty table. formatAtomTable writes that
 * format without checking the table, so atoms out of order or an entry without owners produce a
 * file the parser rejects.
 */
#include "platform/atom_table.h"

#include <charconv>

namespace kerv::platform::detail {

namespace {

constexpr std::string_view kHeader = "kerv-atoms 2 ";
// More references than atoms could ever be asked for by the processes of one user: a
// bound, so that a damaged count cannot make the reader allocate without end.
constexpr std::size_t kMaxReferences = 1 << 20;

// Reads a decimal number at pos that must be followed by the byte end, and moves pos past that
// byte; no digits, an overflow of T or a missing terminator fail. E.g. "49152 1 " from 0 with ' '
// gives 49152 and pos 6.
template <typename T>
bool readNumber(std::string_view bytes, std::size_t& pos, char end, T& value) {
  const char* first = bytes.data() + pos;
  const char* last = bytes.data() + bytes.size();
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr == last || *ptr != end) return false;
  pos = static_cast<std::size_t>(ptr - bytes.data()) + 1;
  return true;
}

bool readOwner(std::string_view bytes, std::size_t& pos, AtomOwner& o) {
  // A pid of 0 or below is rejected; the start ticks and the namespace may take any value.
  return readNumber(bytes, pos, '/', o.pid) && o.pid > 0 && readNumber(bytes, pos, '/', o.startTicks) &&
         readNumber(bytes, pos, ' ', o.pidNamespace);
}

}  // namespace

AtomTable parseAtomTable(std::string_view bytes) {
  AtomTable table;
  if (bytes.substr(0, kHeader.size()) != kHeader) return {};
  const std::size_t eol = bytes.find('\n');
  if (eol == std::string_view::npos) return {};
  table.boot.assign(bytes.substr(kHeader.size(), eol - kHeader.size()));
  if (table.boot.find(' ') != std::string::npos) return {};
  std::size_t pos = eol + 1;
  while (pos < bytes.size()) {
    AtomEntry e;
    std::size_t references = 0, length = 0;
    // Atom numbers must rise strictly, which also rules out duplicates; the reference count is
    // capped by kMaxReferences and by the bytes left, so the resize below never makes more owners
    // than the file could describe.
    if (!readNumber(bytes, pos, ' ', e.atom) || e.atom < kFirstAtom ||
        (!table.entries.empty() && e.atom <= table.entries.back().atom) ||
        !readNumber(bytes, pos, ' ', references) || references == 0 || references > kMaxReferences ||
        references > bytes.size() - pos) {
      return {};
    }
    e.owners.resize(references);
    for (AtomOwner& o : e.owners)
      if (!readOwner(bytes, pos, o)) return {};
    // The text is taken by its length, not up to a delimiter, so it may hold spaces or newlines;
    // the byte right after it must be the line end.
    if (!readNumber(bytes, pos, ' ', length) || length > kMaxAtomLength || bytes.size() - pos < length + 1 ||
        bytes[pos + length] != '\n') {
      return {};
    }
    e.text.assign(bytes.substr(pos, length));
    pos += length + 1;
    table.entries.push_back(std::move(e));
  }
  return table;
}

std::string formatAtomTable(const AtomTable& table) {
  std::string bytes(kHeader);
  bytes += table.boot;
  bytes += '\n';
  for (const AtomEntry& e : table.entries) {
    // E.g. atom 49152 held once by pid 10, started at tick 5 in namespace 7, with text "ab", is
    // written "49152 1 10/5/7 2 ab" and a newline.
    bytes += std::to_string(e.atom) + ' ' + std::to_string(e.owners.size()) + ' ';
    for (const AtomOwner& o : e.owners)
      bytes += std::to_string(o.pid) + '/' + std::to_string(o.startTicks) + '/' + std::to_string(o.pidNamespace) + ' ';
    bytes += std::to_string(e.text.size()) + ' ';
    bytes += e.text;
    bytes += '\n';
  }
  return bytes;
}

}  // namespace kerv::platform::detail
