// Tables that fit the terminal: notes give way first, then names (their short
// form before any cut), paths lose their beginning, fixed columns never change.
#include "host/run/text_table.h"

#include "host/run/run_summary.h"

#include <gtest/gtest.h>

namespace kerv::host {
namespace {

using K = TableColumn::Kind;

TextTable sample() {
  TextTable t({{"ID", K::Fixed, true},
               {"Name", K::Name, false, 8, 1},
               {"Source", K::Path, false, 10, 2},
               {"Count", K::Fixed, true},
               {"Note", K::Note, false, 0, 3}});
  t.add({{"1"}, {"Oddział Poznań, magazyny główne", "Poznań"}, {"/srv/erp/very/long/path/erp.fdb"}, {"1234567"},
         {"a note that says a lot about nothing in particular"}});
  t.add({{"22"}, {"Kraków"}, {"erp.fdb"}, {"5"}, {""}});
  return t;
}

TEST(TextTable, NotesGiveWayFirstThenNamesAndPathsNeverTheFixedColumns) {
  const TextTable t = sample();
  const auto wide = t.lines(200);
  EXPECT_NE(wide[1].find("Oddział Poznań, magazyny główne"), std::string::npos) << wide[1];
  EXPECT_NE(wide[1].find("a note that says a lot"), std::string::npos) << wide[1];

  for (std::size_t width : {100u, 80u, 60u, 50u}) {
    SCOPED_TRACE(width);
    const auto lines = t.lines(width);
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& l : lines) EXPECT_LE(displayWidth(l), width) << l;
    EXPECT_NE(lines[1].find("1234567"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("erp.fdb"), std::string::npos) << "a path keeps its end: " << lines[1];
  }
  const auto at60 = t.lines(60);
  EXPECT_EQ(at60[0].find("Note"), std::string::npos) << "no room left for the note: " << at60[0];
  EXPECT_NE(at60[1].find("…/"), std::string::npos) << at60[1];
  const auto at50 = t.lines(50);
  EXPECT_NE(at50[1].find("Poznań "), std::string::npos) << "the short name before any cut: " << at50[1];
  // Narrower than the fixed columns and the least widths allow: the rest is cut as far as it goes.
  const auto at20 = t.lines(20);
  EXPECT_NE(at20[1].find("1234567"), std::string::npos) << at20[1];
}

TEST(TextTable, FitTextCutsAtEitherEnd) {
  EXPECT_EQ(fitText("Hurtownia Poznań", 16), "Hurtownia Poznań");
  EXPECT_EQ(fitText("Hurtownia Poznań", 10), "Hurtownia…");
  EXPECT_EQ(fitText("Hurtownia Poznań", 10, true), "…ia Poznań");
  EXPECT_EQ(fitText("abc", 0), "");
}

}  // namespace
}  // namespace kerv::host
