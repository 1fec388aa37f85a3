// Whole runs of kerv-import and its worker against what another user or another
// process does meanwhile: links planted in the log folder under the run logs',
// the trace's and the schedule's names, a JSON bomb among the summaries, the
// message folder taken first, messages sent to the run's windows from outside,
// a descriptor of the caller's, and hostile texts in the source records.
#include "db/query.h"
#include "db/transaction.h"
#include "engine/host_messages.h"
#include "host/run/import_fixture.h"
#include "other_user.h"
#include "platform/atoms.h"
#include "platform/window.h"
#include "shell/host_requests.h"

#include <fcntl.h>

#include <cstdlib>
#include <optional>

namespace kerv::host {
namespace {

using namespace test_run;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/// Sets environment variables for the programs a test starts, and puts them back.
class Environment {
 public:
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  void set(const char* name, const std::optional<std::string>& value) {
    const char* before = std::getenv(name);
    saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class HostileRun : public ImportFixture {
 protected:
  void SetUp() override {
    ImportFixture::SetUp();
    std::ofstream(victim) << "precious\n";
    ::chmod(victim.c_str(), 0600);
  }

  /// A configuration whose log folder every user may write to.
  int sharedLogFolder(const std::function<void(KonfImportRow&)>& adjust = {}) {
    const int id = addConfiguration(logs, adjust);
    test::shareFolder(logs);
    return id;
  }

  bool plantLink(const std::string& name, const std::string& target) {
    const std::string link = logs + "/" + name;
    return test::asOtherUser([&] { return ::symlink(target.c_str(), link.c_str()); }) == 0;
  }

  std::string logs = dir.file("logs");
  std::string victim = dir.file("victim");
};

TEST_F(HostileRun, LinksPlantedAsTheRunLogAndTheTraceAreRefusedAndNotWrittenThrough) {
  KERV_SKIP_UNLESS_ROOT();
  const int id = sharedLogFolder();
  const std::string working = logs + "/KervSQL_ODDZIAL#1_PRACUJE.log";
  ASSERT_TRUE(plantLink("KervSQL_ODDZIAL#1_PRACUJE.log", victim));
  ASSERT_TRUE(plantLink("debug_import.log", victim));
  // The switch that turns the trace on is anyone's to leave there.
  const std::string traceSwitch = logs + "/debug_import.txt";
  ASSERT_EQ(test::asOtherUser([&] {
              const int fd = ::open(traceSwitch.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
              return fd < 0 ? 1 : ::close(fd);
            }),
            0);

  HostProcess run({"run", crm, "--config", std::to_string(id), "--plain", "--verbose"});
  EXPECT_EQ(run.wait(300s), 1) << run.output();
  const std::string& out = run.output();
  EXPECT_NE(out.find("Nie można utworzyć pliku \"" + working + "\". To dowiązanie symboliczne; nie jest zapisywane."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Ślad importu nie jest zapisywany do pliku \"" + logs + "/debug_import.log\""), std::string::npos)
      << out;
  EXPECT_EQ(contents(victim), "precious\n");
  EXPECT_TRUE(fs::is_symlink(working)) << "the planted name is left as it was";
  EXPECT_EQ(bookkeeping(id), std::make_pair(true, 0)) << "the run was closed and released properly";
}

// The schedule's next names held by links of another user, and a JSON bomb among the
// summaries: the schedule writes beside the links, and status and the back-off read on.
TEST_F(HostileRun, TheScheduleWritesBesidePlantedLinksAndReadsPastAJsonBomb) {
  KERV_SKIP_UNLESS_ROOT();
  const int id = sharedLogFolder();
  const std::string prefix = "kerv-import-" + std::to_string(id) + "-";
  const DateTime now = DateTime::now();
  for (int s = -5; s < 240; ++s) {
    const std::string stamp = formatDateTime("yyyymmdd-hhnnss", now + s / 86400.0);
    ASSERT_TRUE(plantLink(prefix + stamp + ".json", victim));
    ASSERT_TRUE(plantLink(prefix + stamp + "-rejections.csv", victim));
  }
  const std::string bomb = logs + "/" + prefix + "20000101-000000.json";
  ASSERT_EQ(test::asOtherUser([&] {
              const int fd = ::open(bomb.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
              if (fd < 0) return 1;
              static char brackets[1 << 16];
              std::fill(std::begin(brackets), std::end(brackets), '[');
              for (int i = 0; i < 32; ++i)
                if (::write(fd, brackets, sizeof brackets) != static_cast<ssize_t>(sizeof brackets)) return 1;
              return ::close(fd);
            }),
            0);

  HostProcess status({"status", crm});
  EXPECT_EQ(status.wait(60s), 0) << status.output();
  EXPECT_NE(status.output().find("no record in the log folder"), std::string::npos) << status.output();

  HostProcess schedule({"schedule", crm, "--once", "--quiet", "--config", std::to_string(id)});
  EXPECT_EQ(schedule.wait(300s), 0) << schedule.output();
  EXPECT_EQ(contents(victim), "precious\n");
  std::vector<fs::path> written;
  for (const auto& e : fs::directory_iterator(logs))
    if (!e.is_symlink() && e.path().filename().string().starts_with(prefix) && e.path().extension() == ".json" &&
        e.path() != bomb)
      written.push_back(e.path());
  ASSERT_EQ(written.size(), 1u) << schedule.output();
  EXPECT_TRUE(written[0].filename().string().ends_with("-2.json")) << written[0] << ": beside the link of its second";
  struct stat st {};
  ASSERT_EQ(::lstat(written[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  HostProcess after({"status", crm});
  EXPECT_EQ(after.wait(60s), 0) << after.output();
  EXPECT_NE(after.output().find("completed"), std::string::npos) << after.output();
}

// Another user makes /tmp/kerv-windows-<uid> first: the run goes on in a private folder
// that kerv-import hands to its worker.
TEST_F(HostileRun, ASquattedMessageFolderDoesNotStopTheRun) {
  KERV_SKIP_UNLESS_ROOT();
  const int id = addConfiguration(logs);
  const std::string tmp = dir.file("tmp");
  ASSERT_EQ(::mkdir(tmp.c_str(), 01777), 0);
  ::chmod(tmp.c_str(), 01777);
  const std::string squatted = tmp + "/kerv-windows-" + std::to_string(::geteuid());
  ASSERT_EQ(test::asOtherUser([&] { return ::mkdir(squatted.c_str(), 0777); }), 0);
  Environment env;
  env.set("KERV_WINDOWS_DIR", std::nullopt);
  env.set("XDG_RUNTIME_DIR", std::nullopt);
  env.set("TMPDIR", tmp);

  HostProcess run({"run", crm, "--config", std::to_string(id), "--plain"});
  EXPECT_EQ(run.wait(300s), 0) << run.output();
  EXPECT_NE(run.output().find("The message folder " + squatted + " belongs to another user (uid 65534); using " + tmp +
                              "/kerv-windows-" + std::to_string(::geteuid()) + "."),
            std::string::npos)
      << run.output();
  EXPECT_TRUE(fs::is_empty(squatted));
}

// Messages from a process of the same user that is neither the run's kerv-import nor
// its worker: a TERMINATE for the worker, and a fake error and end of run for kerv-import.
TEST_F(HostileRun, MessagesFromAForeignProcessDoNotReachTheRunsWindows) {
  const int id = addConfiguration(logs);
  HostProcess run({"run", crm, "--config", std::to_string(id), "--plain", "--verbose"});
  const std::string started = run.waitForLine("Started ", 60s);
  ASSERT_FALSE(started.empty()) << run.output();
  const std::size_t window = started.find("window #");
  ASSERT_NE(window, std::string::npos) << started;
  const std::string workerId = started.substr(window + 8, started.find(')', window) - window - 8);
  std::error_code ec;
  const std::string caption = fs::canonical(kWorkerProgram, ec).string() + "#" + workerId;
  platform::Handle worker = 0, host = 0;
  for (int i = 0; i < 500 && !(worker && host); ++i) {
    worker = platform::findWindow(caption);
    host = platform::findWindow("kerv-import#" + std::to_string(run.pid()));
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(worker && host) << caption;

  EXPECT_FALSE(platform::postMessage(worker, shell::WM_TERMINATE, 0, 0));
  const platform::Atom fake = platform::globalAddAtom("Wyjątek(1): podrobiony");
  EXPECT_EQ(platform::sendMessage(host, engine::KOMUNIKAT_BLAD, fake, 22), 0);
  EXPECT_FALSE(platform::postMessage(host, engine::KOMUNIKAT_KONIEC, 1, 0));
  EXPECT_TRUE(platform::isWindow(worker) && platform::isWindow(host)) << "both were there to refuse them";
  platform::globalDeleteAtom(fake);

  EXPECT_EQ(run.wait(300s), 0) << run.output();
  EXPECT_EQ(run.output().find("podrobiony"), std::string::npos) << run.output();
  EXPECT_NE(run.output().find("\nRun completed ("), std::string::npos) << run.output();
  EXPECT_EQ(bookkeeping(id), std::make_pair(true, 0));
}

// The worker gets its standard descriptors, its lifeline and its record channel, nothing else: not the
// summary and rejection files kerv-import holds open, nor a descriptor kerv-import
// inherited without close-on-exec from whoever started it.
TEST_F(HostileRun, NoDescriptorLeaksIntoTheWorker) {
  const int id = addConfiguration(logs);
  const std::string report = dir.file("fds.txt");
  Environment env;
  env.set("KERV_FD_PROBE_OUT", report);
  const int inherited = ::open(victim.c_str(), O_RDONLY);  // no close-on-exec: kerv-import gets it
  ASSERT_GE(inherited, 0);
  HostProcess run({"run", crm, "--config", std::to_string(id), "--plain", "--worker", KERV_FD_PROBE, "--summary",
                   dir.file("run.json"), "--rejections", dir.file("rejected.csv")});
  ::close(inherited);
  EXPECT_EQ(run.wait(120s), 5) << run.output();
  EXPECT_NE(run.output().find("exited with code 3 before its window appeared"), std::string::npos) << run.output();

  std::map<int, std::string> fds;
  std::string windows;
  std::istringstream in(contents(report));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("KERV_WINDOWS_DIR="))
      windows = line.substr(17);
    else
      fds[std::stoi(line)] = line.substr(line.find(' ') + 1);
  }
  ASSERT_FALSE(fds.empty()) << "the probe ran: " << run.output();
  EXPECT_EQ(fds.size(), 5u) << ::testing::PrintToString(fds);
  EXPECT_EQ(fds[0], "/dev/null");
  EXPECT_TRUE(fds[1].starts_with("pipe:") && fds[2] == fds[1]) << fds[1] << " " << fds[2];
  for (const auto& [fd, target] : fds) {
    EXPECT_EQ(target.find(dir.path().string()), std::string::npos) << fd << " -> " << target;
    EXPECT_EQ(target.find(".fdb"), std::string::npos) << fd << " -> " << target;
  }
  EXPECT_EQ(windows, (dir.path() / "windows").string()) << "the message folder is handed over";
}

// A source invoice whose number starts a spreadsheet formula and whose payer's name
// carries terminal escape sequences, refused (its payer is nowhere to be found): the
// terminal gets no control character, the rejections CSV no live formula.
TEST_F(HostileRun, ControlCharactersAndFormulasFromSourceRecordsAreMadeInert) {
  const std::string source = dir.file("source.fdb");
  fs::copy_file(shared_->file("source.fdb"), source);
  {
    auto att = openDatabase(source, 3, {});
    db::Transaction tr(*att);
    db::Query q(*att, tr,
                "update GM_FS set ID_PLATNIKA = 999999999, NUMER = '=2+5' || ascii_char(27) || ']0;pwned' || "
                "ascii_char(7) || 'x', NAZWA_PELNA_PLATNIKA = 'A' || ascii_char(27) || '[2J' || ascii_char(27) || '[31mZLY' || "
                "ascii_char(13) || 'Kontrahent' where ID = (select max(ID) from GM_FS where NUMER starting with 'FV/')");
    q.execute();
    ASSERT_EQ(q.rowsAffected(), 1);
    tr.commit();
  }
  const int id = addConfiguration(logs, [&](KonfImportRow& row) { row.set("SERWER", source); });
  const std::string csv = dir.file("rejected.csv");
  HostProcess run({"run", crm, "--config", std::to_string(id), "--plain", "--verbose", "--rejections", csv,
                   "--summary", dir.file("run.json")});
  EXPECT_EQ(run.wait(300s), 0) << run.output();
  const std::string& out = run.output();
  const std::string rejected =
      "Brak kontrahenta: =2+5\xEF\xBF\xBD]0;pwned\xEF\xBF\xBDx (A\xEF\xBF\xBD[2J\xEF\xBF\xBD[31mZLY Kontrahent; -1; "
      "999999999 )";
  EXPECT_NE(out.find(rejected), std::string::npos) << out;
  for (char c : std::string("\x1b\x07\r"))
    EXPECT_EQ(out.find(c), std::string::npos) << "control character " << int(c) << " on the terminal";

  const std::string table = contents(csv);
  EXPECT_NE(table.find(",\"'=2+5"), std::string::npos) << table;
  EXPECT_EQ(table.find("\n\"="), std::string::npos);
  EXPECT_EQ(table.find(",\"="), std::string::npos) << "no field starts a formula";
  EXPECT_EQ(table.find('\x1b'), std::string::npos);
  const test::Json doc = readJson(dir.path() / "run.json");
  EXPECT_EQ(doc["outcome"].text, "completed");
}

}  // namespace
}  // namespace kerv::host
