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

TEST(InertTexts, RejectionsCsvFieldsThatWouldStartAFormulaAreText) {
  RunRecord r;
  const auto t = Clock::now();
  r.phaseCode(516, t);
  r.logLine("Rozpoczynam import nagłówków faktur...", t);
  for (const char* text : {"Brak kontrahenta: =HYPERLINK(\"http://x\",\"y\")", "Brak kontrahenta: +48 600 100 200",
                           "Brak kontrahenta: -2+3", "Brak kontrahenta: @SUM(A1)", "Brak kontrahenta: \tx",
                           "=cmd|' /C calc'!A0", "Brak kontrahenta: FV/1/2024"})
    r.rejection(text);
  std::ostringstream csv;
  writeRejectionsCsv(csv, r);
  std::istringstream lines(csv.str());
  std::string line;
  std::getline(lines, line);
  const std::vector<std::string> expected = {
      R"x("Invoices","Brak kontrahenta","'=HYPERLINK(""http://x"",""y"")","Brak kontrahenta: =HYPERLINK(""http://x"",""y"")")x",
      R"x("Invoices","Brak kontrahenta","'+48 600 100 200","Brak kontrahenta: +48 600 100 200")x",
      R"x("Invoices","Brak kontrahenta","'-2+3","Brak kontrahenta: -2+3")x",
      R"x("Invoices","Brak kontrahenta","'@SUM(A1)","Brak kontrahenta: @SUM(A1)")x",
      "\"Invoices\",\"Brak kontrahenta\",\"'\tx\",\"Brak kontrahenta: \tx\"",
      R"x("Invoices","'=cmd|' /C calc'!A0","","'=cmd|' /C calc'!A0")x",
      R"x("Invoices","Brak kontrahenta","FV/1/2024","Brak kontrahenta: FV/1/2024")x",
  };
  for (const std::string& want : expected) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, want);
  }
}

}  // namespace
}  // namespace kerv::host
