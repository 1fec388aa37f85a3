// The live view against plain lines: a row per phase by default, the log lines
// and rejections with --verbose (how many rejections a phase shows, the line
// that counts the rest, the hook lines that say nothing), errors only with
// --quiet, and warnings and errors on standard error.
#include "host/run/run_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>

namespace kerv::host {
namespace {

/// What a terminal shows in the end: each line as its last redraw left it, without colours.
std::string screen(const std::string& raw) {
  std::string out, line;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A carriage return followed by the erase-line sequence is a redraw, so whatever the line held
    // so far is thrown away and only the last redraw survives. Adding four here and one in the
    // loop step skips all five bytes.
    if (raw.compare(i, 5, "\r\x1b[2K") == 0) {
      line.clear();
      i += 4;
    } else if (raw[i] == '\x1b') {
      // Any other escape sequence is skipped up to its closing 'm', which drops the colour codes
      // from the text being checked.
      i = raw.find('m', i);
    } else if (raw[i] == '\n') {
      // Only a newline commits a line. Text after the last newline never reaches the result.
      out += line + "\n";
      line.clear();
    } else {
      line.push_back(raw[i]);
    }
  }
  return out;
}

// Counts occurrences that may overlap, because each search resumes one past the previous match.
// For example, "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

/// Two phases as the run shows them: goods with `goodsRejections` rejections, then stock with one;
/// hook lines that say nothing around them, one that says something.
std::string show(DisplayStyle style, int goodsRejections, const std::string& rejectionsFile,
                 std::ostringstream* errors = nullptr) {
  // When the caller passes no stream for errors, they go to a local stream that is discarded.
  std::ostringstream out, err;
  RunDisplay d(out, errors ? *errors : err, style, rejectionsFile);
  const auto t = Clock::now();
  PhaseRecord goods;
  goods.code = 502;
  goods.name = "Goods";
  goods.phase = Phase::Goods;
  goods.active = true;
  goods.started = t;
  d.phaseStarted(goods);
  d.logLine("Before: 0 ", &goods);
  d.logLine("Rozpoczynam import towarów...", &goods);
  for (int i = 0; i < goodsRejections; ++i) d.rejection("Odrzut " + std::to_string(i), &goods);
  d.logLine("After: 0 ", &goods);
  d.logLine("After: 2 hak CRM: przeliczono ceny", &goods);
  // Stock starts as a copy of goods, so it keeps `active` and the start fields, then overrides its
  // code, name, phase and start time.
  PhaseRecord stock = goods;
  stock.code = 537;
  stock.name = "Stock levels";
  stock.phase = Phase::Stock;
  stock.started = t + std::chrono::seconds(1);
  // Goods is marked finished before the display is told it finished, as the run would do.
  goods.finished = true;
  d.phaseStarted(stock);
  d.phaseFinished(goods);  // its result comes once the next phase has begun
  d.rejection("Odrzut stanu", &stock);
  d.error("Wyjątek(1): 0 - brak", &stock);
  d.warning("the lease could not be renewed");
  stock.finished = true;
  d.phaseFinished(stock);
  d.finish();
  return out.str();
}

// Both the live and the plain style must hide the 42 rejections and the log lines at default
// verbosity, while errors and warnings still reach standard error.
TEST(RunDisplay, ByDefaultOneRowPerPhaseAndWarningsAndErrorsOnStandardError) {
  for (bool live : {true, false}) {
    DisplayStyle style;
    style.live = live;
    std::ostringstream err;
    const std::string s = screen(show(style, 42, "rejected.csv", &err));
    EXPECT_EQ(s.find("Odrzut"), std::string::npos) << "no rejections: " << s;
    EXPECT_EQ(s.find("Rozpoczynam"), std::string::npos) << "no log lines: " << s;
    EXPECT_EQ(count(s, "\nGoods "), 1u) << s;
    EXPECT_EQ(count(s, "\nStock levels "), 1u) << s;
    // The table header, which starts with "Phase ", has to precede the first phase row.
    EXPECT_LT(s.find("Phase "), s.find("\nGoods ")) << "the header comes first: " << s;
    EXPECT_NE(err.str().find("kerv-import: error from the worker (Stock levels): Wyjątek(1): 0 - brak\n"),
              std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("kerv-import: warning: the lease could not be renewed\n"), std::string::npos);
    std::istringstream lines(s);
    // Every line left on screen must fit 80 columns.
    for (std::string l; std::getline(lines, l);) EXPECT_LE(displayWidth(l), 80u) << l;
  }
  // Quiet prints nothing on standard output and leaves warnings out, but errors still reach
  // standard error.
  DisplayStyle quiet;
  quiet.verbosity = Verbosity::Quiet;
  std::ostringstream err;
  EXPECT_EQ(show(quiet, 3, "", &err), "") << "nothing but errors";
  EXPECT_NE(err.str().find("Wyjątek(1)"), std::string::npos);
  EXPECT_EQ(err.str().find("warning"), std::string::npos) << err.str();
}

TEST(RunDisplay, ALiveViewShowsAFewRejectionsOfAPhaseAndCountsTheRest) {
  DisplayStyle live;
  live.live = true;
  live.colour = true;
  live.verbosity = Verbosity::Verbose;
  const std::string s = screen(show(live, 42, "rejected.csv"));
  // The extra one is the single stock rejection. The 37 in the next check and the "Odrzut 4 shown,
  // Odrzut 5 not" checks together fix `rejectionsShown` at five: 42 − 5 = 37.
  EXPECT_EQ(count(s, "✗ rejected: Odrzut "), live.rejectionsShown + 1) << s;
  EXPECT_EQ(count(s, "… and 37 more rejections, see rejected.csv\n"), 1u) << s;
  // The count closes its phase, before the phase's row and the next phase's rejections.
  EXPECT_LT(s.find("… and 37 more"), s.find("\nGoods ")) << s;
  EXPECT_LT(s.find("\nGoods "), s.find("Odrzut stanu")) << s;
  EXPECT_NE(s.find("✗ rejected: Odrzut 4\n"), std::string::npos);
  EXPECT_EQ(s.find("Odrzut 5\n"), std::string::npos);

  // Six goods rejections leave exactly one hidden. The count uses the singular, and with no
  // rejections file it says "not shown" instead of naming a file.
  const std::string one = screen(show(live, 6, ""));
  EXPECT_NE(one.find("… and 1 more rejection, not shown\n"), std::string::npos) << one;
  // Five rejections equal the number shown, so no count line appears at all.
  const std::string few = screen(show(live, 5, "rejected.csv"));
  EXPECT_EQ(few.find("more rejection"), std::string::npos) << "nothing hidden, nothing counted";
}

TEST(RunDisplay, ALiveViewLeavesOutHookLinesThatSayNothingAndPlainLinesKeepEverything) {
  DisplayStyle live;
  live.live = true;
  live.verbosity = Verbosity::Verbose;
  const std::string l = screen(show(live, 1, ""));
  EXPECT_EQ(l.find("Before: 0"), std::string::npos) << l;
  EXPECT_EQ(l.find("After: 0"), std::string::npos) << l;
  EXPECT_NE(l.find("After: 2 hak CRM: przeliczono ceny"), std::string::npos) << "a hook that says something stays";

  DisplayStyle plain;
  plain.verbosity = Verbosity::Verbose;
  // The plain output has no redraws, so it is checked raw. Every rejection is printed (42 + 1 =
  // 43) and nothing is summarised.
  const std::string p = show(plain, 42, "rejected.csv");
  EXPECT_EQ(count(p, "REJECTED: Odrzut "), 43u) << "42 of goods, one of stock";
  EXPECT_EQ(p.find("more rejections"), std::string::npos);
  EXPECT_NE(p.find("  Before: 0 \n"), std::string::npos) << p;
  EXPECT_NE(p.find("  After: 0 \n"), std::string::npos) << p;

  // A hook line is empty only when its number is zero and nothing follows it. A nonzero number or
  // any trailing text makes it count as saying something.
  for (const char* empty : {"Before: 0 ", "After: 0 ", "After: 0"}) EXPECT_TRUE(RunDisplay::emptyHookLine(empty));
  for (const char* full : {"Before: 1 ", "After: 0 przeliczono", "Before: 0 x"})
    EXPECT_FALSE(RunDisplay::emptyHookLine(full)) << full;
}

TEST(RunDisplay, ADryRunSaysSoOnItsLiveLineAndItsPlainProgressLines) {
  const auto t = Clock::now();
  PhaseRecord goods;
  goods.name = "Goods";
  goods.started = goods.totalSince = t - std::chrono::seconds(20);
  goods.total = 200;
  goods.position = 50;
  for (bool live : {true, false}) {
    DisplayStyle style;
    style.live = live;
    // A zero interval lets the plain style print its progress line on the very first progress
    // call.
    style.plainProgressEvery = std::chrono::seconds(0);
    std::ostringstream out, err;
    RunDisplay d(out, err, style);
    d.markDryRun();
    d.phaseStarted(goods);
    d.progress(&goods, t, true);
    EXPECT_NE(out.str().find(live ? "DRY RUN ▸ Goods" : "progress (dry run): Goods"), std::string::npos) << out.str();
  }
}

// Totals up to INT64_MAX must be shown exactly and turned into a percentage without overflow.
TEST(RunDisplay, TheProgressLineTakesTotalsUpToTheLargestAReportCarries) {
  const auto t = Clock::now();
  PhaseRecord p;
  p.name = "Goods";
  p.started = p.totalSince = t - std::chrono::seconds(10);
  struct Case {
    std::int64_t total, position;
    const char* shows;
  };
  const Case cases[] = {
      {200, 50, "  50/200  25%"},
      {INT64_MAX, INT64_MAX / 2, "  4611686018427387903/9223372036854775807  50%"},
      {INT64_MAX, INT64_MAX, "  9223372036854775807/9223372036854775807  100%"},
  };
  for (const auto& c : cases) {
    p.total = c.total;
    p.position = c.position;
    // The line is built for a width of 200, so nothing is cut from the numbers.
    const std::string line = RunDisplay::progressText(p, t, 200, false);
    EXPECT_NE(line.find(c.shows), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace kerv::host
