#pragma once
// How a run looks while it goes. By default one row per phase (the phase table
// of run_summary.h), shown as the phase ends; on a terminal the running phase
// has a live line above it with a progress bar, counts, rate and time left.
// Warnings and errors go to standard error, each as it comes. --verbose adds
// the run's log lines and its rejections (on a terminal the first few of each
// phase and a line counting the rest, and no hook lines that say nothing);
// --quiet leaves only the errors. Elsewhere than on a terminal (a file, a pipe,
// a scheduler's log) the lines are plain, with a progress line now and then.
// All texts are UTF-8.

#include "host/run/run_summary.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kerv::host {

enum class Verbosity {
  Quiet,    ///< errors only
  Normal,   ///< the phase rows, the end of the run, warnings and errors
  Verbose,  ///< also the run's log lines, its rejections and the host's own steps
};

struct DisplayStyle {
  bool live = false;    ///< redraw a progress line in place (a terminal)
  bool colour = false;  ///< ANSI colours
  std::size_t width = 80;
  Verbosity verbosity = Verbosity::Normal;
  /// Plain mode: the least time between two progress lines of one phase.
  Clock::duration plainProgressEvery = std::chrono::seconds(10);
  /// Live mode, verbose: the rejections shown per phase; one line counts the rest.
  std::size_t rejectionsShown = 5;
};

/// The style for standard output: live with colours on a terminal (colours off
/// with NO_COLOR or TERM=dumb), plain otherwise or when `plain` is asked for.
DisplayStyle terminalStyle(bool plain, Verbosity verbosity = Verbosity::Normal);

class RunDisplay {
 public:
  /// `rejectionsFile`: where the run's rejections are listed, named by the line
  /// that counts the rejections not shown (empty: nowhere).
  RunDisplay(std::ostream& out, std::ostream& err, DisplayStyle style, std::string rejectionsFile = {});

  /// A dry run: its live line (and each progress line in plain mode) says so.
  void markDryRun() { dryRun_ = true; }

  const DisplayStyle& style() const { return style_; }
  void setRejectionsFile(std::string file) { rejectionsFile_ = std::move(file); }

  /// The host's own step, for --verbose ("Started ... (pid ...)").
  void note(const std::string& text);
  /// A line for every run but a quiet one ("Configuration 1 into ...").
  void say(const std::string& text);
  /// The host's warning: on standard error, but not with --quiet.
  void warning(const std::string& text);
  /// The host's error: on standard error, always.
  void problem(const std::string& text);
  /// A line the worker printed on its output (its error boxes): a warning.
  void workerOutput(const std::string& text);
  void logLine(const std::string& text, const PhaseRecord* current);
  void rejection(const std::string& text, const PhaseRecord* current);
  /// An error the worker reported: on standard error, always.
  void error(const std::string& text, const PhaseRecord* current);
  void phaseStarted(const PhaseRecord& phase);
  void phaseRenamed(const PhaseRecord& phase);
  /// The phase finished (or, unfinished, was broken off): its row.
  void phaseFinished(const PhaseRecord& phase);
  /// The phase announced last never began.
  void phaseDropped();
  /// Redraws the live line (at most every 100 ms unless forced); in plain mode
  /// writes a progress line when the phase has been going a while.
  void progress(const PhaseRecord* current, Clock::time_point now, bool force = false);
  /// Removes the live line before other output follows (the end of the run).
  void finish();

  /// A hook's line that says nothing: "Before: 0 " or "After: 0 " without a message.
  static bool emptyHookLine(std::string_view text);

  /// The live line's text for a phase at a moment: name, bar (when `bar`), counts,
  /// percentage, rate, time left, cut to `width` characters.
  static std::string progressText(const PhaseRecord& phase, Clock::time_point now, std::size_t width, bool bar = true);

 private:
  bool verbose() const { return style_.verbosity == Verbosity::Verbose; }
  bool quiet() const { return style_.verbosity == Verbosity::Quiet; }
  /// A line above the live line, on standard output.
  void above(const std::string& line);
  /// A line on standard error, with the live line out of its way.
  void toErr(const std::string& line);
  void header(const PhaseRecord* current);
  void redraw(Clock::time_point now);
  std::string paint(const char* code, const std::string& text) const;
  /// The line counting the rejections of the phase that were not shown, if any.
  void moreRejections();

  std::ostream& out_;
  std::ostream& err_;
  DisplayStyle style_;
  std::string rejectionsFile_;
  bool dryRun_ = false;
  PhaseRows rows_;
  bool rowsHeaderShown_ = false;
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
