/*
 * Turns the events of a run into lines on two streams: ordinary lines and the phase table on out_,
 * warnings, errors and worker output on err_. In live mode one progress line sits at the bottom of
 * out_; it is erased with a carriage return and an erase-line sequence before any other line is
 * written and then drawn again, so it stays last, and liveShown_ tracks whether it is on screen. A
 * phase's title is written at the phase's first line, with earlier hook lines held for it.
 */
#include "host/run/run_display.h"

#include "host/run/text_table.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kerv::host {

namespace {

// SGR parameters that paint places between ESC [ and m: faint, bold, bold red, yellow, magenta and
// cyan.
constexpr const char* kDim = "2";
constexpr const char* kBold = "1";
constexpr const char* kRed = "1;31";
constexpr const char* kYellow = "33";
constexpr const char* kMagenta = "35";
constexpr const char* kCyan = "36";

/// The first `width` characters of a UTF-8 text.
std::string fit(const std::string& s, std::size_t width) {
  // Counts a character at each byte that is not a UTF-8 continuation byte (10xxxxxx) and stops at
  // the lead byte of character width+1, so no character is cut: fit of "żółw" to 2 keeps the four
  // bytes of "żó". It counts code points, not terminal cells.
  std::size_t chars = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == width) break;
      ++chars;
    }
  }
  return s.substr(0, i);
}

}  // namespace

// The width is measured even for plain output. Colour comes only with live mode, which needs a
// terminal on standard output, TERM other than dumb and no plain request; NO_COLOR set to any
// value turns colour off.
DisplayStyle terminalStyle(bool plain, Verbosity verbosity) {
  DisplayStyle s;
  s.verbosity = verbosity;
  s.width = terminalWidth();
  if (plain || !::isatty(STDOUT_FILENO)) return s;
  const char* term = std::getenv("TERM");
  if (term && std::strcmp(term, "dumb") == 0) return s;
  s.live = true;
  s.colour = !std::getenv("NO_COLOR");
  return s;
}

RunDisplay::RunDisplay(std::ostream& out, std::ostream& err, DisplayStyle style, std::string rejectionsFile)
    : out_(out), err_(err), style_(style), rejectionsFile_(std::move(rejectionsFile)), rows_(style.width) {}

std::string RunDisplay::paint(const char* code, const std::string& text) const {
  if (!style_.colour) return text;
  return std::string("\x1b[") + code + "m" + text + "\x1b[0m";
}

// The live line is erased before the new line so the two never share a row, and redrawn after it
// so it stays at the bottom; nothing is redrawn in quiet mode or while no phase is live.
void RunDisplay::above(const std::string& line) {
  if (liveShown_) out_ << "\r\x1b[2K";
  out_ << line << "\n";
  liveShown_ = false;
  if (style_.live && haveLive_ && !quiet()) redraw(Clock::now());
  out_.flush();
}

// Standard output is flushed after the erase and before the error is written, so on a shared
// terminal the error is not appended to the progress text.
void RunDisplay::toErr(const std::string& line) {
  if (liveShown_) out_ << "\r\x1b[2K" << std::flush;
  liveShown_ = false;
  err_ << line << "\n" << std::flush;
  if (style_.live && haveLive_ && !quiet()) redraw(Clock::now());
}

// Writes the current phase's title once, at its first line; headerPending_ is cleared even when
// nothing is written. Held before-hook lines follow the title, and the code is shown only when
// nonzero.
void RunDisplay::header(const PhaseRecord* current) {
  if (!headerPending_ || !current) return;
  headerPending_ = false;
  if (!verbose()) return;
  std::string code = current->code ? " [" + std::to_string(current->code) + "]" : std::string();
  if (style_.live)
    above(paint(kBold, "▸ " + current->name) + paint(kDim, code));
  else
    above("== " + current->name + code);
  for (const auto& line : held_) above(style_.live ? paint(kDim, "  " + line) : "  " + line);
  held_.clear();
}

void RunDisplay::note(const std::string& text) {
  if (verbose()) above(style_.live ? paint(kCyan, "» " + text) : "kerv-import: " + text);
}

void RunDisplay::say(const std::string& text) {
  if (!quiet()) above(text);
}

void RunDisplay::warning(const std::string& text) {
  if (!quiet()) toErr(paint(kYellow, "kerv-import: warning: " + text));
}

void RunDisplay::problem(const std::string& text) { toErr(paint(kRed, "kerv-import: error: " + text)); }

void RunDisplay::workerOutput(const std::string& text) {
  if (!quiet()) toErr(paint(kMagenta, "kerv-import: worker: " + text));
}

// Trailing bytes up to space, CR and LF among them, are trimmed first: "After: 0 " followed by CR
// LF is empty, "After: 0 done" is not.
bool RunDisplay::emptyHookLine(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text == "Before: 0" || text == "After: 0";
}

// While the title is still pending and the current record's phase is unset, a "Before: " line is
// held for the title and any line of an inactive record is written without the title; every other
// line first brings out the pending title.
void RunDisplay::logLine(const std::string& text, const PhaseRecord* current) {
  if (!verbose()) return;
  // The run log keeps them; on the terminal they only push the phase's lines away.
  if (style_.live && emptyHookLine(text)) return;
  // A phase's before-hook writes its line ahead of the title that names the phase; the
  // closing lines of a stopped run follow the phase the run announced but never began.
  if (headerPending_ && current && !current->phase &&
      (text.starts_with("Before: ") || !current->active)) {
    if (text.starts_with("Before: ")) {
      held_.push_back(text);
    } else {
      above(style_.live ? paint(kDim, "  " + text) : "  " + text);
    }
    return;
  }
  header(current);
  above(style_.live ? paint(kDim, "  " + text) : "  " + text);
}

// With 3 hidden and rejectionsFile_ "r.txt" this writes "  … and 3 more rejections, see r.txt".
// The count is reset, so the line appears once.
void RunDisplay::moreRejections() {
  if (rejectionsHidden_ == 0) return;
  std::string line = "  … and " + std::to_string(rejectionsHidden_) + " more rejection" +
                     (rejectionsHidden_ == 1 ? "" : "s");
  line += rejectionsFile_.empty() ? std::string(", not shown") : ", see " + rejectionsFile_;
  rejectionsHidden_ = 0;
  above(paint(kYellow, line));
}

// In live mode at most style_.rejectionsShown are written per phase and the rest only counted; a
// rejection of a phase with another start time first writes the previous phase's count line. Plain
// mode writes every rejection.
void RunDisplay::rejection(const std::string& text, const PhaseRecord* current) {
  if (!verbose()) return;
  header(current);
  if (style_.live) {
    const Clock::time_point phase = current ? current->started : Clock::time_point{};
    if (phase != rejectionsPhase_) {
      moreRejections();
      rejectionsPhase_ = phase;
      rejectionsShown_ = 0;
    }
    if (rejectionsShown_ >= style_.rejectionsShown) {
      ++rejectionsHidden_;
      return;
    }
    ++rejectionsShown_;
  }
  const char* first = style_.live ? "  ✗ rejected: " : "  REJECTED: ";
  for (const auto& line : splitLines(text)) {
    above(paint(kYellow, first + line));
    first = "    ";
  }
}

void RunDisplay::error(const std::string& text, const PhaseRecord* current) {
  header(current);
  const std::string where = current ? " (" + current->name + ")" : std::string();
  const char* first = "kerv-import: error from the worker";
  bool firstLine = true;
  for (const auto& line : splitLines(text)) {
    toErr(paint(kRed, firstLine ? std::string(first) + where + ": " + line : "    " + line));
    firstLine = false;
  }
}

// The table's column header is written once per display, before the first phase's live line.
void RunDisplay::phaseStarted(const PhaseRecord& phase) {
  headerPending_ = true;
  live_ = phase;
  haveLive_ = true;
  lastPlainProgress_ = phase.started;
  if (!quiet() && !rowsHeaderShown_) {
    rowsHeaderShown_ = true;
    above(paint(kBold, rows_.header()));
  }
  if (style_.live && !quiet()) redraw(Clock::now());
}

void RunDisplay::phaseRenamed(const PhaseRecord& phase) {
  live_ = phase;
  if (style_.live && !quiet()) redraw(Clock::now());
}

// Unfinished rows are painted red; a pending rejection count for the phase is written before its
// row.
void RunDisplay::phaseFinished(const PhaseRecord& phase) {
  // Its result may come after the next phase has begun; only the running phase owns the live line.
  if (haveLive_ && phase.started == live_.started) {
    header(&phase);
    haveLive_ = false;
  }
  if (phase.started == rejectionsPhase_) moreRejections();
  if (quiet()) return;
  const std::string row = rows_.row(phase, Clock::now());
  above(phase.finished ? row : paint(kRed, row));
}

void RunDisplay::phaseDropped() {
  headerPending_ = false;
  held_.clear();
  haveLive_ = false;
  if (liveShown_) out_ << "\r\x1b[2K" << std::flush;
  liveShown_ = false;
}

// Plain mode writes only for a total above 1, and only after plainProgressEvery has passed since
// the phase started or since its last progress line.
void RunDisplay::progress(const PhaseRecord* current, Clock::time_point now, bool force) {
  if (!current || quiet()) return;
  live_ = *current;
  haveLive_ = true;
  if (style_.live) {
    if (force || now - lastDraw_ >= std::chrono::milliseconds(100)) redraw(now);
    return;
  }
  if (current->total > 1 && now - lastPlainProgress_ >= style_.plainProgressEvery) {
    lastPlainProgress_ = now;
    header(current);
    above((dryRun_ ? "   progress (dry run): " : "   progress: ") + progressText(*current, now, 200, false));
  }
}

// One column is left free so the cursor does not wrap: at width 80 a dry run's 8-character tag
// leaves 71 for the text.
void RunDisplay::redraw(Clock::time_point now) {
  lastDraw_ = now;
  if (!haveLive_) return;
  const std::string tag = dryRun_ ? "DRY RUN " : "";
  const std::size_t width = style_.width > 1 + tag.size() ? style_.width - 1 - tag.size() : 1;
  out_ << "\r\x1b[2K" << (tag.empty() ? tag : paint(kYellow, tag)) << paint(kBold, progressText(live_, now, width));
  out_.flush();
  liveShown_ = true;
}

void RunDisplay::finish() {
  haveLive_ = false;
  moreRejections();
  if (liveShown_) out_ << "\r\x1b[2K";
  liveShown_ = false;
  out_.flush();
}

// With no total above 1 and no position yet, only "working" and the time are shown. Otherwise the
// rate is positions per second since totalSince: 250 of 1000 after 10 s gives 25%, 25/s and 30 s
// left.
std::string RunDisplay::progressText(const PhaseRecord& p, Clock::time_point now, std::size_t width, bool bar) {
  std::string line = (bar ? "▸ " : "") + p.name;
  const double phaseSecs = std::chrono::duration<double>(now - p.started).count();
  if (p.total <= 1 && p.position == 0) {
    // Between queries, or while one is being opened and fetched.
    line += "  working  " + formatDuration(phaseSecs);
    return fit(line, width);
  }
  // Clamping keeps the percentage within 0 to 100 and the bar from overfilling.
  const std::int64_t total = std::max<std::int64_t>(p.total, 1);
  const std::int64_t pos = std::clamp<std::int64_t>(p.position, 0, total);
  const double since = std::chrono::duration<double>(now - p.totalSince).count();
  const double rate = since > 0 ? static_cast<double>(pos) / since : 0;
  // pos * 100 would overflow for a total beyond 9e16 rows: there a hundredth of the total is precise enough.
  const std::int64_t percent = total <= INT64_MAX / 100 ? pos * 100 / total : pos / (total / 100);
  std::string tail = "  " + std::to_string(pos) + "/" + std::to_string(total) + "  " + std::to_string(percent) + "%";
  if (rate > 0) {
    tail += "  " + std::to_string(std::llround(rate)) + "/s";
    if (pos < total) tail += "  " + formatDuration(static_cast<double>(total - pos) / rate) + " left";
  }
  tail += "  (" + formatDuration(phaseSecs) + ")";
  if (!bar) return fit(line + tail, width);
  // The 4 counts the "  [" and "]" around the bar. The bar gets the room left, at most 30 cells,
  // or 10 cells when that room is 10 or less, and fit cuts the line: at width 120 with 60 used, 30
  // cells, and 500 of 1000 fills 15.
  const std::size_t used = displayWidth(line) + displayWidth(tail) + 4;
  const std::size_t cells = width > used + 10 ? std::min<std::size_t>(width - used, 30) : 10;
  const auto filled = static_cast<std::size_t>(static_cast<double>(pos) * static_cast<double>(cells) /
                                               static_cast<double>(total));
  std::string b = "  [";
  for (std::size_t i = 0; i < cells; ++i) b += i < filled ? "█" : "░";
  b += "]";
  return fit(line + b + tail, width);
}

}  // namespace kerv::host
