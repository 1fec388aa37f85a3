// Dry runs: a run that shows what an import would do and keeps nothing. Compared
// with a real run on a copy of the same databases, and held against real runs of
// the same configuration. Real worker processes, every phase on.
#include "host/databases/earlier_import.h"
#include "platform/cp1250.h"
#include "reliability/rerun_fixture.h"

#include <regex>
#include <tuple>

namespace kerv::host {
namespace {

using namespace test_run;

class DryRun : public RerunFixture {
 protected:
  /// Lines of a run-log file that two runs of the same work write alike: without
  /// timings, rates, the start time and the dry run's own header line.
  static std::vector<std::string> comparableLogLines(const fs::path& file) {
    static const std::regex timed(R"((^ *[0-9]+ ms$)|(^Czas )|(/s$)|(^PR.BA IMPORTU))");
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!std::regex_search(line, timed)) lines.push_back(line);
    }
    return lines;
  }

  /// The run-log file (not the working one) whose name starts with `prefix`, in `dir`.
  static fs::path finalLog(const fs::path& dir, const std::string& prefix) {
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) == 0 && name.find("PRACUJE") == std::string::npos) return e.path();
    }
    return {};
  }

  /// What the summary says a run did, phase by phase, without its times.
  static std::vector<std::string> phaseFacts(const test::Json& summary) {
    std::vector<std::string> facts;
    for (const test::Json& p : summary["phases"].items) {
      std::string f = p["name"].text + (p["finished"].boolean ? "" : " (unfinished)");
      for (const char* k : {"new", "unchanged", "updated", "rejected"})
        f += std::string(" ") + k + "=" + (p[k].isNull() ? "-" : std::to_string(p[k].integer()));
      f += " result=" + (p["result"].isNull() ? std::string("-") : p["result"].text);
      f += " rejections=" + std::to_string(p["distinctRejections"].integer());
      facts.push_back(f);
    }
    return facts;
  }

  static std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  /// A configuration of every phase with the detailed log, and a CRM with records of an
  /// earlier import whose source records are gone: archivings and deletions to announce.
  int prepare() {
    const int configId = addConfiguration(dir.file("logs"), [](KonfImportRow& row) { row.set("OPCJE", "1"); });
    auto att = openDatabase(crm, 1, {});
    auto source = openDatabase(shared_->file("source.fdb"), 3, {});
    addEarlierImport(*att, *source, 1, 1);
    return configId;
  }
};

TEST_F(DryRun, DoesWhatARealRunDoesAndLeavesTheCrmAsItWas) {
  const int configId = prepare();
  const std::string real = dir.file("crm-real.fdb");
  fs::copy_file(crm, real);
  const auto before = everyRow();

  const fs::path logs = dir.path() / "logs";
  HostProcess dry({"run", crm, "--config", std::to_string(configId), "--dry-run", "--plain", "--summary",
                   dir.file("dry.json"), "--rejections", dir.file("dry.csv")});
  ASSERT_EQ(dry.wait(900s), 0) << dry.output();
  EXPECT_NE(dry.output().find("DRY RUN of configuration"), std::string::npos) << dry.output();
  EXPECT_NE(dry.output().find("Dry run completed"), std::string::npos) << dry.output();
  const test::Json drySummary = readJson(dir.file("dry.json"));
  EXPECT_TRUE(drySummary["dryRun"].boolean);
  // Its run log is named apart, says what it is, and no file of a real run's name was written.
  const fs::path dryLog = finalLog(logs, "KervSQL_PROBA_ODDZIAL#");
  ASSERT_FALSE(dryLog.empty());
  EXPECT_NE(fileText(dryLog).find(utf8ToCp1250("PRÓBA IMPORTU")), std::string::npos);
  EXPECT_TRUE(finalLog(logs, "KervSQL_ODDZIAL#").empty());

  const auto after = everyRow();
  for (const auto& [table, rows] : before) {
    SCOPED_TRACE(table);
    EXPECT_TRUE(after.at(table) == rows) << "the dry run left a change in " << table;
  }
  EXPECT_EQ(after.size(), before.size());

  crm = real;
  HostProcess run({"run", crm, "--config", std::to_string(configId), "--plain", "--summary", dir.file("real.json"),
                   "--rejections", dir.file("real.csv")});
  ASSERT_EQ(run.wait(900s), 0) << run.output();
  const test::Json realSummary = readJson(dir.file("real.json"));
  EXPECT_FALSE(realSummary["dryRun"].boolean);
  EXPECT_EQ(phaseFacts(drySummary), phaseFacts(realSummary));
  EXPECT_EQ(fileText(dir.file("dry.csv")), fileText(dir.file("real.csv"))) << "the same rejections";
  EXPECT_GT(realSummary["distinctRejections"].integer(), 0);
  // Line by line, the detailed logs announce the same archivings, deletions and records, down to
  // the CRM ids: the copy's generators stood where the dry run found them.
  const fs::path realLog = finalLog(logs, "KervSQL_ODDZIAL#");
  ASSERT_FALSE(realLog.empty());
  const auto dryLines = comparableLogLines(dryLog), realLines = comparableLogLines(realLog);
  EXPECT_EQ(dryLines, realLines);
  for (const char* announced : {"Archiwizuj", "DEL:  ", "UMH: ID=", "Usuwanie zako"}) {
    SCOPED_TRACE(announced);
    EXPECT_TRUE(std::any_of(realLines.begin(), realLines.end(),
                            [&](const std::string& l) { return l.find(announced) != std::string::npos; }));
  }
  EXPECT_NE(everyRow().at("WIADOMOSC"), before.at("WIADOMOSC")) << "the real run sent its messages";
}

TEST_F(DryRun, NeverRunsBesideARealRunAndLeavesNothingWhenKilled) {
  const int configId = prepare();
  const std::string config = std::to_string(configId);
  // A lock of the CRM application's own session: a real run is refused, and so is a dry run,
  // which never takes a lock over nor clears one.
  execute("insert into SESJE (IDSESJI, NAZWASTACJI) values (4242, 'BIURO-2')");
  execute("insert into BLOKADY (TYPOBIEKTU, IDOBIEKTU, IDSESJI) values (100, " + config + ", 4242)");
  auto before = everyRow();
  {
    HostProcess dry({"run", crm, "--config", config, "--dry-run", "--plain", "--verbose"});
    EXPECT_EQ(dry.wait(120s), 4) << dry.output();
    EXPECT_NE(dry.output().find("A dry run neither waits for a lock nor takes one over"), std::string::npos)
        << dry.output();
  }
  EXPECT_TRUE(everyRow() == before);
  // The same for its data version's lock, held by that session.
  execute("delete from BLOKADY");
  execute("insert into BLOKADY (TYPOBIEKTU, IDOBIEKTU, IDSESJI) values (100001, 1, 4242)");
  before = everyRow();
  {
    HostProcess dry({"run", crm, "--config", config, "--dry-run", "--plain"});
    EXPECT_EQ(dry.wait(120s), 4) << dry.output();
    EXPECT_NE(dry.output().find("A dry run neither waits for it nor takes its lock over"), std::string::npos)
        << dry.output();
  }
  EXPECT_TRUE(everyRow() == before);
  execute("delete from BLOKADY");
  execute("delete from SESJE");
  // Another configuration of the same data version: it keeps the same pairings.
  const std::string sibling = std::to_string(addConfiguration(dir.file("logs-2")));
  before = everyRow();

  // While a dry run goes on, a real run and a second dry run are refused at once, and there is no lock to unlock.
  HostProcess dry({"run", crm, "--config", config, "--dry-run", "--plain", "--verbose"});
  const pid_t worker = workerPid(dry.waitForLine("Started ", 120s));
  ASSERT_GT(worker, 0) << dry.output();
  ASSERT_FALSE(dry.waitForLine("== Goods", 600s).empty()) << dry.output();
  for (const auto& [what, id, dryToo] : {std::tuple{"a real run", config, false},
                                         std::tuple{"a second dry run", config, true},
                                         std::tuple{"a real run of its data version", sibling, false}}) {
    SCOPED_TRACE(what);
    std::vector<std::string> args{"run", crm, "--config", id, "--plain"};
    if (dryToo) args.push_back("--dry-run");
    HostProcess other(args);
    EXPECT_EQ(other.wait(120s), 4) << other.output();
    EXPECT_NE(other.output().find("holds its KONFIMPORT row"), std::string::npos) << other.output();
  }
  {
    HostProcess unlock({"unlock", crm, "--config", config});
    EXPECT_EQ(unlock.wait(60s), 4) << unlock.output();
    EXPECT_NE(unlock.output().find("a dry run's lock goes when it ends"), std::string::npos) << unlock.output();
  }

  // Killed with its host, it leaves nothing: the engine rolls its transaction back.
  ASSERT_FALSE(dry.waitForLine("== Contractors", 600s).empty()) << dry.output();
  ::kill(worker, SIGKILL);
  ::kill(dry.pid(), SIGKILL);
  dry.wait(60s);
  ASSERT_TRUE(waitGone(worker, 30s));
  ASSERT_EQ(dry.output().find("Dry run completed"), std::string::npos) << "killed in the middle of the run";
  EXPECT_TRUE(everyRow() == before) << "a killed dry run left something";
  // Not even a lock: a real run goes ahead at once.
  EXPECT_EQ(runToTheEnd(configId), 0);
}

}  // namespace
}  // namespace kerv::host
