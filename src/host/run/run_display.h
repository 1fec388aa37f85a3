#pragma once
// How a run looks while it goes. On a terminal: the run's log lines as they
// come, rejections and errors in colours of their own, and at the bottom a live
// line for the running phase with a progress bar, counts, rate and time left,
// frozen into a result line when the phase ends; only the first few rejections
// of a phase and a line counting the rest, and no hook lines that say nothing.
// Elsewhere (a file, a pipe, a scheduler's log): every line, plain, with a
// progress line now and then. All texts are UTF-8.

#include "host/run/run_summary.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kerv::host {

struct DisplayStyle {
  bool live = false;    ///< redraw a progress line in place (a terminal)
  bool colour = false;  ///< ANSI colours
  std::size_t width = 80;
  /// Plain mode: the least time between two progress lines of one phase.
  Clock::duration plainProgressEvery = std::chrono::seconds(10);
  /// Live mode: the rejections shown per phase; one line counts the rest.
  std::size_t rejectionsShown = 5;
};

/// The style for standard output: live with colours on a terminal (colours off
/// with NO_COLOR or TERM=dumb), plain otherwise or when `plain` is asked for.
DisplayStyle terminalStyle(bool plain);

class RunDisplay {
 public:
  /// `rejectionsFile`: where the run's rejections are written, named by the line
  /// that counts the rejections not shown (empty: none is written).
  RunDisplay(std::ostream& out, DisplayStyle style, std::string rejectionsFile = {})
      : out_(out), style_(style), rejectionsFile_(std::move(rejectionsFile)) {}

  /// A dry run: its live line (and each progress line in plain mode) says so.
  void markDryRun() { dryRun_ = true; }

  /// The host's own message.
  void note(const std::string& text);
  /// A line the worker printed on its output (its error boxes).
  void workerOutput(const std::string& text);
  void logLine(const std::string& text, const PhaseRecord* current);
  void rejection(const std::string& text, const PhaseRecord* current);
  void error(const std::string& text, const PhaseRecord* current);
  void phaseStarted(const PhaseRecord& phase);
  void phaseRenamed(const PhaseRecord& phase);
  /// The phase finished (or, unfinished, was broken off): its result line.
  void phaseFinished(const PhaseRecord& phase);
  /// The phase announced last never began.
  void phaseDropped();
  /// Redraws the live line (at most every 100 ms unless forced); in plain mode
  /// writes a progress line when the phase has been going a while.
  void progress(const PhaseRecord* current, Clock::time_point now, bool force = false);
  /// Removes the live line before other output follows (the summary).
  void finish();

  /// A hook's line that says nothing: "Before: 0 " or "After: 0 " without a message.
  static bool emptyHookLine(std::string_view text);

  /// The live line's text for a phase at a moment: name, bar (when `bar`), counts,
  /// percentage, rate, time left, cut to `width` characters.
  static std::string progressText(const PhaseRecord& phase, Clock::time_point now, std::size_t width, bool bar = true);
  /// The line a finished phase leaves: name, rows, time, rate and its counts or result.
  static std::string resultText(const PhaseRecord& phase);

 private:
  void above(const std::string& line);
  void header(const PhaseRecord* current);
  void redraw(Clock::time_point now);
  std::string paint(const char* code, const std::string& text) const;
  /// The line counting the rejections of the phase that were not shown, if any.
  void moreRejections();

  std::ostream& out_;
  DisplayStyle style_;
  std::string rejectionsFile_;
  bool dryRun_ = false;
  bool liveShown_ = false;
  bool headerPending_ = false;
  std::vector<std::string> held_;  ///< hook lines that came before the phase's title
  PhaseRecord live_;  ///< a copy of the running phase, for redrawing
  bool haveLive_ = false;
  Clock::time_point lastDraw_{};
  Clock::time_point lastPlainProgress_{};
  // Live mode: the phase (by its start) whose rejections are being counted.
  Clock::time_point rejectionsPhase_{};
  std::size_t rejectionsShown_ = 0;
  std::size_t rejectionsHidden_ = 0;
};

}  // namespace kerv::host
