/*
 * Turns what the worker reports during a run (phase codes, log lines, progress, rejections, record
 * lists, errors) into per-phase records held by RunRecord, and renders them as a terminal table
 * with a footer, a JSON summary and two CSV files. RunRecord takes these events in arrival order:
 * phaseCode opens and closes phases, logLine sorts each line into phase title, counter line or
 * closing result line, and end settles the last phase, after which outcome derives the RunOutcome
 * that exitCodeOf maps to an exit code. PhaseRecord derives its counts from its shallowest counter
 * lines and prefers the worker's listed tally when the two agree. The writers only read a
 * RunRecord together with a RunReport.
 */
#include "host/run/run_summary.h"

#include "host/cli/host_error.h"
#include "host/run/text_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

namespace kerv::host {

namespace {

// Counts only spaces and tabs. The count serves both to strip a line and to record a counter
// line's indentation.
std::size_t leadingBlanks(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && (s[n] == ' ' || s[n] == '\t')) ++n;
  return n;
}

// The front loses only spaces and tabs, while the back loses any byte up to ' ', which includes a
// CR left over from CRLF.
std::string_view trimmed(std::string_view s) {
  s.remove_prefix(leadingBlanks(s));
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// The closing lines of the phases that write no counters.
constexpr std::string_view kResultLines[] = {"Stany: ", "Połączono: ", "Dokonano archiwizacji: ", "Usunięto: ",
                                             "Usuwanie zakończone, usunięto: "};

// Fixed-point text with the given number of decimals; for example, fixed(12.0, 3) gives "12.000".
std::string fixed(double v, int decimals) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(decimals) << v;
  return s.str();
}

}  // namespace

// Under a minute the result shows tenths, so 42.37 gives "42.4 s". From a minute on, the value is
// rounded to whole seconds: 125.6 gives "2:06" and 3725 gives "1:02:05".
std::string formatDuration(double seconds) {
  if (seconds < 60) return fixed(seconds, 1) + " s";
  auto total = static_cast<long long>(std::llround(seconds));
  char buf[32];
  if (total < 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld", total / 60, total % 60);
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  return buf;
}

namespace {

// Returns nullopt when no time has passed or there are no rows, and the table then shows "-". For
// example, 1000 rows in 8 s give 125.
std::optional<long long> perSecond(std::int64_t rows, double seconds) {
  if (seconds <= 0 || rows <= 0) return std::nullopt;
  return std::llround(static_cast<double>(rows) / seconds);
}

/// Pads a UTF-8 text with blanks to `width` characters (left-aligned) or cuts it.
std::string pad(std::string_view s, std::size_t width) {
  std::string out;
  std::size_t w = 0;
  // Counts characters by their UTF-8 lead bytes, and each continuation byte (10xxxxxx) is copied
  // together with its lead. The loop stops after `width` characters, so a longer text is cut
  // there.
  for (std::size_t i = 0; i < s.size() && w < width; ++w) {
    std::size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    out.append(s.substr(i, n));
    i += n;
  }
  // w is the number of characters copied, so a short text is filled up with blanks: pad("łódź", 6)
  // gives the four letters and two blanks.
  out.append(width - w, ' ');
  return out;
}


/// At most `width` characters of a UTF-8 text, with "..." when cut.
std::string shortened(std::string_view s, std::size_t width) {
  // The three dots count toward the width: a 30-character text at width 10 keeps 7 characters and
  // adds "...".
  if (displayWidth(s) <= width) return std::string(s);
  std::string cut = pad(s, width - 3);
  return cut + "...";
}

/// `s` with at most `width` characters, "…" standing for what was cut.
std::string cutWithEllipsis(std::string_view s, std::size_t width) {
  if (displayWidth(s) <= width) return std::string(s);
  if (width == 0) return {};
  // Trailing blanks are dropped so that the ellipsis follows the last visible character. "…"
  // counts as one character in displayWidth although it takes three bytes, so the result has at
  // most `width` characters.
  std::string cut = pad(s, width - 1);
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut + "…";
}

// Builds "N warehouses (all): a, b and K more", which fits `width`; an empty list gives "no
// warehouses".
std::string warehousesText(const WarehouseList& list, std::size_t width) {
  const std::size_t n = list.names.size();
  if (n == 0) return "no warehouses";
  std::string text = std::to_string(n) + (n == 1 ? " warehouse" : " warehouses") + (list.all ? " (all)" : "") + ": ";
  // Long names are cut so that several fit; a name that is cut ends in "…".
  constexpr std::size_t kLongestName = 28;
  std::size_t shown = 0;
  for (const std::string& name : list.names) {
    // Each name is tried together with the " and K more" tail that would follow if the list
    // stopped after it. The first name is taken even when it does not fit, because the check needs
    // shown > 0.
    const std::string piece = (shown ? ", " : "") + cutWithEllipsis(name, kLongestName);
    const std::size_t left = n - shown - 1;
    const std::string rest = left ? " and " + std::to_string(left) + " more" : "";
    if (shown > 0 && displayWidth(text) + displayWidth(piece) + displayWidth(rest) > width) break;
    text += piece;
    ++shown;
  }
  // Names that did not fit are counted in the tail.
  if (shown < n) text += " and " + std::to_string(n - shown) + " more";
  // The last cut covers a head or first name that is wider than the room.
  return cutWithEllipsis(text, width);
}

}  // namespace

// Accepts only "Stany: <digits> :" followed by a comma list. Any other line gives nullopt, and
// phaseResultText then falls back to the shortened line.
std::optional<WarehouseList> parseWarehousesLine(std::string_view line) {
  std::string_view s = trimmed(line);
  if (!s.starts_with("Stany: ")) return std::nullopt;
  // 7 is the length of "Stany: ".
  s.remove_prefix(7);
  std::size_t p = 0;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
  // At least one digit is needed, followed directly by " :".
  if (p == 0 || s.substr(p, 2) != " :") return std::nullopt;
  s.remove_prefix(p + 2);
  if (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  // Comma text: an item with blanks, commas or quotes is quoted, a quote inside doubled.
  WarehouseList list;
  std::size_t i = 0;
  while (i < s.size()) {
    std::string item;
    // In a quoted item a doubled quote becomes one quote, and the next single quote ends the
    // quoted part. Text after it up to the comma is still appended. `"A ""x""",B` gives the names
    // A "x" and B.
    if (s[i] == '"') {
      for (++i; i < s.size(); ++i) {
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            item.push_back('"');
            ++i;
            continue;
          }
          ++i;
          break;
        }
        item.push_back(s[i]);
      }
    }
    while (i < s.size() && s[i] != ',') item.push_back(s[i++]);
    if (i < s.size()) ++i;
    // The item "Wszystkie" sets the `all` flag and is not added as a name.
    if (item == "Wszystkie")
      list.all = true;
    else
      list.names.push_back(std::move(item));
  }
  return list;
}

// Only the warehouses phase gets structured text, and only when its line parses; every other
// result line is cut with "...".
std::string phaseResultText(const PhaseRecord& phase, std::size_t width) {
  if (phase.phase == Phase::Warehouses)
    if (auto list = parseWarehousesLine(phase.result)) return warehousesText(*list, width);
  return shortened(phase.result, width);
}

// CR, LF and CRLF each end a line. A trailing break adds no empty last line, but empty text gives
// one empty line: "a\n\nb" gives "a", "" and "b".
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      out.push_back(cur);
      cur.clear();
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur.push_back(text[i]);
    }
  }
  if (!cur.empty() || out.empty()) out.push_back(cur);
  return out;
}

// Counts code points, not terminal cells: a combining mark counts as one character, and so does a
// wide character.
std::size_t displayWidth(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The trimmed line must start with "Nowych" and then carry "label: number" pairs separated by
// commas or blanks. "  Nowych: 5, zaktualizowanych: 2" gives indent 2 with the counters (Nowych,
// 5) and (zaktualizowanych, 2).
std::optional<CounterLine> parseCounterLine(std::string_view line) {
  CounterLine out;
  out.indent = leadingBlanks(line);
  std::string_view s = trimmed(line);
  if (!s.starts_with("Nowych")) return std::nullopt;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t colon = s.find(':', pos);
    // Text after the last colon-bearing pair is ignored.
    if (colon == std::string_view::npos) break;
    std::string label(trimmed(s.substr(pos, colon - pos)));
    std::size_t p = colon + 1;
    while (p < s.size() && s[p] == ' ') ++p;
    bool negative = p < s.size() && s[p] == '-';
    if (negative) ++p;
    std::size_t digits = p;
    std::int64_t value = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      // No count has more than 18 digits: a longer number is no counter line.
      if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, s[p++] - '0', &value))
        return std::nullopt;
    }
    // A colon without digits after it, or an empty label, rejects the whole line rather than only
    // that pair.
    if (p == digits || label.empty()) return std::nullopt;
    out.counters.emplace_back(std::move(label), negative ? -value : value);
    while (p < s.size() && (s[p] == ',' || s[p] == ' ')) ++p;
    pos = p;
  }
  // "Nowych" with no colon parses nothing and is therefore no counter line.
  if (out.counters.empty()) return std::nullopt;
  return out;
}

// Labels are tested in this order: "Nowych" or "nowych" count as new, labels starting with
// "starych" as unchanged, "zaktualizowanych" as updated, and any label containing "pomini" as
// skipped. Labels starting with "przet." are ignored, and any other label is counted as rejected.
// Equal categories are summed with addCounts.
PhaseCounts countsOf(const Counters& counters) {
  PhaseCounts c;
  for (const auto& [label, value] : counters) {
    std::string_view l = label;
    if (l == "Nowych" || l == "nowych")
      c.created = addCounts(c.created, value);
    else if (l.starts_with("starych"))
      c.unchanged = addCounts(c.unchanged, value);
    else if (l == "zaktualizowanych")
      c.updated = addCounts(c.updated, value);
    else if (l.find("pomini") != std::string_view::npos)
      c.skipped = addCounts(c.skipped, value);
    else if (!l.starts_with("przet."))
      c.rejected = addCounts(c.rejected, value);
  }
  return c;
}

// The base comes from the counters. The removal count comes from the closing line, and the listed
// tally replaces rejected and skipped only when it agrees with the counters.
PhaseCounts PhaseRecord::counts() const {
  PhaseCounts c = countsOf(counters());
  if (auto removed = removedCount()) c.removed = *removed;
  if (recordsListed && hasCounts() && recordsMatch()) {
    c.rejected = records.rejected;
    c.skipped = records.skipped;
  }
  return c;
}

// Returns true when there is nothing to compare, so false means a real disagreement between the
// listed records counted in the totals and the counters' left-out sum.
bool PhaseRecord::recordsMatch() const {
  if (!recordsListed || !hasCounts()) return true;
  return records.counted == countsOf(counters()).leftOut();
}

// Only removal phases have a count. The leading digits after the first matching prefix are read,
// so "Usunięto: 42 ..." gives 42. No digits moves on to the next prefix, and overflow gives
// nullopt.
std::optional<std::int64_t> PhaseRecord::removedCount() const {
  if (!removes()) return std::nullopt;
  for (std::string_view prefix : {"Dokonano archiwizacji: ", "Usuwanie zakończone, usunięto: ", "Usunięto: "}) {
    if (!std::string_view(result).starts_with(prefix)) continue;
    std::int64_t n = 0;
    std::size_t digits = 0;
    for (std::size_t i = prefix.size(); i < result.size() && result[i] >= '0' && result[i] <= '9'; ++i, ++digits)
      if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, result[i] - '0', &n)) return std::nullopt;
    if (digits > 0) return n;
  }
  return std::nullopt;
}

// Lines indented deeper than the shallowest are left out of the sum, and equal labels are added in
// first-seen order. Lines "Nowych: 2" and "Nowych: 3" at indent 0 with "  Nowych: 1" at indent 2
// give Nowych 5.
Counters PhaseRecord::counters() const {
  Counters sum;
  if (counterLines.empty()) return sum;
  std::size_t shallowest = counterLines.front().indent;
  for (const auto& l : counterLines) shallowest = std::min(shallowest, l.indent);
  for (const auto& l : counterLines) {
    if (l.indent != shallowest) continue;
    for (const auto& [label, value] : l.counters) {
      // Compared through a plain reference: clang before 16 cannot capture a structured binding.
      const std::string& counter = label;
      auto it = std::find_if(sum.begin(), sum.end(), [&counter](const auto& p) { return p.first == counter; });
      if (it == sum.end())
        sum.emplace_back(label, value);
      else
        it->second = addCounts(it->second, value);
    }
  }
  return sum;
}

// With counters, the rows are the counts' total. Without them, they come from progress: rows from
// earlier totals plus the current position.
std::int64_t PhaseRecord::rows() const { return hasCounts() ? counts().total() : addCounts(rowsBefore, position); }

// A zero `ended` marks a phase still open, which is measured up to `now`.
double PhaseRecord::seconds(Clock::time_point now) const {
  return std::chrono::duration<double>((ended != Clock::time_point{} ? ended : now) - started).count();
}

// Completed and Skipped both give 0. The return after the switch covers a value that matches no
// enumerator.
int exitCodeOf(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Completed:
    case RunOutcome::Skipped: return 0;
    case RunOutcome::Failed: return 1;
    case RunOutcome::Stopped: return 3;
    case RunOutcome::Busy: return 4;
    case RunOutcome::NotStarted: return 5;
    case RunOutcome::WorkerDied: return 6;
    case RunOutcome::WorkerHung: return 7;
  }
  return 1;
}

// These are the names written to the JSON summary; outcomeText below gives the footer's wording.
const char* outcomeName(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Completed: return "completed";
    case RunOutcome::Skipped: return "skipped";
    case RunOutcome::Failed: return "failed";
    case RunOutcome::Stopped: return "stopped";
    case RunOutcome::Busy: return "busy";
    case RunOutcome::NotStarted: return "not-started";
    case RunOutcome::WorkerDied: return "worker-died";
    case RunOutcome::WorkerHung: return "worker-hung";
  }
  return "failed";
}

const char* outcomeText(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Completed: return "completed";
    case RunOutcome::Skipped: return "skipped by the CRM's before-hook";
    case RunOutcome::Failed: return "failed";
    case RunOutcome::Stopped: return "stopped on request";
    case RunOutcome::Busy: return "refused: another import of the configuration is running";
    case RunOutcome::NotStarted: return "not started";
    case RunOutcome::WorkerDied: return "broken off: the worker died";
    case RunOutcome::WorkerHung: return "broken off: the worker stopped answering";
  }
  return "failed";
}

// Only while a phase is open is it the last element of phases_; closed phases stay in the list.
PhaseRecord* RunRecord::open() { return phaseOpen_ ? &phases_.back() : nullptr; }

const PhaseRecord* RunRecord::current() const { return phaseOpen_ ? &phases_.back() : nullptr; }

// Marks the phase finished, whereas abandonOpenPhase only sets its end and leaves it unfinished.
// Both clear phaseOpen_ even when no phase was open.
void RunRecord::closeOpenPhase(Clock::time_point t) {
  if (PhaseRecord* p = open()) {
    p->finished = true;
    p->ended = t;
  }
  phaseOpen_ = false;
}

void RunRecord::abandonOpenPhase(Clock::time_point t) {
  if (PhaseRecord* p = open()) p->ended = t;
  phaseOpen_ = false;
}

// The name comes from the code until a title line names the phase. recordsListed is fixed by
// whether records were expected at the moment the phase starts.
void RunRecord::startPhase(int code, Clock::time_point t) {
  PhaseRecord p;
  p.code = code;
  p.name = phaseCodeName(code);
  p.started = t;
  p.totalSince = t;
  p.recordsListed = recordsExpected_;
  phases_.push_back(std::move(p));
  phaseOpen_ = true;
}

// Code 0 only closes the current phase. Any other code closes it and opens a new one, so the same
// code sent twice gives two phases.
void RunRecord::phaseCode(int code, Clock::time_point t) {
  closeOpenPhase(t);
  if (code != 0) startPhase(code, t);
}

RunRecord::LineEffect RunRecord::logLine(const std::string& line, Clock::time_point t) {
  std::string_view s = trimmed(line);
  // 19 is the length of the prefix, so the rest of the line is the folder.
  if (s.starts_with("- katalog na logi: ")) logDir_ = std::string(s.substr(19));
  if (s == "Cały import zakończony pomyślnie!") success_ = true;
  // Only before the first phase is the line read as the run's hook result. "Before: 3" skips the
  // run, "Before: 2" does not, and text that is no number reads as 0.
  if (phases_.empty() && s.starts_with("Before: ")) {
    // The run's own before-hook: bit 0 of its result skips the run.
    long long r = std::strtoll(std::string(s.substr(8)).c_str(), nullptr, 10);
    hookSkipped_ = (r & 1) != 0;
  }
  PhaseRecord* p = open();
  if (!p) return LineEffect::None;
  // The active flag lets end() drop a phase that was announced but did nothing before a stop.
  if (!s.empty() && s != "IMPORT PRZERWANY!") p->active = true;
  std::optional<Phase> titled = phaseOfTitle(line);
  if (!titled) titled = phaseOfMissingLine(line);
  if (titled) {
    // A title naming a different phase than the one already recorded splits the record: a new
    // record under the same code, returned as NewPhase so that the display adds a row.
    if (p->phase && *p->phase != *titled) {
      int code = p->code;
      closeOpenPhase(t);
      startPhase(code, t);
      p = open();
      p->phase = titled;
      p->name = phaseInfo(*titled).name;
      return LineEffect::NewPhase;
    }
    // The first title for a phase only renames the record that was opened by code.
    bool renamed = !p->phase;
    p->phase = titled;
    p->name = phaseInfo(*titled).name;
    return renamed ? LineEffect::Renamed : LineEffect::None;
  }
  // Counter lines are kept raw; a later closing line of the listed kinds replaces an earlier one.
  if (auto counters = parseCounterLine(line)) {
    p->counterLines.push_back(std::move(*counters));
  } else {
    for (std::string_view prefix : kResultLines)
      if (s.starts_with(prefix)) p->result = std::string(s);
  }
  return LineEffect::None;
}

// A text already seen is ignored and false is returned. A new one goes to the open phase, else to
// the last phase, else it gets an empty phase name.
bool RunRecord::rejection(const std::string& text) {
  for (const auto& r : rejections_)
    if (r.text == text) return false;
  PhaseRecord* p = open();
  if (!p && !phases_.empty()) p = &phases_.back();
  rejections_.push_back({p ? p->name : std::string(), text});
  if (p) {
    ++p->rejections;
    p->active = true;
  }
  return true;
}

// Each record is credited to the most recent phase with the same Phase. A record with no phase, or
// with no matching phase, is kept in records_ but tallied nowhere. Only rejected and skipped
// records can be marked counted.
void RunRecord::addRecords(std::vector<WorkerRecord> records) {
  for (WorkerRecord& r : records) {
    auto it = std::find_if(phases_.rbegin(), phases_.rend(),
                           [&r](const PhaseRecord& p) { return r.phase && p.phase == r.phase; });
    if (it != phases_.rend()) {
      RecordTally& t = it->records;
      switch (r.outcome) {
        case RecordOutcome::Rejected: ++t.rejected; break;
        case RecordOutcome::Skipped: ++t.skipped; break;
        case RecordOutcome::Archived: ++t.archived; break;
        case RecordOutcome::Deleted: ++t.deleted; break;
      }
      if (r.counted && (r.outcome == RecordOutcome::Rejected || r.outcome == RecordOutcome::Skipped)) ++t.counted;
    }
    records_.push_back(std::move(r));
  }
}

// The error is kept for the run even when no phase is open, and any error makes outcome() Failed.
void RunRecord::error(const std::string& text) {
  errors_.push_back(text);
  if (PhaseRecord* p = open()) {
    ++p->errors;
    p->active = true;
  }
}

// A new total starts a new stretch. For example, at position 500 of 1000, a new total of 200 moves
// 500 into rowsBefore and sets position to 0, so rows() keeps counting on.
void RunRecord::progressTotal(std::int64_t total, Clock::time_point t) {
  PhaseRecord* p = open();
  if (!p) return;
  p->rowsBefore = addCounts(p->rowsBefore, p->position);
  p->position = 0;
  p->total = total;
  p->totalSince = t;
  p->active = true;
}

// Without an open phase the position is dropped.
void RunRecord::progressPosition(std::int64_t position) {
  if (PhaseRecord* p = open()) p->position = position;
}

void RunRecord::end(bool stopped, Clock::time_point t) {
  // The run order announces the next phase before it tests the stop request.
  if (stopped && phaseOpen_ && !phases_.back().active) {
    phases_.pop_back();
    phaseOpen_ = false;
  }
  closeOpenPhase(t);
  if (stopped && !phases_.empty()) {
    PhaseRecord& last = phases_.back();
    // Phases write their closing line only when they were not stopped.
    if (!last.hasCounts() && last.result.empty()) last.finished = false;
  }
  ended_ = true;
  endedStopped_ = stopped;
}

// The checks run in this order: another import gives Busy, then a missing end or any error gives
// Failed. A stop counts as Stopped only when the host asked for it. The success line wins over a
// hook skip.
RunOutcome RunRecord::outcome(bool stopRequested) const {
  if (otherImport_) return RunOutcome::Busy;
  if (!ended_ || !errors_.empty()) return RunOutcome::Failed;
  if (endedStopped_) return stopRequested ? RunOutcome::Stopped : RunOutcome::Failed;
  if (success_) return RunOutcome::Completed;
  if (hookSkipped_) return RunOutcome::Skipped;
  // Ended as completed without its closing line: the source test or the server query failed.
  return RunOutcome::Failed;
}

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  return out + "\"";
}

// localtime_r is the POSIX reentrant form, and %z gives the local offset such as "+0200".
std::string isoLocalTime(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
  std::string s = buf;
  // "+0200" -> "+02:00", as ISO 8601 writes a zone in a date-time.
  if (s.size() >= 5 && (s[s.size() - 5] == '+' || s[s.size() - 5] == '-')) s.insert(s.size() - 2, ":");
  return s;
}

std::string isoLocalTime(DateTime t) {
  // A zero date gives an empty string instead of a time.
  if (t == kZeroDate) return {};
  const DateTimeParts p = t.decode();
  std::tm tm{};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  // -1 lets mktime decide whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  return isoLocalTime(std::mktime(&tm));
}

namespace {

/// The number columns of the phase table: header and width; one blank before each.
struct NumberColumn {
  const char* header;
  std::size_t width;
};
// The widths add up to 56, and with one blank before each column the number columns take 64
// characters.
constexpr NumberColumn kNumberColumns[] = {{"new", 6},     {"unchanged", 9}, {"updated", 7}, {"rejected", 8},
                                           {"skipped", 7}, {"removed", 7},   {"time", 6},    {"rows/s", 6}};
constexpr std::size_t kShortestName = 16;  // the short names fit
constexpr std::size_t kShortestNote = 12;

std::size_t numbersWidth() {
  std::size_t w = 0;
  for (const NumberColumn& c : kNumberColumns) w += 1 + c.width;
  return w;
}

// A text that is already wider than the column comes back whole, without being cut; leftAligned
// does the same.
std::string rightAligned(const std::string& s, std::size_t width) {
  const std::size_t w = displayWidth(s);
  return w >= width ? s : std::string(width - w, ' ') + s;
}

std::string leftAligned(const std::string& s, std::size_t width) {
  const std::size_t w = displayWidth(s);
  return w >= width ? s : s + std::string(width - w, ' ');
}

/// The note of a phase's row: what its closing line says when it has no counters, what it removed.
std::string phaseNote(const PhaseRecord& p, std::size_t width) {
  // Removal phases show "archived" or "deleted" according to their phase, and phases without
  // counters show their closing line.
  if (p.removes()) return phaseInfo(*p.phase).archives ? "archived" : "deleted";
  if (!p.hasCounts() && !p.result.empty()) return phaseResultText(p, width);
  return {};
}

}  // namespace

PhaseRows::PhaseRows(std::size_t width) {
  std::size_t longest = 0;
  for (const PhaseInfo& p : allPhases()) longest = std::max(longest, displayWidth(p.name));
  // For example, at width 120 the names and note get 56 characters. If the longest name has 30,
  // full names fit, name_ is 32 and note_ is 22, because 56 is more than 32 + 2 + 12. At width 80
  // only 16 remain, so name_ is 16 and there is no note.
  const std::size_t left = width > numbersWidth() ? width - numbersWidth() : 0;
  // Room for the mark of an unfinished phase (" *") after the longest name.
  fullNames_ = left >= longest + 2;
  name_ = fullNames_ ? longest + 2 : std::max(left, kShortestName);
  note_ = left > name_ + 2 + kShortestNote ? left - name_ - 2 : 0;
}

std::string PhaseRows::header() const {
  std::string line = leftAligned("Phase", name_);
  for (const NumberColumn& c : kNumberColumns) line += " " + rightAligned(c.header, c.width);
  return line;
}

std::string PhaseRows::row(const PhaseRecord& p, Clock::time_point now) const {
  const std::string mark = p.finished ? "" : " *";
  std::string name = p.name;
  // Only a phase whose Phase is known can switch to its short name, and it does so when full names
  // are off or the name plus " *" is too wide.
  if ((!fullNames_ || displayWidth(name) + mark.size() > name_) && p.phase) name = phaseInfo(*p.phase).shortName;
  std::string line = leftAligned(fitText(name, name_ - std::min(name_, mark.size())) + mark, name_);
  const PhaseCounts c = p.counts();
  const double secs = p.seconds(now);
  const auto rate = perSecond(p.rows(), secs);
  // A phase without counters shows "-" in the five count columns. The removed column shows "-"
  // unless the closing line gave a number.
  const std::string cells[] = {p.hasCounts() ? std::to_string(c.created) : "-",
                               p.hasCounts() ? std::to_string(c.unchanged) : "-",
                               p.hasCounts() ? std::to_string(c.updated) : "-",
                               p.hasCounts() ? std::to_string(c.rejected) : "-",
                               p.hasCounts() ? std::to_string(c.skipped) : "-",
                               p.removedCount() ? std::to_string(c.removed) : "-",
                               formatDuration(secs),
                               rate ? std::to_string(*rate) : "-"};
  for (std::size_t i = 0; i < std::size(kNumberColumns); ++i)
    line += " " + rightAligned(cells[i], kNumberColumns[i].width);
  // The note column is added only when the constructor left room for it and the phase has a note.
  if (note_ > 0)
    if (std::string note = phaseNote(p, note_); !note.empty()) line += "  " + fitText(note, note_);
  return line;
}

namespace {

struct Totals {
  std::int64_t rejected = 0, skipped = 0, archived = 0, deleted = 0;
};

// Rejected and skipped are summed over all phases, and removal counts go to archived or deleted
// according to their phase.
Totals totalsOf(const RunRecord& run) {
  Totals t;
  for (const PhaseRecord& p : run.phases()) {
    const PhaseCounts c = p.counts();
    t.rejected = addCounts(t.rejected, c.rejected);
    t.skipped = addCounts(t.skipped, c.skipped);
    if (p.removes()) {
      std::int64_t& suma = phaseInfo(*p.phase).archives ? t.archived : t.deleted;
      suma = addCounts(suma, c.removed);
    }
  }
  return t;
}

/// Removed records that the removal phases count but did not list.
std::int64_t unlistedRemovals(const RunRecord& run) {
  std::int64_t n = 0;
  for (const PhaseRecord& p : run.phases())
    if (auto removed = p.removedCount(); removed && p.recordsListed) {
      const std::int64_t listed = addCounts(p.records.archived, p.records.deleted);
      std::int64_t unlisted = 0;
      if (!__builtin_sub_overflow(*removed, listed, &unlisted) && unlisted > 0) n = addCounts(n, unlisted);
    }
  return n;
}

// The singular is used only for exactly 1; 0 takes the plural.
std::string plural(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void writeRunFooter(std::ostream& out, const RunRecord& run, const RunReport& report) {
  if (std::any_of(run.phases().begin(), run.phases().end(), [](const PhaseRecord& p) { return !p.finished; }))
    out << "* did not finish\n";
  const Totals t = totalsOf(run);
  out << (report.dryRun ? "Dry run " : "Run ") << outcomeText(report.outcome) << " ("
      << formatDuration(report.seconds) << ", exit code " << exitCodeOf(report.outcome) << ")\n";
  if (report.dryRun)
    out << "Nothing of it was kept: everything it did in the CRM was rolled back."
        << (run.phases().empty() ? "" : " The table shows what a real run would do now.") << "\n";
  if (!run.errors().empty())
    out << plural(static_cast<std::int64_t>(run.errors().size()), "error", "errors")
        << " reported by the worker (shown on standard error, and in the run log)\n";
  // An explicit --rejections copy is named in preference to the kept record's file.
  const std::string& rejections = report.rejectionsFile.empty() ? report.files.rejections : report.rejectionsFile;
  if (addCounts(t.rejected, t.skipped) > 0) {
    out << t.rejected << " rejected and " << t.skipped << " skipped";
    if (!rejections.empty()) out << ", record by record: " << terminalText(rejections, false);
    out << "\n";
  }
  if (addCounts(t.archived, t.deleted) > 0) {
    out << t.archived << " archived and " << t.deleted << " deleted";
    if (!report.files.changes.empty()) out << ", record by record: " << terminalText(report.files.changes, false);
    if (std::int64_t unlisted = unlistedRemovals(run); unlisted > 0)
      out << " (" << unlisted << " not listed: the CRM names only their number)";
    out << "\n";
  }
  if (!report.files.summary.empty()) {
    std::string base = report.files.summary;
    // The ".json" is cut so that the base name stands for all four files listed after it.
    if (base.ends_with(".json")) base.resize(base.size() - 5);
    // Names from a folder that others may write to.
    out << "Run record: " << terminalText(base, false) << " (.json, .log, -rejections.csv, -changes.csv)\n";
  } else if (!run.logDir().empty()) {
    out << "Log folder: " << terminalText(run.logDir(), false) << "\n";
  }
}

// `now` is read once, so all open phases are measured to the same moment; the footer is written
// even when there are no phases.
void writeSummaryTable(std::ostream& out, const RunRecord& run, const RunReport& report, std::size_t width) {
  if (!run.phases().empty()) {
    const PhaseRows rows(width);
    const Clock::time_point now = Clock::now();
    out << rows.header() << "\n";
    for (const PhaseRecord& p : run.phases()) out << rows.row(p, now) << "\n";
  }
  writeRunFooter(out, run, report);
}

void writeSummaryJson(std::ostream& out, const RunRecord& run, const RunReport& report) {
  const Clock::time_point now = Clock::now();
  auto strings = [&](const std::vector<std::string>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + jsonString(v[i]);
    return s + "]";
  };
  auto orNull = [](const std::string& s) { return s.empty() ? std::string("null") : jsonString(s); };
  const Totals totals = totalsOf(run);
  out << "{\n";
  out << "  \"outcome\": " << jsonString(outcomeName(report.outcome)) << ",\n";
  out << "  \"dryRun\": " << (report.dryRun ? "true" : "false") << ",\n";
  out << "  \"exitCode\": " << exitCodeOf(report.outcome) << ",\n";
  out << "  \"crmDatabase\": " << jsonString(report.crmDatabase) << ",\n";
  out << "  \"configId\": " << report.configId << ",\n";
  out << "  \"sessionId\": " << report.sessionId << ",\n";
  out << "  \"lockId\": " << report.lockId << ",\n";
  out << "  \"startedAt\": " << jsonString(report.startedAt) << ",\n";
  out << "  \"endedAt\": " << jsonString(report.endedAt) << ",\n";
  out << "  \"seconds\": " << fixed(report.seconds, 3) << ",\n";
  // A zero or unknown peak is written as null.
  out << "  \"workerPeakKb\": " << (report.workerPeakKb > 0 ? std::to_string(report.workerPeakKb) : "null") << ",\n";
  out << "  \"phases\": [";
  for (std::size_t i = 0; i < run.phases().size(); ++i) {
    const PhaseRecord& p = run.phases()[i];
    double secs = p.seconds(now);
    auto rate = perSecond(p.rows(), secs);
    out << (i ? ",\n" : "\n") << "    {\"code\": " << p.code
        << ", \"key\": " << (p.phase ? jsonString(phaseInfo(*p.phase).key) : "null") << ", \"name\": " << jsonString(p.name)
        << ", \"finished\": " << (p.finished ? "true" : "false") << ", \"seconds\": " << fixed(secs, 3)
        << ", \"rows\": " << p.rows() << ", \"rowsPerSecond\": " << (rate ? std::to_string(*rate) : "null");
    const PhaseCounts c = p.counts();
    // A phase without counters writes null for its counts and an empty counters object, not zeros.
    if (p.hasCounts()) {
      out << ", \"new\": " << c.created << ", \"unchanged\": " << c.unchanged << ", \"updated\": " << c.updated
          << ", \"rejected\": " << c.rejected << ", \"skipped\": " << c.skipped << ", \"counters\": {";
      Counters raw = p.counters();
      for (std::size_t k = 0; k < raw.size(); ++k)
        out << (k ? ", " : "") << jsonString(raw[k].first) << ": " << raw[k].second;
      out << "}";
    } else {
      out << ", \"new\": null, \"unchanged\": null, \"updated\": null, \"rejected\": null, \"skipped\": null, "
             "\"counters\": {}";
    }
    const bool archives = p.removes() && phaseInfo(*p.phase).archives;
    const auto removed = p.removedCount();
    out << ", \"archived\": " << (removed && archives ? std::to_string(*removed) : "null")
        << ", \"deleted\": " << (removed && !archives ? std::to_string(*removed) : "null");
    if (p.recordsListed)
      out << ", \"listed\": {\"rejected\": " << p.records.rejected << ", \"skipped\": " << p.records.skipped
          << ", \"archived\": " << p.records.archived << ", \"deleted\": " << p.records.deleted
          << ", \"counted\": " << p.records.counted << "}";
    else
      out << ", \"listed\": null";
    out << ", \"result\": " << (p.result.empty() ? "null" : jsonString(p.result))
        << ", \"distinctRejections\": " << p.rejections << ", \"errors\": " << p.errors << "}";
  }
  // The closing bracket goes on the same line when there are no phases, so the array reads "[]".
  out << (run.phases().empty() ? "],\n" : "\n  ],\n");
  out << "  \"rejected\": " << totals.rejected << ",\n";
  out << "  \"skipped\": " << totals.skipped << ",\n";
  out << "  \"archived\": " << totals.archived << ",\n";
  out << "  \"deleted\": " << totals.deleted << ",\n";
  out << "  \"distinctRejections\": " << run.rejections().size() << ",\n";
  out << "  \"files\": {\"summary\": " << orNull(report.files.summary) << ", \"rejections\": "
      << orNull(report.files.rejections) << ", \"changes\": " << orNull(report.files.changes)
      << ", \"log\": " << orNull(report.files.log) << "},\n";
  // The same choice as in the footer: the explicit copy first, else the kept record's file.
  const std::string& rejections = report.rejectionsFile.empty() ? report.files.rejections : report.rejectionsFile;
  out << "  \"rejectionsFile\": " << orNull(rejections) << ",\n";
  out << "  \"errors\": " << strings(run.errors()) << ",\n";
  out << "  \"warnings\": " << strings(report.warnings) << ",\n";
  out << "  \"notes\": " << strings(report.notes) << ",\n";
  out << "  \"logDir\": " << (run.logDir().empty() ? "null" : jsonString(run.logDir())) << ",\n";
  out << "  \"logFiles\": " << strings(report.logFiles) << "\n";
  out << "}\n";
}

// Every field is quoted. "=SUM(A1)" becomes "'=SUM(A1)", "-1" stays as it is, and "-1x" or a lone
// "-" gets the apostrophe, because plainNumber needs more than one character and only digits or
// dots after the first.
std::string csvField(std::string_view s) {
  std::string q = "\"";
  // A field that a spreadsheet would take for a formula starts with an apostrophe,
  // which makes it text: the texts come from the source records. A plain negative
  // number (a source id of -1) stays as it is.
  const auto plainNumber = [](std::string_view v) {
    return v.size() > 1 && v.find_first_not_of("0123456789.", 1) == std::string_view::npos;
  };
  if (!s.empty() && std::string_view("=+-@\t\r").find(s.front()) != std::string_view::npos &&
      !(s.front() == '-' && plainNumber(s)))
    q.push_back('\'');
  // Control characters of the records (an escape sequence among them) would be obeyed by
  // a terminal that shows the file: they become U+FFFD, as on the terminal. Tabs and
  // line breaks are CSV's own inside a quoted field.
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) {
      q += "\xEF\xBF\xBD";
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      q += "\xEF\xBF\xBD";  // U+0080 .. U+009F
      ++i;
    } else {
      // A quote inside the field is doubled, as CSV quoting requires.
      if (c == '"') q.push_back('"');
      q.push_back(static_cast<char>(c));
    }
  }
  return q + "\"";
}

namespace {

std::string csvRow(std::initializer_list<std::string_view> fields) {
  std::string row;
  for (std::string_view f : fields) {
    if (!row.empty()) row.push_back(',');
    row += csvField(f);
  }
  return row + "\n";
}

std::string phaseName(const std::optional<Phase>& phase) { return phase ? phaseInfo(*phase).name : "(unknown phase)"; }

// Rejected and skipped records go to the rejections file, and all others (archived, deleted) go to
// the changes file.
bool leftOut(const WorkerRecord& r) {
  return r.outcome == RecordOutcome::Rejected || r.outcome == RecordOutcome::Skipped;
}

}  // namespace

void writeRejectionsCsv(std::ostream& out, const RunRecord& run) {
  out << "phase,outcome,reason,cause,detail,source_table,source_id,crm_id,name,counted,text\n";
  // Without listed records only the distinct rejection texts are known, so the other columns stay
  // empty and the reason is "unlisted".
  if (!run.recordsExpected()) {
    for (const auto& r : run.rejections())
      out << csvRow({r.phase, "rejected", "unlisted", "", "", "", "", "", "", "", r.text});
    return;
  }
  for (const WorkerRecord& r : run.records()) {
    if (!leftOut(r)) continue;
    const CauseText cause = causeText(r.cause);
    out << csvRow({phaseName(r.phase), outcomeWord(r.outcome), r.reason, cause.configuration ? "configuration" : "data",
                   cause.detail, r.table, r.sourceId, r.crmId, r.name, r.counted ? "yes" : "no", r.text});
  }
}

// Written from records_ only; a run that listed no records gives just the header.
void writeChangesCsv(std::ostream& out, const RunRecord& run) {
  out << "phase,outcome,crm_id,source_table,source_id,name,text\n";
  for (const WorkerRecord& r : run.records())
    if (!leftOut(r))
      out << csvRow({phaseName(r.phase), outcomeWord(r.outcome), r.crmId, r.table, r.sourceId, r.name, r.text});
}

}  // namespace kerv::host
