// kerv-import demo: sample databases, a configuration with every phase the
// worker carries, and a run against them, ending with the summary.
#include "db/query.h"
#include "db/transaction.h"
#include "host/cli/commands.h"
#include "host/databases/create_db.h"
#include "host/databases/earlier_import.h"
#include "host/databases/generator.h"
#include "host/databases/konfimport.h"
#include "host/run/known_phases.h"
#include "host/run/run_import.h"
#include "host/run/run_options.h"
#include "platform/safe_files.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

namespace kerv::host {

namespace {

namespace fs = std::filesystem;

// The demo folder's contents. The state file says what the databases were made
// with; a folder whose databases are complete and match is reused as it is.
struct DemoFiles {
  // Every path is built from dir. Because demo passes an absolute, normalized folder, every path
  // printed, stored in the configuration or handed to the run is absolute too.
  fs::path dir, crm, source, config, logs, state, summary, rejections;
  explicit DemoFiles(const fs::path& d)
      : dir(d),
        crm(d / "crm.fdb"),
        source(d / "source.fdb"),
        config(d / "source-config.fdb"),
        logs(d / "logs"),
        state(d / "demo-state.txt"),
        summary(d / "summary.json"),
        rejections(d / "rejections.csv") {}
};

using State = std::map<std::string, std::string>;

// Parses the state file as key=value lines into a map. readState and writeState are the only
// readers and writers of this format.
State readState(const fs::path& file) {
  State s;
  // value_or("") makes a missing or unreadable file read as an empty state. demo takes an empty
  // state to mean that no demo made the folder.
  std::istringstream in(platform::readRegularFile(file.string(), 1 << 16).value_or(""));
  // Only the first '=' splits a line, so a value may itself contain '='. For example, "scale=0.5"
  // gives key "scale" and value "0.5". Lines without '=' are skipped. A repeated key keeps its
  // last value.
  for (std::string line; std::getline(in, line);)
    if (auto eq = line.find('='); eq != std::string::npos) s[line.substr(0, eq)] = line.substr(eq + 1);
  return s;
}

// Writes the whole map back, one key=value line per entry in the map's sorted key order, replacing
// the file. Keys left out of the map are dropped from the file.
void writeState(const fs::path& file, const State& s) {
  std::string text;
  for (const auto& [k, v] : s) text += k + "=" + v + "\n";
  try {
    const platform::UniqueFd fd = platform::openOwnFile(file.string(), platform::OpenFor::Replace);
    platform::writeAll(fd.get(), text, file.string());
  } catch (const std::exception& e) {
    // Any failure, in opening or in writing, is rethrown as a HostError that names the file.
    throw HostError("cannot write " + file.string() + ": " + terminalText(e.what(), false));
  }
}

// The stored scale and the requested one are compared as this text, with the stream's default six
// significant digits. 1 gives "1" and 0.1 gives "0.1". 0.1234567 and 0.1234568 both give
// "0.123457", so they count as the same scale.
std::string scaleText(double scale) {
  std::ostringstream s;
  s << scale;
  return s.str();
}

/// Removes what an earlier demo left (its own files only).
void clearDemo(const DemoFiles& f) {
  std::error_code ec;
  for (const auto& p : {f.crm, f.source, f.config, f.summary, f.rejections, f.state}) fs::remove(p, ec);
  fs::remove_all(f.logs, ec);
}

// Parses and checks the options, then either reuses the demo's databases or makes them anew. It
// prints the equivalent run command line, runs the import in-process through runImport and records
// in the state file that a real import happened. Errors thrown inside are turned into output and
// an exit code by guarded.
int demo(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  return guarded(err, "demo", [&] {
    Args args(words, {{"scale"},
                      {"dir"},
                      {"seed"},
                      {"fresh", false},
                      {"plain", false},
                      {"verbose", false},
                      {"quiet", false},
                      {"keep-days"},
                      {"hang-timeout"},
                      {"dry-run", false}});
    // The demo takes no positional words, only options.
    args.expectPositional(0, "");
    const double scale = args.number("scale", 1);
    // Written as !(scale > 0) rather than scale <= 0 so that a NaN scale is rejected too, since
    // every comparison with NaN is false.
    if (!(scale > 0) || scale > 10000) throw UsageError("--scale must be above 0 and at most 10000");
    const long long seed = args.integer("seed", 1);
    if (seed < 0) throw UsageError("--seed must not be negative");
    const long long hang = args.integer("hang-timeout", 900);
    if (hang < 0) throw UsageError("--hang-timeout must not be negative");
    const Verbosity verbosity = verbosityOption(args);
    const Retention retention = retentionOption(args);
    std::ostream nowhere(nullptr);
    // Its own lines follow the run's verbosity: --quiet leaves errors only.
    std::ostream& say = verbosity == Verbosity::Quiet ? nowhere : out;
    // The ostream built on a null buffer discards whatever is written to it. Progress and detail
    // lines can therefore be written unconditionally, and the verbosity only picks the target
    // stream.
    std::ostream& detail = verbosity == Verbosity::Verbose ? out : nowhere;
    // Made absolute and lexically normalized so that the paths printed, stored in the
    // configuration and passed to the run do not depend on how --dir was spelled.
    DemoFiles f(fs::absolute(args.value("dir", "kerv-demo")).lexically_normal());
    platform::makePrivateFolders(f.dir.string());

    State state = readState(f.state);
    const bool haveDatabases = fs::exists(f.crm) || fs::exists(f.source) || fs::exists(f.config);
    // Any database file without a state file means the folder is not the demo's, and the demo
    // refuses before clearDemo could delete it. A state file holding only ready=no still counts as
    // the demo's own.
    if (haveDatabases && state.empty())
      throw HostError(f.dir.string() + " holds databases that kerv-import demo did not make; choose another --dir");
    // Reuse needs a completed earlier setup (ready=yes), the same scale text and seed, all three
    // databases and a stored configuration id. operator[] adds empty entries for missing keys,
    // which is harmless because this map is never written back.
    const bool reuse = !args.has("fresh") && state["ready"] == "yes" && state["scale"] == scaleText(scale) &&
                       state["seed"] == std::to_string(seed) && fs::exists(f.crm) && fs::exists(f.source) &&
                       fs::exists(f.config) && !state["config"].empty();

    const bool dryRun = args.has("dry-run");
    // Both branches store this same options value in the configuration, so a reused configuration
    // and a new one run the same phases.
    const std::int32_t options = availableImportOptions(kDefaultImportOptions);
    // Placeholder until either branch sets the configuration id used by the run below.
    int configId = 0;
    if (reuse) {
      // Dry runs leave the CRM as it was: until a real run, the next one is still a first import.
      say << "Reusing the sample databases in " << f.dir.string() << " (scale " << scaleText(scale) << "):\n  "
          << (state["imported"] == "yes" ? "the run shows what a repeated import does"
                                          : "nothing was imported into them yet, so the run shows a first import")
          << "; --fresh makes new ones.\n";
      // std::stoi throws if the stored id is not a number. The earlier check only ensures it is
      // not empty.
      configId = std::stoi(state["config"]);
      auto crm = openDatabase(f.crm.string(), 1, {});
      db::Transaction tr(*crm);
      // The options update and the lock deletion below share one transaction and take effect
      // together at the commit.
      db::Query q(*crm, tr, "update KONFIMPORT set OPCJEIMPORTU = :O where IDKONFIMPORT = :I");
      q.param("O").setInt(options);
      q.param("I").setInt(configId);
      q.execute();
      // A demo run broken off earlier (its worker killed) may have left the configuration locked.
      db::Query locks(*crm, tr, "delete from BLOKADY where TYPOBIEKTU = 100 and IDOBIEKTU = :I");
      locks.param("I").setInt(configId);
      locks.execute();
      if (locks.rowsAffected() > 0) say << "Released the lock an earlier demo run left behind.\n";
      tr.commit();
    } else {
      // Clearing, then writing ready=no before anything is created, means a setup that fails
      // halfway leaves a folder the next demo recognizes as its own. That folder is not reused,
      // because ready is not yes, and it is cleared again instead of refused.
      clearDemo(f);
      writeState(f.state, {{"ready", "no"}});
      say << "Creating the sample databases in " << f.dir.string() << "\n";
      createCrmDatabase(f.crm.string());
      createSourceDatabase(f.source.string());
      createConfigDatabase(f.config.string());
      say << "  CRM database:    " << f.crm.string() << "\n"
          << "  source database: " << f.source.string() << "\n"
          << "                   (configuration database " << f.config.string() << ")\n";
      std::string why;
      // A failure here is only reported, with the reason from setAsyncWrites. Generation goes on
      // either way.
      if (!setAsyncWrites(f.source.string(), {}, &why))
        err << "kerv-import demo: note: the source stays with synchronous writes (" << why << ")\n";
      GeneratorOptions g;
      g.scale = scale;
      g.seed = static_cast<std::uint64_t>(seed);
      // Generator progress lines go only to the verbose stream.
      g.progress = [&](const std::string& line) { detail << "  " << line << "\n" << std::flush; };
      {
        // The handles opened in this block are released at its closing brace, before the
        // configuration row is inserted and the run starts.
        auto source = openDatabase(f.source.string(), 3, {});
        auto config = openDatabase(f.config.string(), 3, {});
        say << "Generating sample data (scale " << scaleText(scale) << ")" << std::flush;
        detail << "\n";
        GeneratorSummary s = generateSampleData(*source, config.get(), g);
        // In verbose mode the progress lines have already started new lines, so the total goes on
        // its own indented line. Otherwise it finishes the "Generating sample data" line after a
        // colon.
        say << (verbosity == Verbosity::Verbose ? "  " : ": ") << s.totalRows << " rows in "
            << formatDuration(s.seconds) << "\n";
        auto crm = openDatabase(f.crm.string(), 1, {});
        const EarlierImport e = addEarlierImport(*crm, *source, 1, scale);
        const int operators = addSampleOperators(*crm, *source);
        say << "  CRM: " << e.goods << " goods, " << e.contractors << " contractors, " << e.invoices << " invoices and "
            << e.warehouseDocuments << " warehouse documents of an\n"
            << "  earlier import whose source records are gone (the run archives or deletes\n"
            << "  them), and " << operators << " operators for the sample employees\n";
      }
      KonfImportSettings k;
      k.sourceDatabase = f.source.string();
      k.configDatabase = f.config.string();
      k.logDir = f.logs.string();
      // The default row built from the settings gets OPCJEIMPORTU overwritten with the same
      // options as decimal text.
      KonfImportRow row = defaultRow(k);
      row.set("OPCJEIMPORTU", std::to_string(options));
      {
        auto crm = openDatabase(f.crm.string(), 1, {});
        // insertKonfImport returns the new configuration's id, which the state file stores for
        // reuse.
        configId = insertKonfImport(*crm, row);
      }
      // The log folder named in the configuration is created only after the configuration row
      // exists.
      platform::makePrivateFolders(f.logs.string());
      // ready=yes is written last, only after every step above succeeded. The whole map is
      // replaced, so a fresh set of databases has no imported key and counts as not yet imported.
      writeState(f.state, {{"ready", "yes"},
                           {"scale", scaleText(scale)},
                           {"seed", std::to_string(seed)},
                           {"config", std::to_string(configId)}});
    }

    std::string on, off;
    // Each option's bit is tested by shifting options right by o.bit and masking with 1, which
    // sorts its name into the on or the off list.
    for (const ImportOption& o : importOptions())
      (((static_cast<std::uint32_t>(options) >> o.bit) & 1U) ? on : off) += std::string(on.empty() ? "" : " ") + o.name;
    say << "Configuration " << configId << ": every phase the worker carries is on"
        << (off.empty() ? std::string() : " (off, not in the worker yet: " + off + ")") << "\n  ('kerv-import config show "
        << f.crm.string() << " --config " << configId << "' lists it)\n";
    detail << "  on: " << on << "\n";
    // The equivalent stand-alone command is printed, though the import itself runs in this process
    // through runImport.
    say << "\nkerv-import run " << f.crm.string() << " --config " << configId << (dryRun ? " --dry-run" : "")
        << " --summary " << f.summary.string() << " --rejections " << f.rejections.string() << "\n\n"
        << std::flush;

    // Fields not set here, such as the login, worker program, lease timeout and waiting, keep
    // RunSettings' defaults.
    RunSettings s;
    s.crmDatabase = f.crm.string();
    s.configId = configId;
    s.sessionId = defaultSessionId();
    s.summaryFile = f.summary.string();
    s.rejectionsFile = f.rejections.string();
    s.hangTimeout = std::chrono::seconds(hang);
    s.dryRun = dryRun;
    s.retention = retention;
    // Terminal styling is used only when writing to std::cout, and the demo's verbosity is applied
    // in either case.
    s.style = &out == &std::cout ? terminalStyle(args.has("plain"), verbosity) : DisplayStyle{};
    s.style.verbosity = verbosity;
    const int code = runImport(s, out, err);
    if (!dryRun) {
      // The state file is read again rather than reusing state. After a fresh setup the in-memory
      // map still holds the old file's contents. imported=yes is recorded after any real run,
      // whatever its exit code.
      State now = readState(f.state);
      if (now["imported"] != "yes") {
        now["imported"] = "yes";
        writeState(f.state, now);
      }
    }
    if (dryRun)
      say << "The CRM is as it was before the dry run. Import for real: kerv-import demo --dir " << f.dir.string()
          << "\n";
    else
      say << "Again on the same databases: kerv-import demo --dir " << f.dir.string() << "\n";
    // The exit code is runImport's, so the demo exits as the run did.
    return code;
  });
}

}  // namespace

// The demo command's name, usage line, one-line summary, help text and handler.
const Command kDemoCommand{
    "demo", "demo [--scale N] [--dir DIR] [--fresh] [--dry-run]",
    "make sample databases and run an import against them",
    "Creates in DIR (default ./kerv-demo) an embedded CRM database (crm.fdb), a source\n"
    "database with sample data (source.fdb, source-config.fdb) and a configuration\n"
    "with every phase the worker carries switched on (logs in DIR/logs), then runs\n"
    "`kerv-import run` against them and ends with its summary (also DIR/summary.json\n"
    "and DIR/rejections.csv). The exit code is that of the run (0: completed).\n"
    "\n"
    "Run again with the same DIR, scale and seed, the databases are reused as they\n"
    "are, so the second run shows an import with nothing new to do. Other settings,\n"
    "--fresh or a folder an earlier demo left half-made start over: the demo's own\n"
    "files in DIR are removed and made again. Databases in DIR that no demo made are\n"
    "never touched. A lock on the demo's configuration that a run broken off earlier\n"
    "left behind is released before the next demo run.\n"
    "\n"
    "  --scale N           size of the sample data (default 1: about a thousand goods\n"
    "                      and contractors; fractions such as 0.1 allowed)\n"
    "  --dir DIR           folder of the demo (default ./kerv-demo)\n"
    "  --seed S            seed of the sample data (default 1)\n"
    "  --fresh             make new databases even when they could be reused\n"
    "  --dry-run           run the import as `run --dry-run`: it shows what the import\n"
    "                      would do and keeps nothing, so the next demo in DIR still\n"
    "                      finds the databases as they were\n"
    "  --plain             plain lines even on a terminal\n"
    "  --verbose, --quiet  as for run: the run's log lines too, or errors only\n"
    "  --keep-days N       as for run: how long runs' records stay in DIR/logs\n"
    "  --hang-timeout SECS as for run (default 900)\n",
    demo};

}  // namespace kerv::host
