#include "platform/atoms.h"

#include "platform/atom_table.h"
#include "platform/cp1250.h"
#include "platform/runtime_dir.h"

#include <vector>

namespace kerv::platform {

namespace {

// The table lives in one file of the runtime folder, replaced as a whole under
// an flock on a sibling lock file, so a process killed mid-update leaves either
// the old or the new table. A table that does not parse is taken as empty: the
// atoms it held are lost, but the processes keep working.
using Entry = detail::AtomEntry;

struct Table {
  std::string file;
  std::vector<Entry> entries;
};

Table load(const std::string& dir) {
  Table t;
  t.file = dir + "/atoms";
  if (auto bytes = readFileBytes(t.file)) t.entries = detail::parseAtomTable(*bytes);
  return t;
}

void save(const Table& t) { replaceFileBytes(t.file, detail::formatAtomTable(t.entries)); }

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
