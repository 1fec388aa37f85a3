// kerv-import status: the configurations of a CRM database at a glance.
#include "host/cli/commands.h"
#include "host/cli/passwords.h"
#include "host/databases/config_options.h"
#include "host/databases/konfimport.h"
#include "host/run/run_summary.h"
#include "host/run/schedule.h"
#include "host/run/stale_locks.h"
#include "host/run/text_table.h"
#include "platform/cp1250.h"

#include <algorithm>

namespace kerv::host {

namespace {

/// Joins what the wrapping of the lines below a row must not break apart.
constexpr char kNoBreak = '\x1f';

/// What status says of one configuration.
struct StatusEntry {
  // Points into the configurations vector that status() reads, so an entry must not outlive that
  // vector.
  const Configuration* config = nullptr;
  std::string name;
  bool named = false;    ///< the name is the CRM's own, not made of the source
  std::string nextRun;   ///< as the schedule says it, with the interval and a back-off
  std::string nextShort; ///< the time alone, or "due now", "not scheduled", "inactive"
  // Holds the front of what findSummaries returned, or nothing when it found no summary.
  std::optional<SummaryRecord> last;
  std::string lastProblem;  ///< why no summary can be read, when none is
  /// Configurations of the same data version with another source database: their pairings mix.
  std::vector<int> sharesDataVersionWith;
};

/// Fills sharesDataVersionWith of every entry.
void findSharedDataVersions(std::vector<StatusEntry>& entries) {
  // Compares every pair of entries both ways, so each member of a conflicting pair lists the
  // other. Example: configurations 1 and 2 have data version 5 and source A, and 3 has version 5
  // and source B. Then 1 and 2 each get [3], and 3 gets [1, 2]. Entries that share a version and a
  // source database are not flagged.
  for (StatusEntry& e : entries)
    for (const StatusEntry& other : entries)
      if (other.config != e.config && other.config->dataVersion == e.config->dataVersion &&
          !sameSourceDatabase(other.config->source, e.config->source))
        e.sharesDataVersionWith.push_back(other.config->id);
}

// Joins ids as "1, 2, 3", or "" for none. The same text serves the table's warning and, placed
// between brackets, the JSON array.
std::string idList(const std::vector<int>& ids) {
  std::string s;
  for (int id : ids) s += (s.empty() ? "" : ", ") + std::to_string(id);
  return s;
}

// Builds, for example, "3<kNoBreak>rejected, 2<kNoBreak>archived, 1 error" from rejected 3,
// skipped 0, archived 2 and errors 1. Zero and negative counts are left out, a negative count
// being one the summary did not keep. The kNoBreak characters become blanks only in wrapped(), so
// this text is meant for the table's detail lines.
std::string countsText(const SummaryRecord& r) {
  // A count and its word stay on one line (kNoBreak, a blank once wrapped).
  std::vector<std::string> parts;
  for (auto [n, word] : {std::pair{r.rejected, "rejected"}, std::pair{r.skipped, "skipped"},
                         std::pair{r.archived, "archived"}, std::pair{r.deleted, "deleted"}})
    if (n > 0) parts.push_back(std::to_string(n) + kNoBreak + word);
  // A summary of before the counts were kept names its distinct rejections only.
  if (r.rejected < 0 && r.distinctRejections > 0)
    parts.push_back(std::to_string(r.distinctRejections) +
                    (r.distinctRejections == 1 ? " rejection" : " distinct rejections"));
  // The error count joins its word with a plain blank, so unlike the counts above it may be broken
  // across lines.
  if (r.errors > 0) parts.push_back(std::to_string(r.errors) + (r.errors == 1 ? " error" : " errors"));
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : ", ") + p;
  return s;
}

// Builds "outcome start-time (duration[, exit code N])[: counts]". The exit code appears only when
// it is not 0, and the counts only when countsText has any.
std::string resultText(const SummaryRecord& r) {
  std::string s = r.outcome + " " + dateTimeText(r.startedAt, false) + " (" + formatDuration(r.seconds);
  if (r.exitCode != 0) s += ", exit code " + std::to_string(r.exitCode);
  s += ")";
  if (std::string counts = countsText(r); !counts.empty()) s += ": " + counts;
  return s;
}

// Reads the configuration's run summaries from its log folder, turns them into a failure history
// and the end of the back-off (heldUntil), and from these the long nextRun text. The short column
// takes the later of the due time and the back-off end. Example: the run is due at 10:00, held
// until 10:40 after failures, and it is now 10:20, so the column shows 10:40. At 10:45 it would
// say "due now".
StatusEntry entryOf(const Configuration& c, const std::string& name, const std::string& crmName, DateTime now) {
  StatusEntry e;
  e.config = &c;
  e.name = name;
  const std::vector<SummaryRecord> summaries = findSummaries(c.logDir, crmName, c.id, 8);
  const FailureHistory failures = failureHistory(summaries);
  const DateTime held = heldUntil(failures);
  e.nextRun = nextRunText(c, held, failures.inARow, now);
  const auto due = dueTime(c);
  if (!c.active)
    e.nextShort = "inactive";
  else if (!due)
    e.nextShort = "not scheduled";
  else if (const DateTime at = *due < held ? held : *due; now < at)
    e.nextShort = dateTimeText(at, false);
  else
    e.nextShort = "due now";
  // When there is no summary, only log-folder problems other than "cannot be written" are kept. A
  // folder that can be read but not written therefore reads "no record in the log folder" under
  // writeTable.
  if (!summaries.empty())
    e.last = summaries.front();
  else if (std::string problem = logFolderProblem(c.logDir); !problem.empty() && problem != "cannot be written")
    e.lastProblem = "the log folder " + problem;
  return e;
}

/// `text` broken at blanks into lines of at most `width` characters, the later ones after `indent`.
std::vector<std::string> wrapped(const std::string& text, std::size_t width, const std::string& indent) {
  // Greedy word wrap. The first line may use the whole width, and later lines use the width less
  // the indent's display width. Runs of blanks collapse into one, because flush ignores an empty
  // word. A word longer than the room is never split: it goes on a line of its own. Example: with
  // width 20 and a 4-blank indent, later lines hold at most 16 columns before the indent is added.
  std::vector<std::string> lines;
  std::string line, word;
  auto flush = [&] {
    if (word.empty()) return;
    // std::min keeps the subtraction from wrapping around when the indent is wider than the width.
    const std::size_t room = width - std::min(width, displayWidth(lines.empty() ? "" : indent));
    // The !line.empty() test puts an over-long word on a line of its own rather than leaving an
    // empty line before it.
    if (!line.empty() && displayWidth(line) + 1 + displayWidth(word) > room) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    word.clear();
  };
  for (char ch : text) {
    if (ch == ' ') {
      flush();
    } else {
      word.push_back(ch);
    }
  }
  flush();
  if (!line.empty()) lines.push_back(line);
  // kNoBreak counts as part of a word while wrapping, so "3 rejected" is never split. It becomes a
  // blank only after the lines are fixed.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::replace(lines[i].begin(), lines[i].end(), kNoBreak, ' ');
    if (i > 0) lines[i] = indent + lines[i];
  }
  return lines;
}

void writeTable(std::ostream& out, const std::vector<StatusEntry>& entries, std::size_t width) {
  using K = TableColumn::Kind;
  TextTable table({{"ID", K::Fixed, true},
                   {"Name", K::Name, false, 12, 1},
                   {"Last run", K::Fixed},
                   {"Next run", K::Fixed},
                   {"Running", K::Fixed}});
  for (const StatusEntry& e : entries) {
    const Configuration& c = *e.config;
    // A lock row wins over the JESTURUCHOMIONY flag, so a locked configuration shows "yes" even
    // when it is flagged.
    const std::string running = c.lock ? "yes" : c.flaggedRunning ? "flagged" : "no";
    // Texts of the CRM's rows, which any program of the CRM may have written.
    table.add({std::to_string(c.id), terminalText(e.name, false), dateTimeText(c.lastRun, false), e.nextShort,
               running});
  }
  const std::vector<std::string> lines = table.lines(width);
  out << lines[0] << "\n";
  const std::string indent(4, ' ');
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << lines[i + 1] << "\n";
    const StatusEntry& e = entries[i];
    std::vector<std::string> details;
    // The source is listed below the row only when the name is the CRM's own. Otherwise the name
    // already comes from the source.
    if (e.named) details.push_back("source: " + (e.config->source.empty() ? std::string("-") : e.config->source));
    // The long next-run text is shown only when it says more than the short column.
    if (e.nextRun != e.nextShort) details.push_back("next run: " + e.nextRun);
    if (!e.sharesDataVersionWith.empty())
      details.push_back("WARNING: data version " + std::to_string(e.config->dataVersion) + " is also that of " +
                        (e.sharesDataVersionWith.size() == 1 ? "configuration " : "configurations ") +
                        idList(e.sharesDataVersionWith) +
                        ", of another source database: their pairings in IMPEKSP mix. Give one a data version "
                        "of its own ('config set --data-version N'), or, when the sources are one database, "
                        "ignore this.");
    if (const auto& lock = e.config->lock) {
      // status has no --lease-timeout option, so the holder is judged with the default lease
      // timeout.
      const HolderCheck holder = checkLockHolder(*lock, kDefaultLeaseTimeout);
      details.push_back("running: " + lockHolderText(*lock) + (holder.why.empty() ? "" : " (" + holder.why + ")"));
    } else if (e.config->flaggedRunning) {
      details.push_back("running: flagged as running (JESTURUCHOMIONY), not locked");
    }
    details.push_back("last run: " + (e.last ? resultText(*e.last)
                                             : e.lastProblem.empty() ? "no record in the log folder"
                                                                     : "unknown: " + e.lastProblem));
    // Each wrapped piece goes through terminalText, because the details carry texts from the CRM's
    // rows.
    for (const std::string& d : details)
      for (const std::string& l : wrapped(d, width - indent.size(), indent))
        out << indent << terminalText(l, false) << "\n";
  }
}

// Writes the JSON by hand. Empty strings become null through orNull. Counts the summary did not
// keep (negative) become null, while errors is always a number. The id list goes straight between
// brackets, which is valid because idList yields bare numbers joined by ", ".
void writeJson(std::ostream& out, const std::string& crmName, DateTime now, const std::vector<StatusEntry>& entries) {
  auto orNull = [](const std::string& s) { return s.empty() ? std::string("null") : jsonString(s); };
  out << "{\n  \"crmDatabase\": " << jsonString(crmName) << ",\n  \"at\": " << jsonString(isoLocalTime(now))
      << ",\n  \"configurations\": [";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const StatusEntry& e = entries[i];
    const Configuration& c = *e.config;
    out << (i ? ",\n" : "\n") << "    {\"id\": " << c.id << ", \"name\": " << jsonString(e.name)
        << ", \"active\": " << (c.active ? "true" : "false") << ", \"source\": " << orNull(c.source)
        << ", \"logDir\": " << orNull(c.logDir) << ", \"lastRun\": " << orNull(isoLocalTime(c.lastRun))
        << ", \"nextRun\": " << orNull(isoLocalTime(c.nextRun)) << ", \"intervalDays\": " << c.intervalDays
        << ", \"schedule\": " << jsonString(e.nextRun) << ", \"dataVersion\": " << c.dataVersion
        << ", \"sharesDataVersionWith\": [" << idList(e.sharesDataVersionWith) << "], \"flaggedRunning\": "
        << (c.flaggedRunning ? "true" : "false") << ", \"lock\": ";
    if (c.lock)
      out << "{\"session\": " << c.lock->sessionId << ", \"operator\": " << orNull(c.lock->operatorName)
          << ", \"station\": " << orNull(c.lock->station) << ", \"since\": " << orNull(isoLocalTime(c.lock->since))
          << ", \"holder\": " << jsonString(lockHolderText(*c.lock)) << "}";
    else
      out << "null";
    out << ", \"lastResult\": ";
    if (e.last) {
      const SummaryRecord& r = *e.last;
      auto count = [](long long n) { return n < 0 ? std::string("null") : std::to_string(n); };
      out << "{\"outcome\": " << jsonString(r.outcome) << ", \"exitCode\": " << r.exitCode
          << ", \"startedAt\": " << orNull(isoLocalTime(r.startedAt)) << ", \"seconds\": " << r.seconds
          << ", \"rejected\": " << count(r.rejected) << ", \"skipped\": " << count(r.skipped)
          << ", \"archived\": " << count(r.archived) << ", \"deleted\": " << count(r.deleted)
          << ", \"errors\": " << r.errors << ", \"summary\": " << jsonString(r.file)
          << ", \"rejections\": " << orNull(r.rejectionsFile) << "}";
    } else {
      out << "null";
    }
    out << "}";
  }
  // With no configurations the array closes at once as "[]". Otherwise the closing bracket goes on
  // a line of its own.
  out << (entries.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

// Reads the configurations and each one's KONFIMPORT row while the database is open. The names
// vector stays parallel to configs by index. It then closes the attachment, builds the entries
// from the log folders and prints them as JSON or as a table. The JSON path returns before the
// header and the "none" note, so an empty database gives an empty array.
int status(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  return guarded(err, "status", [&] {
    Args args(words, {{"json", false}, {"user"}, {"password"}, {"password-file"}});
    args.expectPositional(1, "the CRM database (CRM_DB)");
    const std::string& crm = args.positional()[0];
    auto att = openCrmDatabase(crm, loginOption(args));
    const std::vector<Configuration> configs = readConfigurations(*att);
    const std::optional<std::string> column = nameColumn(*att);
    std::vector<std::pair<std::string, bool>> names;
    for (const Configuration& c : configs) {
      const auto row = readKonfImport(*att, c.id);
      // An entry is "named" only when the database has a name column and this row's value there is
      // not blank.
      const bool named = row && column && !trim(row->text(*column)).empty();
      names.emplace_back(row ? configurationName(*row, column) : std::string(), named);
    }
    // The attachment is released here, before the log folders are read and the output is written,
    // so the database is not held while that goes on.
    att.reset();

    const DateTime now = DateTime::now();
    const std::string crmName = clientDatabaseName(crm);
    std::vector<StatusEntry> entries;
    for (std::size_t i = 0; i < configs.size(); ++i) {
      entries.push_back(entryOf(configs[i], names[i].first, crmName, now));
      entries.back().named = names[i].second;
    }
    // This runs only after every entry exists, because each entry is compared with all the others.
    findSharedDataVersions(entries);
    if (args.has("json")) {
      writeJson(out, crmName, now, entries);
      return kExitOk;
    }
    out << "Configurations of " << crmName << " at " << dateTimeText(now) << "\n";
    if (configs.empty()) {
      out << "(none: 'kerv-import add-config' adds one)\n";
      return kExitOk;
    }
    writeTable(out, entries, terminalWidth());
    return kExitOk;
  });
}

}  // namespace

const Command kStatusCommand{
    "status", "status CRM_DB [--json] [--user U --password-file F]",
    "show each configuration: name, source, last and next run, a run going on, last result",
    "Prints each import configuration of CRM_DB (KONFIMPORT): its id, its name (the\n"
    "CRM's own name column of KONFIMPORT where it has one, OPIS or NAZWA; otherwise\n"
    "its source and warehouses), its source database (SERWER), when its last run\n"
    "started (DATAOSTATNIEGO), when it runs next as 'kerv-import schedule' sees it\n"
    "(DATANASTEPNEGO and INTERWALAUTOIMP, with a back-off after failed runs), and\n"
    "whether an import of it is going on; below it, by whom (its lock in BLOKADY:\n"
    "session, operator, machine and process, since when; or only the JESTURUCHOMIONY\n"
    "flag) and the result of its last run from the records every run keeps in the\n"
    "log folder (KATALOG1): outcome, time, and the records rejected, skipped,\n"
    "archived and deleted. The table fits the terminal's width. A configuration whose\n"
    "data version (WERSJAZRODLA) another configuration uses with another source\n"
    "database is flagged (WARNING below it; sharesDataVersionWith in JSON): their\n"
    "pairings in IMPEKSP mix.\n"
    "\n"
    "  --json                    the same as JSON (times with their zone)\n"
    "  --user U, --password-file F  login for a server CRM database (F's first line, -\n"
    "                            for standard input; or KERV_DB_USER / KERV_DB_PASSWORD)\n"
    "\n"
    "Exit codes: 0, or 1 when CRM_DB cannot be read or is not a CRM database (2: wrong\n"
    "command line).\n",
    status};

}  // namespace kerv::host
