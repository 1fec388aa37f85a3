// kerv-import schedule: runs the configurations that are due, once or for good.
#include "host/cli/commands.h"
#include "host/cli/passwords.h"
#include "host/run/run_options.h"
#include "host/run/schedule.h"

#include <iostream>

namespace kerv::host {

namespace {

// Collects the ids from every --config value, each split at commas, so "--config 3,12 --config 7"
// yields 3, 12, 7 in that order; duplicates are kept as given. Each piece must be a whole decimal
// number from 1 to 2147483647, so the static_cast below stays within int. An overflowing number
// comes back from strtoll as its limit and fails the upper bound.
std::vector<int> configIds(const Args& args) {
  std::vector<int> ids;
  for (const std::string& value : args.values("config")) {
    std::size_t start = 0;
    // The <= lets an empty value, or the empty piece after a trailing comma as in "3,", be parsed
    // once and rejected rather than skipped.
    while (start <= value.size()) {
      std::size_t comma = value.find(',', start);
      std::string word = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      // Trace of "3,12": the first pass finds the comma at 1, takes "3" and moves start to 2. The
      // second pass finds no comma, takes "12" and sets start to 5, past the size of 4, which ends
      // the loop.
      start = comma == std::string::npos ? value.size() + 1 : comma + 1;
      char* end = nullptr;
      long long id = std::strtoll(word.c_str(), &end, 10);
      // A non-zero *end means characters follow the digits, as in "3x". An empty word, from "3,,4"
      // or "", fails on its own check.
      if (word.empty() || !end || *end || id <= 0 || id > 2147483647)
        throw UsageError("--config needs positive configuration ids, not '" + value + "'");
      ids.push_back(static_cast<int>(id));
    }
  }
  return ids;
}

// Turns the command line into ScheduleSettings and hands them to runSchedule, whose result is the
// command's exit code. The work runs in a lambda under guarded, together with the command name and
// the error stream.
int schedule(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  return guarded(err, "schedule", [&] {
    Args args(words, {{"once", false},
                      {"config", true, true},
                      {"session"},
                      {"quiet", false},
                      {"verbose", false},
                      {"keep-days"},
                      {"plain", false},
                      {"worker"},
                      {"hang-timeout"},
                      {"lease-timeout"},
                      {"user"},
                      {"password"}, {"password-file"}});
    // Exactly one positional argument, the CRM database, is expected.
    args.expectPositional(1, "the CRM database (CRM_DB)");
    ScheduleSettings s;
    s.crmDatabase = args.positional()[0];
    s.login = loginOption(args);
    // The --config ids are parsed here, before runSchedule, so a malformed id fails as a usage
    // error before anything runs.
    s.configIds = configIds(args);
    s.once = args.has("once");
    s.quiet = verbosityOption(args) == Verbosity::Quiet;
    s.retention = retentionOption(args);
    s.sessionId = sessionOption(args);
    s.workerProgram = args.value("worker");
    s.hangTimeout = hangTimeoutOption(args);
    s.leaseTimeout = leaseTimeoutOption(args);
    // The terminal style is chosen only when the output is the process's own std::cout. Any other
    // stream gets a default DisplayStyle instead.
    s.style = &out == &std::cout ? terminalStyle(args.has("plain"), verbosityOption(args)) : DisplayStyle{};
    // The verbosity is set again on both paths, because the default DisplayStyle from the line
    // above would otherwise lose --quiet and --verbose.
    s.style.verbosity = verbosityOption(args);
    return runSchedule(s, out, err);
  });
}

}  // namespace

// Registers the command with its name, its usage line, a one-line summary, the full help text and
// the handler above.
const Command kScheduleCommand{
    "schedule", "schedule CRM_DB [--once] [--config ID ...] [options]",
    "run the configurations that are due, one after another, once or for good",
    "Runs every import configuration of CRM_DB that is due, one at a time, the one\n"
    "due longest first, each as 'kerv-import run' would (the same view, Ctrl-C and\n"
    "summary). Without --once it then sleeps until the next one is due, reading the\n"
    "configurations again at least every minute (new and changed ones are noticed),\n"
    "until Ctrl-C, SIGTERM or SIGHUP: a running import is asked to stop and closed properly,\n"
    "so its configuration is released, and the schedule ends.\n"
    "\n"
    "A configuration is due when its DATANASTEPNEGO is reached or empty (never run);\n"
    "each run's START moves DATANASTEPNEGO on by INTERWALAUTOIMP. A configuration\n"
    "without a positive INTERWALAUTOIMP runs once for each DATANASTEPNEGO that lies\n"
    "after its last start, not again and again; none starts within a minute of its\n"
    "last start (DATAOSTATNIEGO). Inactive configurations (AKTYWNY 0) are left out. One\n"
    "locked by another session (another import of it is running) is not started and\n"
    "is tried again a minute later; one whose lock was left by a kerv-import run that\n"
    "has ended (its processes gone on this machine, or its lease older than\n"
    "--lease-timeout) is run, and the run takes the lock over (see run --help). So one\n"
    "schedule on each of several machines against one CRM server never runs a\n"
    "configuration twice at once, and a machine that goes down holds none for longer\n"
    "than the lease timeout.\n"
    "\n"
    "Configurations of one data version (WERSJAZRODLA) are never imported at once (see\n"
    "run --help): one whose data version is held by another run (of another schedule,\n"
    "or started by hand) is passed over, saying by whom, the next due configuration\n"
    "runs, and it is tried again a minute later. With --once it is not waited for:\n"
    "the pass ends with exit code 4 for it.\n"
    "\n"
    "Back-off: after a failed run (exit code 1, 2, 5, 6 or 7) a configuration waits\n"
    "5 minutes before it is tried again, doubling with each failure in a row (10, 20,\n"
    "40 ... minutes) up to 4 hours, and never sooner than its DATANASTEPNEGO. The\n"
    "failures are counted from the summaries in its log folder, so a schedule started\n"
    "again, or --once from cron, keeps backing off; a run that does not fail ends it.\n"
    "\n"
    "Each run keeps its record in the configuration's log folder (KATALOG1), as 'run'\n"
    "does: kerv-import-ID-yyyymmdd-hhmmss.json, .log, -rejections.csv and\n"
    "-changes.csv, for --keep-days. A configuration whose log folder is missing or\n"
    "cannot be written is not started (exit code 5). 'kerv-import status' shows the\n"
    "last results. A --config that names no configuration of CRM_DB is an error\n"
    "(exit code 5) before anything runs.\n"
    "\n"
    "  --once                 one pass over the configurations due now, then the end\n"
    "                         (for cron)\n"
    "  --config ID            only this configuration (repeatable, or ID,ID,...)\n"
    "  --session N            session id for the configurations' locks (default: a\n"
    "                         number made from this machine and process); the same id\n"
    "                         takes over the locks a dead schedule of that session left\n"
    "  --quiet                only the schedule's own lines (and errors), not each\n"
    "                         run's rows\n"
    "  --verbose              each run's log lines and rejections as well\n"
    "  --keep-days N          as for run (default 30)\n"
    "  --plain                plain lines even on a terminal\n"
    "  --hang-timeout SECS    as for run (default 900)\n"
    "  --lease-timeout SECS   as for run (default 300)\n"
    "  --worker PATH          the worker program, as for run\n"
    "  --user U, --password-file F  login for reading a server CRM database (F's first\n"
    "                         line, - for standard input; or KERV_DB_USER /\n"
    "                         KERV_DB_PASSWORD); the worker logs in with its own\n"
    "                         settings, as for run\n"
    "\n"
    "Exit codes. With --once: the worst exit code of its runs, from the least to the\n"
    "most severe: 0 completed (or nothing was due), 4 another import of a\n"
    "configuration or of its data version was running, 3 stopped (Ctrl-C, SIGTERM;\n"
    "also when a signal cut the pass short), 1 failed, 2 wrong command line, 5 could not start, 7 a worker\n"
    "hung, 6 a worker died. Without --once: 0 when stopped between runs, 3 when the\n"
    "stop broke off a running import. Both: 5 when the configurations cannot be read\n"
    "at the start (afterwards the schedule reports it and tries again a minute later).\n",
    schedule};

}  // namespace kerv::host
