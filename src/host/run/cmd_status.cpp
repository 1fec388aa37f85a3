// kerv-import status: the configurations of a CRM database at a glance.
#include "host/cli/commands.h"
#include "host/cli/passwords.h"
#include "host/run/run_summary.h"
#include "host/run/schedule.h"

#include <algorithm>

namespace kerv::host {

namespace {

/// One line of the table, column by column; every text UTF-8.
struct StatusLine {
  std::string id, source, lastRun, nextRun, running, lastResult;
};

std::string resultText(const SummaryRecord& r) {
  std::string s = r.outcome + " " + dateTimeText(r.startedAt, false) + " (" + formatDuration(r.seconds);
  if (r.exitCode != 0) s += ", exit code " + std::to_string(r.exitCode);
  s += ")";
  if (r.distinctRejections > 0)
    s += ", " + std::to_string(r.distinctRejections) + (r.distinctRejections == 1 ? " rejection" : " rejections");
  if (r.errors > 0) s += ", " + std::to_string(r.errors) + (r.errors == 1 ? " error" : " errors");
  return s;
}

/// A long source keeps its end, where the file name is.
std::string sourceText(const std::string& source) {
  constexpr std::size_t kWidth = 40;
  if (displayWidth(source) <= kWidth) return source;
  std::size_t skip = displayWidth(source) - (kWidth - 1), i = 0;
  for (std::size_t chars = 0; i < source.size(); ++i)
    if ((static_cast<unsigned char>(source[i]) & 0xC0) != 0x80 && chars++ == skip) break;
  return "…" + source.substr(i);
}

StatusLine lineOf(const Configuration& c, const std::string& crmName, DateTime now) {
  StatusLine l;
  l.id = std::to_string(c.id);
  // Texts of the CRM's rows, which any program of the CRM may have written.
  l.source = c.source.empty() ? "-" : sourceText(terminalText(c.source, false));
  l.lastRun = dateTimeText(c.lastRun, false);
  const std::vector<SummaryRecord> summaries = findSummaries(c.logDir, crmName, c.id, 8);
  const FailureHistory failures = failureHistory(summaries);
  l.nextRun = nextRunText(c, heldUntil(failures), failures.inARow, now);
  l.running = terminalText(runningText(c), false);
  if (!summaries.empty()) {
    l.lastResult = resultText(summaries.front());
  } else if (std::string problem = logFolderProblem(c.logDir); !problem.empty() && problem != "cannot be written") {
    l.lastResult = "unknown: the log folder " + problem;
  } else {
    l.lastResult = "no summary in the log folder";
  }
  return l;
}

std::string padded(const std::string& s, std::size_t width) {
  const std::size_t w = displayWidth(s);
  return w >= width ? s : s + std::string(width - w, ' ');
}

int status(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  return guarded(err, "status", [&] {
    Args args(words, {{"user"}, {"password"}, {"password-file"}});
    args.expectPositional(1, "the CRM database (CRM_DB)");
    const std::string& crm = args.positional()[0];
    auto att = openDatabase(crm, 1, loginOption(args));
    const std::vector<Configuration> configs = readConfigurations(*att);
    att.reset();

    const DateTime now = DateTime::now();
    const std::string crmName = clientDatabaseName(crm);
    std::vector<StatusLine> lines{{"ID", "Source", "Last run", "Next run", "Running", "Last result"}};
    for (const Configuration& c : configs) lines.push_back(lineOf(c, crmName, now));
    std::size_t widths[5] = {};
    for (const StatusLine& l : lines) {
      const std::string* cols[5] = {&l.id, &l.source, &l.lastRun, &l.nextRun, &l.running};
      for (std::size_t i = 0; i < 5; ++i) widths[i] = std::max(widths[i], displayWidth(*cols[i]));
    }
    out << "Configurations of " << crmName << " at " << dateTimeText(now) << "\n";
    if (configs.empty()) {
      out << "(none: 'kerv-import add-config' adds one)\n";
      return kExitOk;
    }
    for (const StatusLine& l : lines)
      out << padded(l.id, widths[0]) << "  " << padded(l.source, widths[1]) << "  " << padded(l.lastRun, widths[2])
          << "  " << padded(l.nextRun, widths[3]) << "  " << padded(l.running, widths[4]) << "  " << l.lastResult
          << "\n";
    return kExitOk;
  });
}

}  // namespace

const Command kStatusCommand{
    "status", "status CRM_DB [--user U --password-file F]",
    "show each configuration: source, last and next run, a run going on, last result",
    "Prints one line per import configuration of CRM_DB (KONFIMPORT): its id, its\n"
    "source database (SERWER), when its last run started (DATAOSTATNIEGO), when it\n"
    "runs next as 'kerv-import schedule' sees it (DATANASTEPNEGO and INTERWALAUTOIMP,\n"
    "with a back-off after failed runs), whether an import of it is going on and by\n"
    "whom (its lock in BLOKADY: session, operator, station and since when; or only\n"
    "the JESTURUCHOMIONY flag), and the result of its last run when a summary of it\n"
    "is in its log folder (KATALOG1): a file named as schedule names them,\n"
    "kerv-import-ID-yyyymmdd-hhmmss.json (written by schedule, or by run --summary\n"
    "under such a name); other files there are not read.\n"
    "\n"
    "  --user U, --password-file F  login for a server CRM database (F's first line, -\n"
    "                            for standard input; or KERV_DB_USER / KERV_DB_PASSWORD)\n",
    status};

}  // namespace kerv::host
