#include "host/run/run_summary.h"

#include "host/cli/host_error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

namespace kerv::host {

namespace {

std::size_t leadingBlanks(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && (s[n] == ' ' || s[n] == '\t')) ++n;
  return n;
}

std::string_view trimmed(std::string_view s) {
  s.remove_prefix(leadingBlanks(s));
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// The closing lines of the phases that write no counters.
constexpr std::string_view kResultLines[] = {"Stany: ", "Połączono: ", "Dokonano archiwizacji: ", "Usunięto: ",
                                             "Usuwanie zakończone, usunięto: "};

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

std::string fixed(double v, int decimals) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(decimals) << v;
  return s.str();
}

}  // namespace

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

std::optional<long long> perSecond(std::int64_t rows, double seconds) {
  if (seconds <= 0 || rows <= 0) return std::nullopt;
  return std::llround(static_cast<double>(rows) / seconds);
}

/// Pads a UTF-8 text with blanks to `width` characters (left-aligned) or cuts it.
std::string pad(std::string_view s, std::size_t width) {
  std::string out;
  std::size_t w = 0;
  for (std::size_t i = 0; i < s.size() && w < width; ++w) {
    std::size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    out.append(s.substr(i, n));
    i += n;
  }
  out.append(width - w, ' ');
  return out;
}

std::string right(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

/// At most `width` characters of a UTF-8 text, with "..." when cut.
std::string shortened(std::string_view s, std::size_t width) {
  if (displayWidth(s) <= width) return std::string(s);
  std::string cut = pad(s, width - 3);
  return cut + "...";
}

/// `s` with at most `width` characters, "…" standing for what was cut.
std::string cutWithEllipsis(std::string_view s, std::size_t width) {
  if (displayWidth(s) <= width) return std::string(s);
  if (width == 0) return {};
  std::string cut = pad(s, width - 1);
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut + "…";
}

std::string warehousesText(const WarehouseList& list, std::size_t width) {
  const std::size_t n = list.names.size();
  if (n == 0) return "no warehouses";
  std::string text = std::to_string(n) + (n == 1 ? " warehouse" : " warehouses") + (list.all ? " (all)" : "") + ": ";
  // Long names are cut so that several fit; a name that is cut ends in "…".
  constexpr std::size_t kLongestName = 28;
  std::size_t shown = 0;
  for (const std::string& name : list.names) {
    const std::string piece = (shown ? ", " : "") + cutWithEllipsis(name, kLongestName);
    const std::size_t left = n - shown - 1;
    const std::string rest = left ? " and " + std::to_string(left) + " more" : "";
    if (shown > 0 && displayWidth(text) + displayWidth(piece) + displayWidth(rest) > width) break;
    text += piece;
    ++shown;
  }
  if (shown < n) text += " and " + std::to_string(n - shown) + " more";
  return cutWithEllipsis(text, width);
}

}  // namespace

std::optional<WarehouseList> parseWarehousesLine(std::string_view line) {
  std::string_view s = trimmed(line);
  if (!s.starts_with("Stany: ")) return std::nullopt;
  s.remove_prefix(7);
  std::size_t p = 0;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
  if (p == 0 || s.substr(p, 2) != " :") return std::nullopt;
  s.remove_prefix(p + 2);
  if (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  // Comma text: an item with blanks, commas or quotes is quoted, a quote inside doubled.
  WarehouseList list;
  std::size_t i = 0;
  while (i < s.size()) {
    std::string item;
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
    if (item == "Wszystkie")
      list.all = true;
    else
      list.names.push_back(std::move(item));
  }
  return list;
}

std::string phaseResultText(const PhaseRecord& phase, std::size_t width) {
  if (phase.phase == Phase::Warehouses)
    if (auto list = parseWarehousesLine(phase.result)) return warehousesText(*list, width);
  return shortened(phase.result, width);
}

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

std::size_t displayWidth(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::optional<CounterLine> parseCounterLine(std::string_view line) {
  CounterLine out;
  out.indent = leadingBlanks(line);
  std::string_view s = trimmed(line);
  if (!s.starts_with("Nowych")) return std::nullopt;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t colon = s.find(':', pos);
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
    if (p == digits || label.empty()) return std::nullopt;
    out.counters.emplace_back(std::move(label), negative ? -value : value);
    while (p < s.size() && (s[p] == ',' || s[p] == ' ')) ++p;
    pos = p;
  }
  if (out.counters.empty()) return std::nullopt;
  return out;
}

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
    else if (!l.starts_with("przet."))
      c.rejected = addCounts(c.rejected, value);
  }
  return c;
}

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

std::int64_t PhaseRecord::rows() const { return hasCounts() ? counts().total() : addCounts(rowsBefore, position); }

double PhaseRecord::seconds(Clock::time_point now) const {
  return std::chrono::duration<double>((ended != Clock::time_point{} ? ended : now) - started).count();
}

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

PhaseRecord* RunRecord::open() { return phaseOpen_ ? &phases_.back() : nullptr; }

const PhaseRecord* RunRecord::current() const { return phaseOpen_ ? &phases_.back() : nullptr; }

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

void RunRecord::startPhase(int code, Clock::time_point t) {
  PhaseRecord p;
  p.code = code;
  p.name = phaseCodeName(code);
  p.started = t;
  p.totalSince = t;
  phases_.push_back(std::move(p));
  phaseOpen_ = true;
}

void RunRecord::phaseCode(int code, Clock::time_point t) {
  closeOpenPhase(t);
  if (code != 0) startPhase(code, t);
}

RunRecord::LineEffect RunRecord::logLine(const std::string& line, Clock::time_point t) {
  std::string_view s = trimmed(line);
  if (s.starts_with("- katalog na logi: ")) logDir_ = std::string(s.substr(19));
  if (s == "Cały import zakończony pomyślnie!") success_ = true;
  if (phases_.empty() && s.starts_with("Before: ")) {
    // The run's own before-hook: bit 0 of its result skips the run.
    long long r = std::strtoll(std::string(s.substr(8)).c_str(), nullptr, 10);
    hookSkipped_ = (r & 1) != 0;
  }
  PhaseRecord* p = open();
  if (!p) return LineEffect::None;
  if (!s.empty() && s != "IMPORT PRZERWANY!") p->active = true;
  std::optional<Phase> titled = phaseOfTitle(line);
  if (!titled) titled = phaseOfMissingLine(line);
  if (titled) {
    if (p->phase && *p->phase != *titled) {
      int code = p->code;
      closeOpenPhase(t);
      startPhase(code, t);
      p = open();
      p->phase = titled;
      p->name = phaseInfo(*titled).name;
      return LineEffect::NewPhase;
    }
    bool renamed = !p->phase;
    p->phase = titled;
    p->name = phaseInfo(*titled).name;
    return renamed ? LineEffect::Renamed : LineEffect::None;
  }
  if (auto counters = parseCounterLine(line)) {
    p->counterLines.push_back(std::move(*counters));
  } else {
    for (std::string_view prefix : kResultLines)
      if (s.starts_with(prefix)) p->result = std::string(s);
  }
  return LineEffect::None;
}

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

void RunRecord::error(const std::string& text) {
  errors_.push_back(text);
  if (PhaseRecord* p = open()) {
    ++p->errors;
    p->active = true;
  }
}

void RunRecord::progressTotal(std::int64_t total, Clock::time_point t) {
  PhaseRecord* p = open();
  if (!p) return;
  p->rowsBefore = addCounts(p->rowsBefore, p->position);
  p->position = 0;
  p->total = total;
  p->totalSince = t;
  p->active = true;
}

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

RunOutcome RunRecord::outcome(bool stopRequested) const {
  if (otherImport_) return RunOutcome::Busy;
  if (!ended_ || !errors_.empty()) return RunOutcome::Failed;
  if (endedStopped_) return stopRequested ? RunOutcome::Stopped : RunOutcome::Failed;
  if (success_) return RunOutcome::Completed;
  if (hookSkipped_) return RunOutcome::Skipped;
  // Ended as completed without its closing line: the source test or the server query failed.
  return RunOutcome::Failed;
}

void writeSummaryTable(std::ostream& out, const RunRecord& run, const RunReport& report) {
  const Clock::time_point now = Clock::now();
  out << (report.dryRun ? "Dry run " : "Run ") << outcomeText(report.outcome) << " ("
      << formatDuration(report.seconds) << ", exit code " << exitCodeOf(report.outcome) << ")\n";
  if (report.dryRun)
    out << "Nothing of it was kept: everything it did in the CRM was rolled back."
        << (run.phases().empty() ? "" : " The table shows what a real run would do now.") << "\n";
  if (!run.phases().empty()) {
    std::size_t nameWidth = 5;
    for (const auto& p : run.phases()) nameWidth = std::max(nameWidth, displayWidth(p.name) + (p.finished ? 0 : 2));
    out << "  " << pad("Phase", nameWidth) << right("New", 9) << right("Unchanged", 11) << right("Updated", 9)
        << right("Rejected", 10) << right("Time", 10) << right("Rows/s", 9) << "\n";
    for (const auto& p : run.phases()) {
      std::string name = p.finished ? p.name : p.name + " *";
      out << "  " << pad(name, nameWidth);
      if (p.hasCounts()) {
        PhaseCounts c = p.counts();
        out << right(std::to_string(c.created), 9) << right(std::to_string(c.unchanged), 11)
            << right(std::to_string(c.updated), 9) << right(std::to_string(c.rejected), 10);
      } else {
        out << right("-", 9) << right("-", 11) << right("-", 9) << right("-", 10);
      }
      double secs = p.seconds(now);
      auto rate = perSecond(p.rows(), secs);
      out << right(formatDuration(secs), 10) << right(rate ? std::to_string(*rate) : "-", 9);
      if (!p.hasCounts() && !p.result.empty()) out << "   " << phaseResultText(p, 60);
      out << "\n";
    }
    for (const auto& p : run.phases())
      if (!p.finished) {
        out << "  * did not finish\n";
        break;
      }
  }
  out << "Distinct rejections: " << run.rejections().size();
  if (!report.rejectionsFile.empty()) out << " (written to " << terminalText(report.rejectionsFile, false) << ")";
  out << "\n";
  if (!run.errors().empty()) {
    out << "Errors reported by the worker:\n";
    for (const auto& e : run.errors())
      for (const auto& line : splitLines(e)) out << "  " << line << "\n";
  }
  for (const auto& n : report.notes) out << n << "\n";
  if (!run.logDir().empty()) {
    // Names from a folder that others may write to.
    out << "Log folder: " << terminalText(run.logDir(), false);
    if (report.logFiles.empty()) {
      out << " (no run-log file left: a completed run keeps one only with the detailed log on)";
    } else {
      out << "\n";
      for (const auto& f : report.logFiles) out << "  " << terminalText(f, false) << "\n";
    }
    if (report.logFiles.empty()) out << "\n";
  }
}

void writeSummaryJson(std::ostream& out, const RunRecord& run, const RunReport& report) {
  const Clock::time_point now = Clock::now();
  auto strings = [&](const std::vector<std::string>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + jsonString(v[i]);
    return s + "]";
  };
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
  out << "  \"workerPeakKb\": " << (report.workerPeakKb > 0 ? std::to_string(report.workerPeakKb) : "null") << ",\n";
  out << "  \"phases\": [";
  for (std::size_t i = 0; i < run.phases().size(); ++i) {
    const PhaseRecord& p = run.phases()[i];
    double secs = p.seconds(now);
    auto rate = perSecond(p.rows(), secs);
    out << (i ? ",\n" : "\n") << "    {\"code\": " << p.code << ", \"name\": " << jsonString(p.name)
        << ", \"finished\": " << (p.finished ? "true" : "false") << ", \"seconds\": " << fixed(secs, 3)
        << ", \"rows\": " << p.rows() << ", \"rowsPerSecond\": " << (rate ? std::to_string(*rate) : "null");
    if (p.hasCounts()) {
      PhaseCounts c = p.counts();
      out << ", \"new\": " << c.created << ", \"unchanged\": " << c.unchanged << ", \"updated\": " << c.updated
          << ", \"rejected\": " << c.rejected << ", \"counters\": {";
      Counters raw = p.counters();
      for (std::size_t k = 0; k < raw.size(); ++k)
        out << (k ? ", " : "") << jsonString(raw[k].first) << ": " << raw[k].second;
      out << "}";
    } else {
      out << ", \"new\": null, \"unchanged\": null, \"updated\": null, \"rejected\": null, \"counters\": {}";
    }
    out << ", \"result\": " << (p.result.empty() ? "null" : jsonString(p.result))
        << ", \"distinctRejections\": " << p.rejections << ", \"errors\": " << p.errors << "}";
  }
  out << (run.phases().empty() ? "],\n" : "\n  ],\n");
  out << "  \"distinctRejections\": " << run.rejections().size() << ",\n";
  out << "  \"rejectionsFile\": " << (report.rejectionsFile.empty() ? "null" : jsonString(report.rejectionsFile))
      << ",\n";
  out << "  \"errors\": " << strings(run.errors()) << ",\n";
  out << "  \"notes\": " << strings(report.notes) << ",\n";
  out << "  \"logDir\": " << (run.logDir().empty() ? "null" : jsonString(run.logDir())) << ",\n";
  out << "  \"logFiles\": " << strings(report.logFiles) << "\n";
  out << "}\n";
}

void writeRejectionsCsv(std::ostream& out, const RunRecord& run) {
  auto field = [](std::string_view s) {
    std::string q = "\"";
    // A field that a spreadsheet would take for a formula starts with an apostrophe,
    // which makes it text: the texts come from the source records.
    if (!s.empty() && std::string_view("=+-@\t\r").find(s.front()) != std::string_view::npos) q.push_back('\'');
    for (char c : s) {
      if (c == '"') q.push_back('"');
      q.push_back(c);
    }
    return q + "\"";
  };
  out << "phase,reason,record,text\n";
  for (const auto& r : run.rejections()) {
    std::string_view t = r.text, reason = t, record;
    if (auto sep = t.find(": "); sep != std::string_view::npos) {
      reason = t.substr(0, sep);
      record = t.substr(sep + 2);
    }
    out << field(r.phase) << "," << field(reason) << "," << field(record) << "," << field(t) << "\n";
  }
}

}  // namespace kerv::host
