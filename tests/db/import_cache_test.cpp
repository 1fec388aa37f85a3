#include "db/import_cache.h"

#include "platform/cp1250.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kerv::db {
namespace {

struct Hit {
  bool found;
  std::int32_t value;
  bool operator==(const Hit&) const = default;
};
void PrintTo(const Hit& h, std::ostream* os) { *os << (h.found ? "found " : "absent ") << h.value; }

constexpr Hit kMiss{false, -1};
constexpr Hit hit(std::int32_t v) { return {true, v}; }

Hit find(const TImportCache& c, int list, std::int64_t id) {
  std::int32_t v = 12345;
  const bool f = c.Znajdz(list, id, v);
  return {f, v};
}

Hit findText(const TImportCache& c, int list, std::string_view key) {
  std::int32_t v = 12345;
  const bool f = c.ZnajdzTekst(list, key, v);
  return {f, v};
}

TEST(ImportCache, FreshListsAreEmptyAndUnsorted) {
  TImportCache c;
  for (int list = 0; list < TImportCache::kLiczbaList; ++list) {
    EXPECT_FALSE(c.Posortowana(list));
    EXPECT_EQ(c.Liczba(list), 0u);
    EXPECT_EQ(find(c, list, 1), kMiss);
    EXPECT_EQ(findText(c, list, ""), kMiss);
  }
  EXPECT_THROW(c.Dodaj(14, 1, 1), std::out_of_range);
  EXPECT_THROW(find(c, -1, 1), std::out_of_range);
}

TEST(ImportCache, AbsentIdGivesFalseAndMinusOneInBothStates) {
  TImportCache c;
  c.Dodaj(1, 10, 100);
  for (bool sorted : {false, true}) {
    c.UstawSortowanie(1, sorted);
    EXPECT_EQ(find(c, 1, 11), kMiss);
    EXPECT_EQ(find(c, 0, 10), kMiss) << "lists are independent";
    EXPECT_EQ(find(c, 1, 10), hit(100));
  }
}

TEST(ImportCache, DuplicateKeyKeepsBothFirstWinsAndSortedAddChangesNothing) {
  TImportCache c;
  c.Dodaj(2, 7, 1);
  c.DodajTekst(2, "x", 5);
  c.Dodaj(2, 7, 2);
  EXPECT_EQ(c.Liczba(2), 3u);
  EXPECT_EQ(find(c, 2, 7), hit(1));

  c.UstawSortowanie(2, true);
  EXPECT_TRUE(c.Posortowana(2));
  EXPECT_EQ(c.Liczba(2), 3u);
  EXPECT_EQ(find(c, 2, 7), hit(1));  // equal keys keep insertion order when sorted
  c.Dodaj(2, 7, 3);
  c.DodajTekst(2, "X", 6);
  EXPECT_EQ(c.Liczba(2), 3u);
  EXPECT_EQ(find(c, 2, 7), hit(1));
  EXPECT_EQ(findText(c, 2, "x"), hit(5));

  // Switched off again: the present order is the insertion order.
  c.UstawSortowanie(2, false);
  c.Dodaj(2, 7, 4);
  EXPECT_EQ(c.Liczba(2), 4u);
  EXPECT_EQ(find(c, 2, 7), hit(1));
}

TEST(ImportCache, TextKeysIgnoreCp1250LetterCase) {
  struct Case {
    std::string added, looked;
    bool same;
  };
  const Case cases[] = {
      {utf8ToCp1250("ŁÓDŹ"), utf8ToCp1250("łódź"), true},
      {utf8ToCp1250("Zażółć GĘŚLĄ jaźń"), utf8ToCp1250("ZAŻÓŁĆ gęślą JAŹŃ"), true},
      {utf8ToCp1250("ŠŤŽ"), utf8ToCp1250("šťž"), true},
      {"WZ/12/2024", "wz/12/2024", true},
      {utf8ToCp1250("łódź"), "lodz", false},             // diacritics matter
      {utf8ToCp1250("×"), utf8ToCp1250("÷"), false},      // 0xD7 / 0xF7 are no letter pair
      {"abc", "abc ", false},
      {std::string("a\0b", 3), std::string("A\0B", 3), true},
      {std::string("a\0b", 3), "a", false},
      {"A-LONG-KEY-THAT-DOES-NOT-FIT-ANY-SMALL-BUFFER-ON-THE-STACK-" + std::string(40, 'Q'),
       "a-long-key-that-does-not-fit-any-small-buffer-on-the-stack-" + std::string(40, 'q'), true},
  };
  for (bool sorted : {false, true}) {
    for (const auto& k : cases) {
      TImportCache c;
      c.UstawSortowanie(12, sorted);
      c.DodajTekst(12, k.added, 77);
      const Hit h = findText(c, 12, k.looked);
      EXPECT_EQ(h.found, k.same) << cp1250ToUtf8(k.added) << " / " << cp1250ToUtf8(k.looked) << " sorted " << sorted;
      EXPECT_EQ(h.value, k.same ? 77 : -1);
    }
  }
}

TEST(ImportCache, IdsAreTheirDecimalText) {
  for (bool sorted : {false, true}) {
    TImportCache c;
    c.UstawSortowanie(5, sorted);
    c.Dodaj(5, -7, 1);
    c.Dodaj(5, 42, 2);
    c.DodajTekst(5, "0", 3);
    c.Dodaj(5, INT64_MIN, 4);
    c.Dodaj(5, 2147483647, 5);
    EXPECT_EQ(find(c, 5, -7), hit(1));
    EXPECT_EQ(findText(c, 5, "-7"), hit(1));
    EXPECT_EQ(find(c, 5, 7), kMiss);
    EXPECT_EQ(findText(c, 5, "42"), hit(2));
    EXPECT_EQ(findText(c, 5, "042"), kMiss);
    EXPECT_EQ(findText(c, 5, "+42"), kMiss);
    EXPECT_EQ(find(c, 5, 0), hit(3));
    EXPECT_EQ(findText(c, 5, "-9223372036854775808"), hit(4));
    EXPECT_EQ(find(c, 5, 2147483647), hit(5));
  }
}

// Sorted inserts into a big list in random order, then every key and the gaps
// between them: a misplaced insert makes the halving search miss.
TEST(ImportCache, SortedInsertKeepsOrder) {
  TImportCache c;
  c.UstawSortowanie(0, true);
  std::vector<std::int64_t> ids;
  for (std::int64_t i = -500; i < 2500; i += 2) ids.push_back(i);
  std::mt19937 rng(7);
  std::shuffle(ids.begin(), ids.end(), rng);
  for (std::int64_t id : ids) c.Dodaj(0, id, static_cast<std::int32_t>(id * 3));
  ASSERT_EQ(c.Liczba(0), ids.size());
  for (std::int64_t i = -501; i <= 2501; ++i) {
    const Hit h = find(c, 0, i);
    if (i % 2 == 0 && i >= -500 && i < 2500) {
      EXPECT_TRUE(h.found) << i;
      EXPECT_EQ(h.value, i * 3);
    } else {
      EXPECT_FALSE(h.found) << i;
    }
  }
}

// The cache against a literal model of its rules (scan for the first match;
// ordered vector with the lowest equal position) over random operations.
struct Model {
  std::vector<std::pair<std::string, std::int32_t>> entries;
  bool sorted = false;

  Hit find(const std::string& key) const {
    if (!sorted) {
      for (const auto& [k, v] : entries) {
        if (sameText(k, key)) return {true, v};
      }
      return {false, -1};
    }
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const auto& e, const std::string& k) { return compareText(e.first, k) < 0; });
    if (it != entries.end() && sameText(it->first, key)) return {true, it->second};
    return {false, -1};
  }
  void add(const std::string& key, std::int32_t value) {
    if (!sorted) {
      entries.emplace_back(key, value);
      return;
    }
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const auto& e, const std::string& k) { return compareText(e.first, k) < 0; });
    if (it != entries.end() && sameText(it->first, key)) return;
    entries.emplace(it, key, value);
  }
  void setSorted(bool on) {
    if (on && !sorted) {
      std::stable_sort(entries.begin(), entries.end(),
                       [](const auto& a, const auto& b) { return compareText(a.first, b.first) < 0; });
    }
    sorted = on;
  }
};

TEST(ImportCache, MatchesTheModelOverRandomOperations) {
  // Short keys from a small alphabet that holds case pairs, Polish letters and
  // bytes that upper-case onto nothing, so equal-ignoring-case keys are common.
  const std::string alphabet = "aA1-" + utf8ToCp1250("łŁżŻ×÷ß") + std::string(1, '\0');
  std::mt19937 rng(20240611);
  auto randomKey = [&] {
    std::string k;
    const std::size_t len = rng() % 11;  // up to past the 8-byte prefix
    for (std::size_t i = 0; i < len; ++i) k += alphabet[rng() % alphabet.size()];
    return k;
  };
  for (int round = 0; round < 20; ++round) {
    TImportCache c;
    Model m;
    for (int op = 0; op < 3000; ++op) {
      const auto r = rng() % 100;
      if (r < 45) {
        const std::string k = randomKey();
        const auto v = static_cast<std::int32_t>(op);
        c.DodajTekst(3, k, v);
        m.add(k, v);
      } else if (r < 50) {
        const auto id = static_cast<std::int64_t>(rng() % 200) - 100;
        c.Dodaj(3, id, -op);
        m.add(std::to_string(id), -op);
      } else if (r < 52) {
        const bool on = rng() % 2 == 0;
        c.UstawSortowanie(3, on);
        m.setSorted(on);
      } else {
        const std::string k = randomKey();
        const Hit got = findText(c, 3, k);
        const Hit want = m.find(k);
        ASSERT_EQ(got.found, want.found) << "round " << round << " op " << op;
        ASSERT_EQ(got.value, want.value) << "round " << round << " op " << op;
      }
    }
    EXPECT_EQ(c.Liczba(3), m.entries.size());
  }
}

}  // namespace
}  // namespace kerv::db
