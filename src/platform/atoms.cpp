#include "platform/atoms.h"

#include "platform/atom_table.h"
#include "platform/cp1250.h"
#include "platform/process_identity.h"
#include "platform/runtime_dir.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

namespace kerv::platform {

namespace {

// The table lives in one file of the runtime folder, replaced as a whole under
// an flock on a sibling lock file, so a process killed mid-update leaves either
// the old or the new table. A table that does not parse is taken as empty: the
// atoms it held are lost, but the processes keep working.
//
// Every reference names the process that added it. A process that ends before
// the text it added was read and deleted (killed in the middle of a message, or a
// receiver that died) would leave its atoms for ever in a table of at most 16,384:
// adding an atom first sweeps the references of processes that have ended.
using Entry = detail::AtomEntry;
using Owner = detail::AtomOwner;

struct Table {
  std::string file;
  detail::AtomTable content;
};

std::uint64_t namespaceNumber(const std::string& ns) {
  // "pid:[4026531836]"
  const std::size_t open = ns.find('[');
  std::uint64_t n = 0;
  if (open != std::string::npos)
    for (std::size_t i = open + 1; i < ns.size() && ns[i] >= '0' && ns[i] <= '9'; ++i) n = n * 10 + (ns[i] - '0');
  return n;
}

Owner thisProcess() {
  Owner o;
  o.pid = ::getpid();
  o.startTicks = processStartTicks(o.pid).value_or(0);
  o.pidNamespace = namespaceNumber(pidNamespace());
  return o;
}

// The table of owned atoms has a file of its own: programs of an earlier build that
// share the folder (while an upgrade is under way) keep theirs, and neither takes the
// other's file for garbage.
constexpr const char* kTableFile = "/atoms-v2";
constexpr const char* kLockFile = "/atoms-v2.lock";

Table load(const std::string& dir) {
  Table t;
  t.file = dir + kTableFile;
  if (auto bytes = readFileBytes(t.file)) t.content = detail::parseAtomTable(*bytes);
  return t;
}

void save(const Table& t) { replaceFileBytes(t.file, detail::formatAtomTable(t.content)); }

Entry* findAtom(Table& t, Atom atom) {
  for (Entry& e : t.content.entries) {
    if (e.atom == atom) return &e;
  }
  return nullptr;
}

/// Drops the references of processes that have ended; true when any went. A table
/// of an earlier boot goes whole; an owner in another pid namespace cannot be looked
/// up from here and stays.
bool sweep(Table& t, const Owner& self) {
  const std::string boot = bootId();
  if (t.content.boot != boot) {
    const bool any = !t.content.entries.empty();
    t.content.entries.clear();
    t.content.boot = boot;
    return any;
  }
  if (self.startTicks == 0) return false;  // no process table to look owners up in
  std::map<std::pair<std::int64_t, std::uint64_t>, bool> alive;
  const auto ended = [&](const Owner& o) {
    if (o.pidNamespace != self.pidNamespace) return false;
    auto [it, fresh] = alive.try_emplace({o.pid, o.startTicks}, true);
    if (fresh) it->second = processStartTicks(o.pid) == o.startTicks;
    return !it->second;
  };
  bool any = false;
  for (Entry& e : t.content.entries) any = std::erase_if(e.owners, ended) > 0 || any;
  std::erase_if(t.content.entries, [](const Entry& e) { return e.owners.empty(); });
  return any;
}

}  // namespace

Atom globalAddAtom(std::string_view text) {
  if (text.empty() || text.size() > kMaxAtomLength) return 0;
  const std::string dir = runtimeDir();
  FileLock lock(dir + kLockFile, true);
  Table t = load(dir);
  const Owner self = thisProcess();
  const bool swept = sweep(t, self);
  for (Entry& e : t.content.entries) {
    if (sameText(e.text, text)) {
      e.owners.push_back(self);
      save(t);
      return e.atom;
    }
  }
  // The lowest free number, as entries are kept in number order.
  std::uint32_t next = kFirstAtom;
  auto it = t.content.entries.begin();
  while (it != t.content.entries.end() && it->atom == next) {
    ++next;
    ++it;
  }
  if (next > kLastAtom) {
    if (swept) save(t);
    return 0;
  }
  t.content.entries.insert(it, Entry{static_cast<Atom>(next), {self}, std::string(text)});
  save(t);
  return static_cast<Atom>(next);
}

std::optional<std::string> globalGetAtomName(Atom atom) {
  if (atom < kFirstAtom) return std::nullopt;
  const std::string dir = runtimeDir();
  FileLock lock(dir + kLockFile, false);
  Table t = load(dir);
  if (const Entry* e = findAtom(t, atom)) return e->text;
  return std::nullopt;
}

bool globalDeleteAtom(Atom atom) {
  if (atom < kFirstAtom) return false;
  const std::string dir = runtimeDir();
  FileLock lock(dir + kLockFile, true);
  Table t = load(dir);
  Entry* e = findAtom(t, atom);
  if (e == nullptr) return false;
  // The deleter's own reference when it holds one; otherwise the oldest (the receiver
  // of a text deletes the reference its sender added).
  const Owner self = thisProcess();
  auto mine = std::find(e->owners.begin(), e->owners.end(), self);
  e->owners.erase(mine != e->owners.end() ? mine : e->owners.begin());
  if (e->owners.empty()) t.content.entries.erase(t.content.entries.begin() + (e - t.content.entries.data()));
  save(t);
  return true;
}

}  // namespace kerv::platform
