#pragma once
// In-memory pairs of source key -> CRM id kept by the import thread for one run,
// so that a later phase turns a source id into a CRM id without asking the
// database.
//
// Keys are CP1250 texts compared without regard to letter case, by the same
// ordering as kerv::compareText; an integer key is its decimal text, so the
// text "42" and the id 42 are one key. Each entry stores its key upper-cased
// once, which makes every later comparison a plain byte comparison.
//
// Unsorted list: insertion order, duplicates kept, the first match wins. A hash
// index from the upper-cased key to the first position holding it answers
// lookups without a scan; it is only ever written for a key's first entry, so
// it gives the same answer as a scan.
// Sorted list: ascending key order, searched by halving, the lowest position
// among equal keys wins, adding a present key does nothing. Switching sorting
// on keeps equal keys in insertion order, so it never changes the answer of a
// lookup (the first value added stays the one found).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kerv::db {

/// Fourteen numbered lists (0..13) of case-insensitive text key -> 32-bit value.
class TImportCache {
 public:
  static constexpr int kLiczbaList = 14;

  TImportCache() = default;
  TImportCache(const TImportCache&) = delete;
  TImportCache& operator=(const TImportCache&) = delete;
  TImportCache(TImportCache&&) = default;
  TImportCache& operator=(TImportCache&&) = default;

  /// Looks up the decimal text of `id`. Not found: false, and `wartosc` is -1.
  /// A list number outside 0..13 throws std::out_of_range (a programming error).
  bool Znajdz(int lista, std::int64_t id, std::int32_t& wartosc) const;
  bool ZnajdzTekst(int lista, std::string_view klucz, std::int32_t& wartosc) const;

  void Dodaj(int lista, std::int64_t id, std::int32_t wartosc);
  void DodajTekst(int lista, std::string_view klucz, std::int32_t wartosc);

  /// Switching on sorts the entries; switching off keeps their present order
  /// as the insertion order of the unsorted list.
  void UstawSortowanie(int lista, bool wlacz);
  bool Posortowana(int lista) const;
  /// Number of entries, duplicates included.
  std::size_t Liczba(int lista) const;

 private:
  struct Entry {
    std::uint64_t prefix;  // first 8 key bytes, big-endian, zero-padded: orders like the key
    std::uint32_t offset;  // key bytes in the list's arena
    std::uint32_t length;
    std::int32_t value;
  };

  class List {
   public:
    bool find(std::string_view folded, std::int32_t& value) const;
    void add(std::string_view folded, std::int32_t value);
    void setSorted(bool on);
    bool sorted() const { return sorted_; }
    std::size_t size() const { return entries_.size(); }

   private:
    std::string_view keyOf(const Entry& e) const { return {arena_.data() + e.offset, e.length}; }
    bool less(const Entry& a, const Entry& b) const;
    bool same(const Entry& e, std::string_view folded, std::uint64_t prefix) const;
    std::size_t lowerBound(std::string_view folded, std::uint64_t prefix) const;
    void append(std::string_view folded, std::int32_t value, std::size_t at);
    // Hash index of the unsorted state: slot = (32-bit hash << 32) | (position + 1), 0 empty;
    // the bucket is the hash's top bits, so growing needs no key.
    void indexInsert(std::uint32_t hash, std::uint32_t position);
    void rebuildIndex();
    std::size_t indexFind(std::string_view folded, std::uint32_t hash) const;  // position or npos

    std::vector<Entry> entries_;
    std::string arena_;
    std::vector<std::uint64_t> slots_;
    std::size_t indexed_ = 0;  // distinct keys in the index
    bool sorted_ = false;
  };

  List& list(int lista) { return lists_.at(static_cast<std::size_t>(lista)); }
  const List& list(int lista) const { return lists_.at(static_cast<std::size_t>(lista)); }

  std::array<List, kLiczbaList> lists_;
};

}  // namespace kerv::db
