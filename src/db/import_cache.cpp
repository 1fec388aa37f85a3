#include "db/import_cache.h"

#include "platform/cp1250.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace kerv::db {
namespace {

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// kerv::upperChar as a table, so folding a key is one load per byte.
const std::array<char, 256>& upperTable() {
  static const std::array<char, 256> table = [] {
    std::array<char, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = kerv::upperChar(static_cast<char>(i));
    return t;
  }();
  return table;
}

// A lookup key upper-cased without touching the heap for the usual short keys.
class FoldedKey {
 public:
  explicit FoldedKey(std::string_view key) {
    const auto& up = upperTable();
    char* out = buf_;
    if (key.size() > sizeof buf_) {
      heap_.resize(key.size());
      out = heap_.data();
    }
    for (std::size_t i = 0; i < key.size(); ++i) out[i] = up[static_cast<unsigned char>(key[i])];
    view_ = {out, key.size()};
  }
  FoldedKey(const FoldedKey&) = delete;
  FoldedKey& operator=(const FoldedKey&) = delete;
  std::string_view view() const { return view_; }

 private:
  char buf_[64];
  std::string heap_;
  std::string_view view_;
};

// Decimal text of an id: digits and the minus sign have no case to fold.
class IdKey {
 public:
  explicit IdKey(std::int64_t id) {
    auto r = std::to_chars(buf_, buf_ + sizeof buf_, id);
    view_ = {buf_, static_cast<std::size_t>(r.ptr - buf_)};
  }
  std::string_view view() const { return view_; }

 private:
  char buf_[24];
  std::string_view view_;
};

// First 8 bytes big-endian, zero-padded: a < b on prefixes implies a < b on the
// unsigned byte order of the whole keys, so most comparisons end here.
std::uint64_t prefixOf(std::string_view key) {
  std::uint64_t p = 0;
  const std::size_t n = std::min<std::size_t>(key.size(), 8);
  for (std::size_t i = 0; i < n; ++i) {
    p |= std::uint64_t{static_cast<unsigned char>(key[i])} << (56 - 8 * i);
  }
  return p;
}

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

std::uint32_t hashOf(std::string_view key) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, key.data() + i, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  std::uint64_t w = 0;
  std::memcpy(&w, key.data() + i, key.size() - i);
  return static_cast<std::uint32_t>(mix(h ^ w) >> 32);
}

// Top bits of the hash as the bucket of a table of `slots` (a power of two, at
// most 2^32): the stored hash alone places an entry again when the table grows.
std::size_t bucketOf(std::uint32_t hash, std::size_t slots) {
  const int bits = std::countr_zero(slots);
  return bits == 0 ? 0 : static_cast<std::size_t>(std::uint64_t{hash} >> (32 - bits));
}

}  // namespace

// ---- List ------------------------------------------------------------------

bool TImportCache::List::less(const Entry& a, const Entry& b) const {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  return keyOf(a) < keyOf(b);
}

bool TImportCache::List::same(const Entry& e, std::string_view folded, std::uint64_t prefix) const {
  // A key of up to 8 bytes is all in its prefix: no trip to the arena.
  return e.length == folded.size() && e.prefix == prefix &&
         (e.length <= 8 || std::memcmp(arena_.data() + e.offset + 8, folded.data() + 8, e.length - 8) == 0);
}

std::size_t TImportCache::List::lowerBound(std::string_view folded, std::uint64_t prefix) const {
  auto before = [&](const Entry& e) { return e.prefix != prefix ? e.prefix < prefix : keyOf(e) < folded; };
  const Entry* base = entries_.data();
  std::size_t n = entries_.size();
  if (n == 0) return 0;
  // Both possible next probes are fetched ahead: halving a large list is bound
  // by memory latency, not by compares.
  while (n > 1) {
    const std::size_t half = n / 2;
    __builtin_prefetch(base + half / 2);
    __builtin_prefetch(base + half + half / 2);
    base = before(base[half - 1]) ? base + half : base;
    n -= half;
  }
  return static_cast<std::size_t>(base - entries_.data()) + (before(*base) ? 1 : 0);
}

void TImportCache::List::append(std::string_view folded, std::int32_t value, std::size_t at) {
  constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max() - 1;
  if (arena_.size() + folded.size() > kMax || entries_.size() >= kMax) {
    throw std::length_error("TImportCache: list too large");
  }
  Entry e{prefixOf(folded), static_cast<std::uint32_t>(arena_.size()),
          static_cast<std::uint32_t>(folded.size()), value};
  arena_.append(folded);
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), e);
}

std::size_t TImportCache::List::indexFind(std::string_view folded, std::uint32_t hash) const {
  if (slots_.empty()) return kNotFound;
  const std::uint64_t prefix = prefixOf(folded);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = bucketOf(hash, slots_.size());
  for (;; i = (i + 1) & mask) {
    const std::uint64_t s = slots_[i];
    if (s == 0) return kNotFound;
    if ((s >> 32) == hash) {
      const std::size_t pos = static_cast<std::uint32_t>(s) - 1u;
      if (same(entries_[pos], folded, prefix)) return pos;
    }
  }
}

void TImportCache::List::indexInsert(std::uint32_t hash, std::uint32_t position) {
  // Kept at most half full so that probe runs stay short.
  if ((indexed_ + 1) * 2 > slots_.size()) {
    std::vector<std::uint64_t> old(std::max<std::size_t>(16, slots_.size() * 2), 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (std::uint64_t s : old) {
      if (s == 0) continue;
      std::size_t i = bucketOf(static_cast<std::uint32_t>(s >> 32), slots_.size());
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = bucketOf(hash, slots_.size());
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = (std::uint64_t{hash} << 32) | (std::uint64_t{position} + 1);
  ++indexed_;
}

void TImportCache::List::rebuildIndex() {
  slots_.clear();
  slots_.shrink_to_fit();
  indexed_ = 0;
  for (std::size_t pos = 0; pos < entries_.size(); ++pos) {
    const std::string_view key = keyOf(entries_[pos]);
    const std::uint32_t hash = hashOf(key);
    if (indexFind(key, hash) == kNotFound) indexInsert(hash, static_cast<std::uint32_t>(pos));
  }
}

bool TImportCache::List::find(std::string_view folded, std::int32_t& value) const {
  std::size_t pos = kNotFound;
  if (sorted_) {
    const std::uint64_t prefix = prefixOf(folded);
    pos = lowerBound(folded, prefix);
    if (pos == entries_.size() || !same(entries_[pos], folded, prefix)) {
      pos = kNotFound;
    }
  } else {
    pos = indexFind(folded, hashOf(folded));
  }
  if (pos == kNotFound) {
    value = -1;
    return false;
  }
  value = entries_[pos].value;
  return true;
}

void TImportCache::List::add(std::string_view folded, std::int32_t value) {
  if (sorted_) {
    const std::uint64_t prefix = prefixOf(folded);
    const std::size_t pos = lowerBound(folded, prefix);
    if (pos < entries_.size() && same(entries_[pos], folded, prefix)) {
      return;  // present: the first value stays
    }
    append(folded, value, pos);
    return;
  }
  const std::size_t pos = entries_.size();
  append(folded, value, pos);
  const std::uint32_t hash = hashOf(folded);
  if (indexFind(folded, hash) == kNotFound) indexInsert(hash, static_cast<std::uint32_t>(pos));
}

void TImportCache::List::setSorted(bool on) {
  if (on == sorted_) return;
  sorted_ = on;
  if (on) {
    // Stable, so among equal keys the first one added stays first and is the one found.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [this](const Entry& a, const Entry& b) { return less(a, b); });
    slots_.clear();
    slots_.shrink_to_fit();
    indexed_ = 0;
  } else {
    rebuildIndex();
  }
}

// ---- TImportCache ------------------------------------------------------------

bool TImportCache::Znajdz(int lista, std::int64_t id, std::int32_t& wartosc) const {
  const IdKey key(id);
  return list(lista).find(key.view(), wartosc);
}

bool TImportCache::ZnajdzTekst(int lista, std::string_view klucz, std::int32_t& wartosc) const {
  const FoldedKey key(klucz);
  return list(lista).find(key.view(), wartosc);
}

void TImportCache::Dodaj(int lista, std::int64_t id, std::int32_t wartosc) {
  const IdKey key(id);
  list(lista).add(key.view(), wartosc);
}

void TImportCache::DodajTekst(int lista, std::string_view klucz, std::int32_t wartosc) {
  const FoldedKey key(klucz);
  list(lista).add(key.view(), wartosc);
}

void TImportCache::UstawSortowanie(int lista, bool wlacz) { list(lista).setSorted(wlacz); }

bool TImportCache::Posortowana(int lista) const { return list(lista).sorted(); }

std::size_t TImportCache::Liczba(int lista) const { return list(lista).size(); }

}  // namespace kerv::db
