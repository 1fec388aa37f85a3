#include "platform/atom_table.h"

#include <charconv>

namespace kerv::platform::detail {

namespace {

constexpr std::string_view kHeader = "kerv-atoms 1\n";

template <typename T>
bool readNumber(std::string_view bytes, std::size_t& pos, char end, T& value) {
  const char* first = bytes.data() + pos;
  const char* last = bytes.data() + bytes.size();
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr == last || *ptr != end) return false;
  pos = static_cast<std::size_t>(ptr - bytes.data()) + 1;
  return true;
}

}  // namespace

std::vector<AtomEntry> parseAtomTable(std::string_view bytes) {
  std::vector<AtomEntry> entries;
  if (bytes.substr(0, kHeader.size()) != kHeader) return entries;
  std::size_t pos = kHeader.size();
  while (pos < bytes.size()) {
    AtomEntry e;
    std::size_t length = 0;
    if (!readNumber(bytes, pos, ' ', e.atom) || !readNumber(bytes, pos, ' ', e.references) ||
        !readNumber(bytes, pos, ' ', length) || length > kMaxAtomLength || bytes.size() - pos < length + 1 ||
        bytes[pos + length] != '\n' || e.atom < kFirstAtom || e.references == 0 ||
        (!entries.empty() && e.atom <= entries.back().atom)) {
      return {};
    }
    e.text.assign(bytes.substr(pos, length));
    pos += length + 1;
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string formatAtomTable(const std::vector<AtomEntry>& entries) {
  std::string bytes(kHeader);
  for (const AtomEntry& e : entries) {
    bytes += std::to_string(e.atom) + ' ' + std::to_string(e.references) + ' ' + std::to_string(e.text.size()) + ' ';
    bytes += e.text;
    bytes += '\n';
  }
  return bytes;
}

}  // namespace kerv::platform::detail
