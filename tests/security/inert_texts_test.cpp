// Texts from the databases on their way to the terminal and to the rejections
// CSV: no control character reaches the terminal, no field starts a formula.
#include "host/cli/host_error.h"
#include "host/run/run_summary.h"
#include "platform/cp1250.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kerv::host {
namespace {

const std::string kReplaced = "\xEF\xBF\xBD";  // U+FFFD

TEST(InertTexts, ControlCharactersNeverReachTheTerminal) {
  struct Case {
    std::string in;
    std::string lines;   ///< line breaks kept
    std::string oneLine;  ///< line breaks as blanks
  };
  const Case cases[] = {
      {"\x1b[2J\x1b]0;title\x07", kReplaced + "[2J" + kReplaced + "]0;title" + kReplaced,
       kReplaced + "[2J" + kReplaced + "]0;title" + kReplaced},
      {"a\r\nb\rc\nd", "a\nb\nc\nd", "a b c d"},
      {"tab\there", "tab here", "tab here"},
      {std::string("nul\0del\x7f", 8), "nul" + kReplaced + "del" + kReplaced, "nul" + kReplaced + "del" + kReplaced},
      {"C1 \xC2\x9B" "6n and \xC2\x85", "C1 " + kReplaced + "6n and " + kReplaced, "C1 " + kReplaced + "6n and " + kReplaced},
      {"zażółć \xE2\x80\x9E" "cudzysłów\xE2\x80\x9D", "zażółć „cudzysłów”", "zażółć „cudzysłów”"},
      // CP1250 from a database: converted first, its 0x80..0x9F are letters and marks, not controls.
      {utf8ToCp1250("Łódź ‹Š›") + "\x1b", "Łódź ‹Š›" + kReplaced, "Łódź ‹Š›" + kReplaced},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminalText(c.in), c.lines) << c.in;
    EXPECT_EQ(terminalText(c.in, false), c.oneLine) << c.in;
  }
}

TEST(InertTexts, CsvFieldsThatWouldStartAFormulaAreText) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {R"x(=HYPERLINK("http://x","y"))x", R"x("'=HYPERLINK(""http://x"",""y"")")x"},
      {"+48 600 100 200", "\"'+48 600 100 200\""},
      {"-2+3", "\"'-2+3\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\tx", "\"'\tx\""},
      {"\rx", "\"'\rx\""},
      // A plain negative number (a source id of -1) is a number, not a formula.
      {"-1", "\"-1\""},
      {"-12.5", "\"-12.5\""},
      {"-", "\"'-\""},
      {"FV/1/2024", "\"FV/1/2024\""},
      {"", "\"\""},
      // Control characters would be obeyed by a terminal showing the file; line breaks are CSV's own.
      {"A\x1b[2J\x07" "B\xC2\x9B", "\"A" + kReplaced + "[2J" + kReplaced + "B" + kReplaced + "\""},
      {"line\r\nnext", "\"line\r\nnext\""},
  };
  for (const Case& c : cases) EXPECT_EQ(csvField(c.in), c.out) << c.in;

  // Every field of the rejections file goes through it: a run whose records were not
  // listed keeps the worker's texts in its last column.
  RunRecord r;
  const auto t = Clock::now();
  r.phaseCode(516, t);
  r.logLine("Rozpoczynam import nagłówków faktur...", t);
  r.rejection("=cmd|' /C calc'!A0");
  std::ostringstream csv;
  writeRejectionsCsv(csv, r);
  EXPECT_NE(csv.str().find(R"x(,"'=cmd|' /C calc'!A0")x"), std::string::npos) << csv.str();
  EXPECT_EQ(csv.str().find(R"x(,"=cmd)x"), std::string::npos) << csv.str();
}

}  // namespace
}  // namespace kerv::host
