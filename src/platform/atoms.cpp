#include "platform/atoms.h"

#include "platform/cp1250.h"
#include "platform/runtime_dir.h"

#include <charconv>
#include <vector>

namespace kerv::platform {

namespace {

// The table lives in one file of the runtime folder, replaced as a whole under
// an flock on a sibling lock file, so a process killed mid-update leaves either
// the old or the new table. Each entry: "<atom> <references> <length> <bytes>\n".
constexpr std::string_view kHeader = "kerv-atoms 1\n";

struct Entry {
  Atom atom = 0;
  std::uint32_t references = 0;
  std::string text;
};

struct Table {
  std::string file;
  std::vector<Entry> entries;
};

template <typename T>
bool readNumber(std::string_view bytes, std::size_t& pos, char end, T& value) {
  const char* first = bytes.data() + pos;
  const char* last = bytes.data() + bytes.size();
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr == last || *ptr != end) return false;
  pos = static_cast<std::size_t>(ptr - bytes.data()) + 1;
  return true;
}

// Entries are kept in number order. A table that does not parse is taken as empty: the atoms it held are lost,
// but the processes keep working.
std::vector<Entry> parse(std::string_view bytes) {
  std::vector<Entry> entries;
  if (bytes.substr(0, kHeader.size()) != kHeader) return entries;
  std::size_t pos = kHeader.size();
  while (pos < bytes.size()) {
    Entry e;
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

std::string format(const std::vector<Entry>& entries) {
  std::string bytes(kHeader);
  for (const Entry& e : entries) {
    bytes += std::to_string(e.atom) + ' ' + std::to_string(e.references) + ' ' + std::to_string(e.text.size()) + ' ';
    bytes += e.text;
    bytes += '\n';
  }
  return bytes;
}

Table load(const std::string& dir) {
  Table t;
  t.file = dir + "/atoms";
  if (auto bytes = readFileBytes(t.file)) t.entries = parse(*bytes);
  return t;
}

void save(const Table& t) { replaceFileBytes(t.file, format(t.entries)); }

Entry* findAtom(Table& t, Atom atom) {
  for (Entry& e : t.entries) {
    if (e.atom == atom) return &e;
  }
  return nullptr;
}

}  // namespace

Atom globalAddAtom(std::string_view text) {
  if (text.empty() || text.size() > kMaxAtomLength) return 0;
  const std::string dir = runtimeDir();
  FileLock lock(dir + "/atoms.lock", true);
  Table t = load(dir);
  for (Entry& e : t.entries) {
    if (sameText(e.text, text)) {
      ++e.references;
      save(t);
      return e.atom;
    }
  }
  // The lowest free number, as entries are kept in number order.
  std::uint32_t next = kFirstAtom;
  auto it = t.entries.begin();
  while (it != t.entries.end() && it->atom == next) {
    ++next;
    ++it;
  }
  if (next > kLastAtom) return 0;
  t.entries.insert(it, Entry{static_cast<Atom>(next), 1, std::string(text)});
  save(t);
  return static_cast<Atom>(next);
}

std::optional<std::string> globalGetAtomName(Atom atom) {
  if (atom < kFirstAtom) return std::nullopt;
  const std::string dir = runtimeDir();
  FileLock lock(dir + "/atoms.lock", false);
  Table t = load(dir);
  if (const Entry* e = findAtom(t, atom)) return e->text;
  return std::nullopt;
}

bool globalDeleteAtom(Atom atom) {
  if (atom < kFirstAtom) return false;
  const std::string dir = runtimeDir();
  FileLock lock(dir + "/atoms.lock", true);
  Table t = load(dir);
  Entry* e = findAtom(t, atom);
  if (e == nullptr) return false;
  if (--e->references == 0) t.entries.erase(t.entries.begin() + (e - t.entries.data()));
  save(t);
  return true;
}

}  // namespace kerv::platform
