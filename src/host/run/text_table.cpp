/*
 * Fits tables to a terminal width. `lines` measures each column at its widest cell or header, then
 * takes room from columns in give-way order until the total fits, and renders every row by
 * swapping in a cell's short text, cutting with `fitText` and padding. The cutting helpers count
 * UTF-8 characters by their lead bytes. `terminalWidth` supplies the width callers usually pass
 * in.
 */
#include "host/run/text_table.h"

#include "host/run/run_summary.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace kerv::host {

namespace {

/// Below this the tables stop giving way: numbers alone are wider.
constexpr std::size_t kNarrowest = 40;
/// A note with less room than this is left out.
constexpr std::size_t kShortestNote = 8;

/// The first `n` characters of a UTF-8 text.
std::string firstChars(const std::string& s, std::size_t n) {
  // Counts only lead bytes (not 10xxxxxx continuation bytes) and stops at the lead byte of
  // character n+1. For "héllo" and n 2, it stops at byte 3 and keeps "hé".
  std::size_t chars = 0, i = 0;
  for (; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == n) break;
  return s.substr(0, i);
}

/// The last `n` characters of a UTF-8 text.
std::string lastChars(const std::string& s, std::size_t n) {
  // Skips the first w - n characters: with w 10 and n 4, it stops at the lead byte of the seventh
  // character, keeping the last four.
  const std::size_t w = displayWidth(s);
  if (w <= n) return s;
  std::size_t skip = w - n, i = 0;
  for (std::size_t chars = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == skip) break;
  return s.substr(i);
}

// Blanks go before the text when right-aligned, after it otherwise; a text already as wide is
// returned unchanged.
std::string padded(const std::string& s, std::size_t width, bool right) {
  const std::size_t w = displayWidth(s);
  if (w >= width) return s;
  const std::string fill(width - w, ' ');
  return right ? fill + s : s + fill;
}

}  // namespace

// One character is kept for the ellipsis. "Customers" at width 5 gives "Cust…". Blanks at the cut
// are dropped, so the ellipsis never follows a space.
std::string fitText(const std::string& text, std::size_t width, bool keepEnd) {
  if (displayWidth(text) <= width) return text;
  if (width == 0) return {};
  if (keepEnd) return "…" + lastChars(text, width - 1);
  std::string cut = firstChars(text, width - 1);
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut + "…";
}

// A column's width starts at its header's and grows to its widest cell; a row with fewer cells
// adds nothing for the missing ones.
std::vector<std::string> TextTable::lines(std::size_t width, std::size_t indent) const {
  const std::size_t n = columns_.size();
  std::vector<std::size_t> w(n);
  for (std::size_t c = 0; c < n; ++c) {
    w[c] = displayWidth(columns_[c].header);
    for (const auto& row : rows_)
      if (c < row.size()) w[c] = std::max(w[c], displayWidth(row[c].text));
  }
  std::vector<bool> shown(n, true);
  // Indent plus the shown widths plus two blanks between neighbours: indent 2 and widths 10, 5 and
  // 8 give 2 + 23 + 4 = 29.
  auto total = [&] {
    std::size_t t = indent, cols = 0;
    for (std::size_t c = 0; c < n; ++c)
      if (shown[c]) {
        t += w[c];
        ++cols;
      }
    return t + (cols > 0 ? 2 * (cols - 1) : 0);
  };
  // Columns give way in their order: the highest giveWay first, a later one before an earlier one.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return columns_[a].giveWay != columns_[b].giveWay ? columns_[a].giveWay > columns_[b].giveWay : a > b;
  });
  // Each column gives up the whole excess at once, down to its floor; Fixed columns are skipped,
  // so the result can still be wider than `width`.
  for (std::size_t c : order) {
    if (total() <= width) break;
    const TableColumn& col = columns_[c];
    if (col.kind == TableColumn::Kind::Fixed) continue;
    const std::size_t floor = col.kind == TableColumn::Kind::Note ? 0 : col.minWidth;
    const std::size_t excess = total() - width;
    // With width 20, floor 6 and excess 8 the column keeps 12; with excess 16 it keeps 6 and the
    // rest falls to the next column in the order.
    w[c] = w[c] > floor + excess ? w[c] - excess : floor;
    // A note cut to a few characters says nothing: it goes.
    if (w[c] == 0 || (col.kind == TableColumn::Kind::Note && w[c] < kShortestNote)) shown[c] = false;
  }

  // Missing cells render blank. The short text replaces the full text only when the full text is
  // too wide, and it is still cut if needed. Path columns keep their end.
  auto render = [&](const std::vector<TableCell>& cells, bool header) {
    std::string line(indent, ' ');
    bool first = true;
    for (std::size_t c = 0; c < n; ++c) {
      if (!shown[c]) continue;
      const TableColumn& col = columns_[c];
      std::string text = header ? col.header : (c < cells.size() ? cells[c].text : std::string());
      if (!header && displayWidth(text) > w[c] && c < cells.size() && !cells[c].shortText.empty())
        text = cells[c].shortText;
      if (col.kind != TableColumn::Kind::Fixed) text = fitText(text, w[c], col.kind == TableColumn::Kind::Path);
      if (!first) line += "  ";
      first = false;
      line += padded(text, w[c], col.right);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  };
  std::vector<std::string> out;
  out.push_back(render({}, true));
  for (const auto& row : rows_) out.push_back(render(row, false));
  return out;
}

// A positive COLUMNS wins, raised to kNarrowest; a zero or non-numeric value falls through to
// asking standard output's, then standard error's, terminal.
std::size_t terminalWidth() {
  if (const char* columns = std::getenv("COLUMNS")) {
    const long c = std::strtol(columns, nullptr, 10);
    if (c > 0) return std::max<std::size_t>(static_cast<std::size_t>(c), kNarrowest);
  }
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    winsize ws{};
    if (::isatty(fd) && ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
      return std::max<std::size_t>(ws.ws_col, kNarrowest);
  }
  return 80;
}

}  // namespace kerv::host
