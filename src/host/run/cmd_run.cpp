// kerv-import run: one import run of a configuration, watched from the terminal.
#include "host/cli/commands.h"
#include "host/cli/passwords.h"
#include "host/run/run_import.h"
#include "host/run/run_options.h"

#include <iostream>

namespace kerv::host {

namespace {

// Turns the command line into RunSettings and hands them to runImport. It checks only the command
// line itself; the checks against the database are left to runImport. Errors thrown inside are
// turned into output and an exit code by guarded.
int run(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  return guarded(err, "run", [&] {
    Args args(words, {{"config"},
                      {"session"},
                      {"summary"},
                      {"rejections"},
                      {"worker"},
                      {"hang-timeout"},
                      {"lease-timeout"},
                      {"plain", false},
                      {"dry-run", false},
                      {"wait", true, false, true},
                      {"verbose", false},
                      {"quiet", false},
                      {"keep-days"},
                      {"user"},
                      {"password"}, {"password-file"}});
    // Exactly one positional word, the CRM database, which becomes crmDatabase below.
    args.expectPositional(1, "the CRM database (CRM_DB)");
    // --config has no default: without it the command stops with a usage error before anything
    // else is read.
    if (!args.has("config")) throw UsageError("missing --config ID (the IDKONFIMPORT printed by add-config)");
    RunSettings s;
    s.crmDatabase = args.positional()[0];
    s.login = loginOption(args);
    // Read as long long and range-checked before narrowing. Only 1 to 2147483647 pass, so the cast
    // to int keeps the value; 0, a negative number or 2147483648 each give a usage error.
    long long config = args.integer("config", 0);
    if (config <= 0 || config > 2147483647) throw UsageError("--config needs a positive configuration id");
    s.configId = static_cast<int>(config);
    // The session, login, hang timeout, lease timeout, retention and verbosity options are each
    // parsed and checked by their own helper.
    s.sessionId = sessionOption(args);
    s.summaryFile = args.value("summary");
    s.rejectionsFile = args.value("rejections");
    s.workerProgram = args.value("worker");
    s.hangTimeout = hangTimeoutOption(args);
    s.leaseTimeout = leaseTimeoutOption(args);
    s.dryRun = args.has("dry-run");
    s.waitForDataVersion = args.has("wait");
    // --wait without a value sets waitForDataVersion and leaves waitLimit at its default. With a
    // value it must be from 1 to 8,640,000 seconds (100 × 24 × 3600, that is 100 days); for
    // example, --wait 600 waits up to ten minutes.
    if (s.waitForDataVersion && !args.value("wait").empty()) {
      const long long wait = args.integer("wait", 0);
      if (wait <= 0 || wait > 100LL * 24 * 3600) throw UsageError("--wait takes a positive number of seconds");
      s.waitLimit = std::chrono::seconds(wait);
    }
    s.retention = retentionOption(args);
    const Verbosity verbosity = verbosityOption(args);
    // Terminal styling is chosen only when the output stream is std::cout, and a default
    // DisplayStyle is used otherwise. The verbosity is copied into the style in both cases.
    s.style = &out == &std::cout ? terminalStyle(args.has("plain"), verbosity) : DisplayStyle{};
    s.style.verbosity = verbosity;
    // Checked only after both values are read: a single '-' is allowed, but two copies cannot
    // share standard output.
    if (s.summaryFile == "-" && s.rejectionsFile == "-")
      throw UsageError("only one of --summary and --rejections can go to standard output (-)");
    // Everything from the checks to the exit code is left to runImport, and run returns its code
    // unchanged.
    return runImport(s, out, err);
  });
}

// The first literal is wrapped in std::string so that kVerbosityHelp and kRetentionHelp can be
// joined in with +.
const std::string kRunHelp = std::string(
    "Starts kerv-import-worker for the CRM database CRM_DB (a file, opened embedded,\n"
    "or host:path on a Firebird server) and lets it run configuration ID (a KONFIMPORT\n"
    "row, see 'kerv-import config'). First it checks that CRM_DB is a CRM database,\n"
    "that the configuration exists, that its log folder can be written and that no\n"
    "other import of it is running (naming the one that is); nothing starts otherwise.\n"
    "\n"
    "What it shows: one row per phase as the phase ends (new, unchanged, updated,\n"
    "rejected, skipped, archived or deleted records, time, rows per second), on a\n"
    "terminal with a live progress bar above it (counts, rate, time left), then the\n"
    "outcome and where the records are listed. Warnings and errors go to standard\n"
    "error. --verbose adds the run's log lines and its rejections; --quiet leaves only\n"
    "errors. Plain lines when the output is not a terminal (or with --plain).\n"
    "\n"
    "Every run keeps its record in the configuration's log folder (KATALOG1):\n"
    "kerv-import-ID-yyyymmdd-hhmmss.json (the summary), .log (every line the run\n"
    "reported), -rejections.csv (every rejected and skipped record: phase, outcome,\n"
    "reason code, cause, source table and id, CRM id, name or number, the worker's\n"
    "text) and -changes.csv (every record archived or deleted), kept for --keep-days.\n"
    "'kerv-import status' and 'schedule' read them. --summary and --rejections write\n"
    "copies elsewhere; '-' writes the copy to standard output (the rest then goes to\n"
    "standard error).\n"
    "\n"
    "The worker inherits the environment: for a CRM or source database on a server it\n"
    "logs in with its own settings (KERV_OWNER_LOOKUP_USER / _PASSWORD,\n"
    "KERV_OWNER_FALLBACK_PASSWORD, KERV_SOURCE_USER / _PASSWORD, or the file named by\n"
    "KERV_WORKER_SETTINGS). run's own short connection to the CRM (the checks, the\n"
    "session record and stale locks, below) logs in with --user / --password-file or\n"
    "KERV_DB_USER / KERV_DB_PASSWORD; no password is ever printed.\n"
    "\n"
    "Stale locks: before START, run records its session in the CRM's SESJE (the\n"
    "station names this machine and the pids and start times of kerv-import and its\n"
    "worker, and a lease that run renews every few seconds with the CRM's clock while\n"
    "it lives). A configuration locked by another session whose kerv-import run has\n"
    "ended is taken over, with a line that says so: on this machine when its processes\n"
    "are gone (killed, or the machine restarted), from anywhere when its lease is older\n"
    "than --lease-timeout. A lock of a live run, or one whose holder cannot be checked\n"
    "(the CRM application's own session, a run without a lease), is left alone: exit\n"
    "code 4. 'kerv-import unlock' clears a lock on purpose.\n"
    "\n"
    "Several configurations into one CRM: configurations with the same data version\n"
    "(WERSJAZRODLA) keep the same pairings in IMPEKSP, so their imports run one at a\n"
    "time, on one machine or several. Before START, run takes its data version's lock\n"
    "in the CRM (a BLOKADY row of type 100001 with the data version as IDOBIEKTU,\n"
    "under its session) and gives it back after CLOSE, however the run ends. It is\n"
    "taken over by the same rules as a configuration's lock (its holder's processes\n"
    "here, its lease from anywhere). While another run holds it, run is refused\n"
    "(exit code 4), naming that run (configuration, session, machine and process,\n"
    "since when), or with --wait waits for it, saying what it waits for. Configurations\n"
    "of other data versions run side by side. A dry run takes no such lock: its worker\n"
    "holds the KONFIMPORT rows of its data version's configurations in its own\n"
    "transaction, which keeps real runs of them out until it ends; it is refused while\n"
    "a real run holds the data version.\n"
    "\n"
    "Dry run (--dry-run): shows what the import would do now, and keeps nothing. The\n"
    "worker runs every phase as a real run does, the CRM's own procedures deciding\n"
    "each record, and the view, the summary, --summary and --rejections are those of a\n"
    "real run, marked as a dry run. All of it happens in one CRM transaction that is\n"
    "never committed (each commit point of the run is a savepoint in it, so a failed\n"
    "record still goes back only to the last one) and that is rolled back when the\n"
    "run is closed, or by the database engine when the worker dies or is killed: no\n"
    "record, pairing, archiving, deletion, message, run date (DATAOSTATNIEGO,\n"
    "DATANASTEPNEGO), lock or session record is left. Not rolled back: the values it\n"
    "draws from the CRM's generators (later records get higher ids), and what a CRM\n"
    "procedure or trigger writes IN AUTONOMOUS TRANSACTION; and the CRM's database\n"
    "triggers ON TRANSACTION COMMIT do not fire, as it never commits (run names such\n"
    "objects before it starts). Its run-log files are named KervSQL_PROBA_..., and its\n"
    "record in the log folder kerv-import-ID-dry-run-..., apart from a real run's (status\n"
    "and schedule never take it for one); its log begins with a line that says it is\n"
    "a trial.\n"
    "What it needs (sample data of scale 100, 2.6 million records): no copy of the\n"
    "CRM; about a real run's time (first import 853 s, real 947 s; repeated 412 s,\n"
    "real 411 s); somewhat more memory, as each note, description or picture the\n"
    "CRM does not store stays in the transaction to its end (worker peak 165 MB,\n"
    "real 139 MB; repeated 209 MB, real 137 MB; on a server CRM that share is the\n"
    "server's); disk: the CRM file grows by what the real import would add (first\n"
    "import 872 MB, repeated nothing), space that stays free in the file for later\n"
    "runs to fill. The next run cleans up the dry run's record versions: a first\n"
    "import right after a dry run of it took 1277 s instead of 947 s.\n"
    "Until it ends it holds the rows it changed and its configuration's row: a CRM\n"
    "user changing one of those records waits for it (a real run would hold them\n"
    "only up to its next commit), and a real run of the configuration is refused\n"
    "(exit code 4) rather than wait. It takes the configuration's lock like a real run\n"
    "(unseen by others, as it is never committed), and it is refused itself (exit\n"
    "code 4) while the configuration is locked: it never takes a lock over or clears\n"
    "one. It holds its data version's lock as a real run does (its pairings sit in\n"
    "its transaction until it ends), recording its session and lease only for that.\n"
    "On a CRM server (host:path) it works the same way:\n"
    "the transaction lives on the server, which rolls it back when the worker's\n"
    "connection ends for any reason.\n"
    "\n"
    "Ctrl-C, SIGTERM or SIGHUP (the terminal closed) asks the worker to stop: it stops\n"
    "at its next record and the run is closed as usual, so the configuration is\n"
    "released. A second Ctrl-C only says that the run is stopping. The worker never\n"
    "outlives this program: however run ends (killed too), its worker stops the run\n"
    "and releases the configuration within a moment; a SIGTERM, SIGINT or SIGHUP sent\n"
    "to the worker itself does the same (exit code 3).\n"
    "\n"
    "  --config ID            the configuration to run (required)\n"
    "  --dry-run              show what the import would do, keeping nothing (above)\n"
    "  --wait [SECS]          when another run holds the data version's lock, wait for\n"
    "                         it up to SECS seconds (no value: without end), then exit\n"
    "                         code 4; Ctrl-C stops waiting (exit code 3)\n"
    "  --session N            session id for the configuration's lock (default: a\n"
    "                         number made from this machine and process, different on\n"
    "                         every machine). The same session id takes over its own\n"
    "                         lock at START.\n"
    "  --summary FILE         a copy of the summary (JSON); '-': standard output\n"
    "  --rejections FILE      a copy of the rejected and skipped records (CSV); '-':\n"
    "                         standard output\n"
    "  --plain                plain lines even on a terminal\n") +
    kVerbosityHelp + kRetentionHelp +
    "  --hang-timeout SECS    a worker that sends nothing for this long (or leaves a\n"
    "                         request unanswered) is stopped; 0: wait forever (default 900)\n"
    "  --lease-timeout SECS   a lock whose holder runs elsewhere (another machine or\n"
    "                         container) is taken over once that holder has not\n"
    "                         renewed its lease for this long (default 300)\n"
    "  --worker PATH          the worker program (default: $KERV_IMPORT_WORKER, next to\n"
    "                         kerv-import, the build folder, or the PATH)\n"
    "  --user U, --password-file F  login for run's own connection to a server CRM\n"
    "                         database: the password is F's first line, - reads it from\n"
    "                         standard input (asked for on a terminal); or KERV_DB_USER /\n"
    "                         KERV_DB_PASSWORD. A password is never an argument.\n"
    "\n"
    "Exit codes:\n"
    "  0  completed (or skipped by the CRM's before-hook)\n"
    "  1  failed: the worker reported an error, or the run did not end as completed\n"
    "  2  wrong command line\n"
    "  3  stopped on request (Ctrl-C, SIGTERM, SIGHUP; or a signal to the worker)\n"
    "  4  another import of this configuration, or of its data version, is running (a\n"
    "     dry run too; with --wait: still after SECS);\n"
    "     for a dry run also: the configuration is locked\n"
    "  5  could not start: no worker program, CRM_DB missing or not a CRM database, no\n"
    "     such configuration, its log folder (KATALOG1) not set, missing or not\n"
    "     writable, or START refused (its source database could not be used)\n"
    "  6  the worker process ended in the middle of the run\n"
    "  7  the worker stopped answering (--hang-timeout) and was stopped\n";

}  // namespace

// kRunCommand keeps kRunHelp.c_str(), a pointer into kRunHelp's buffer. This relies on kRunHelp
// being defined earlier in this file, so it is initialized first, and on it never being changed
// afterwards.
const Command kRunCommand{"run",
                          "run CRM_DB --config ID [--dry-run] [--wait [SECS]] [--summary FILE] [--rejections FILE] [--verbose | --quiet] "
                          "[options]",
                          "run an import of one configuration and show its progress", kRunHelp.c_str(), run};

}  // namespace kerv::host
