#pragma once
// Tables for the terminal that fit its width: numbers, dates and other fixed
// columns keep their whole text; the columns of names and notes give way, in
// the order given, first to a short form of their text where a cell has one,
// then by being cut with "…" (or, for paths, by losing their beginning), and a
// note that no longer has room for anything is left out. Texts are UTF-8.

#include <cstddef>
#include <string>
#include <vector>

namespace kerv::host {

struct TableColumn {
  enum class Kind {
    Fixed,   ///< never cut (numbers, dates, ids)
    Name,    ///< cut at its end when there is no room, but kept at `minWidth` at least
    Note,    ///< cut at its end, down to nothing (then the column is left out)
    Path,    ///< cut at its beginning, where a path is least telling, down to `minWidth`
  };
  TableColumn(std::string h, Kind k = Kind::Fixed, bool r = false, std::size_t min = 0, int give = 0)
      : header(std::move(h)), kind(k), right(r), minWidth(min), giveWay(give) {}

  std::string header;
  Kind kind = Kind::Fixed;
  bool right = false;         ///< right-aligned (numbers)
  std::size_t minWidth = 0;   ///< Name and Path: the least they are cut to
  int giveWay = 0;            ///< columns with a higher value give up their room first
};

struct TableCell {
  TableCell(std::string t = {}, std::string s = {}) : text(std::move(t)), shortText(std::move(s)) {}

  std::string text;
  std::string shortText;  ///< used before cutting when `text` does not fit; empty: none
};

class TextTable {
 public:
  explicit TextTable(std::vector<TableColumn> columns) : columns_(std::move(columns)) {}

  void add(std::vector<TableCell> row) { rows_.push_back(std::move(row)); }
  std::size_t rows() const { return rows_.size(); }

  /// The header line and the rows, each at most `width` characters where the
  /// fixed columns allow it (they are never cut), columns two blanks apart,
  /// trailing blanks removed; `indent` blanks before each line.
  std::vector<std::string> lines(std::size_t width, std::size_t indent = 0) const;

 private:
  std::vector<TableColumn> columns_;
  std::vector<std::vector<TableCell>> rows_;
};

/// `text` in at most `width` characters, "…" at its end (or, with `keepEnd`, at its beginning) when cut.
std::string fitText(const std::string& text, std::size_t width, bool keepEnd = false);

/// The width of the terminal on standard output (or standard error); 80 when
/// there is none. COLUMNS, when set, wins.
std::size_t terminalWidth();

}  // namespace kerv::host
