// No password in anything a run writes: whole imports against the test run's
// Firebird server (CRM and source as HOST/PORT:path), with the host's login given as
// options, through the environment, and wrong; then every file of the run (run
// logs, trace, summary, rejections) and the host's terminal output (which carries
// the worker's messages and its own output) are searched for each password in use.
#include "db/query.h"
#include "db/transaction.h"
#include "host/databases/create_db.h"
#include "host/databases/generator.h"
#include "host/databases/konfimport.h"
#include "host/run/import_fixture.h"

#include <random>

namespace kerv::host {
namespace {

using namespace test_run;

/// Every place where one of `secrets` occurs in `text`, named by `where`.
std::vector<std::string> findings(const std::string& text, const std::vector<std::string>& secrets,
                                  const std::string& where) {
  std::vector<std::string> out;
  for (const std::string& s : secrets)
    if (!s.empty() && text.find(s) != std::string::npos) out.push_back(where + " holds \"" + s + "\"");
  return out;
}

/// A password of 20 letters and digits, made for this test.
std::string randomPassword() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
  std::string p;
  for (int i = 0; i < 20; ++i) p += kChars[pick(rd)];
  return p;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Secrets : public ::testing::Test {
 protected:
  // A failure here fails the test (a failed SetUpTestSuite alone would only skip it).
  static void SetUpTestSuite() {
    server_ = test::loopbackServer();
    if (!server_.available) return;
    try {
      prepareDatabases();
    } catch (const std::exception& e) {
      setupError_ = e.what();
    }
  }
  static void prepareDatabases() {
    const std::string tag = std::to_string(::getpid());
    hostUser_ = "KERV_HOST_" + tag;
    hostPassword_ = randomPassword();
    crm_ = server_.database("secrets-crm-" + tag + ".fdb");
    source_ = server_.database("secrets-source-" + tag + ".fdb");
    const DbLogin sysdba{"SYSDBA", server_.sysdbaPassword};
    createCrmDatabase(crm_, sysdba);
    createSourceDatabase(source_, sysdba);
    {
      auto source = openDatabase(source_, 3, sysdba);
      GeneratorOptions g;
      g.scale = 1;
      generateSampleData(*source, nullptr, g);
    }
    // The worker logs in as PLANER, reads the owner's password from PARAMETRY, and works as the owner.
    auto crm = openDatabase(crm_, 1, sysdba);
    for (const std::string& sql :
         {"insert into PARAMETRY (ID, NAME, IDREPKOPIE, WARTSTRING) select 100, 'C_KNF_SYSDBA_PASSWORD', "
          "gen_id(BAZA_NR, 0), '" + server_.sysdbaPassword + "' from rdb$database",
          std::string("grant select on PARAMETRY to PLANER"),
          std::string("grant usage on generator BAZA_NR to PLANER"),
          // The login given as options on kerv-import's command line is a user of this test's
          // own with a password made here, never one of the server's.
          "create user " + hostUser_ + " password '" + hostPassword_ + "' using plugin Srp"}) {
      db::Transaction tr(*crm);
      db::Query q(*crm, tr, sql);
      q.execute();
      tr.commit();
    }
    // It may do anything in this CRM.
    std::vector<std::string> grants;
    {
      db::Transaction tr(*crm);
      db::Query q(*crm, tr,
                  "select 'grant all on ' || trim(rdb$relation_name) from rdb$relations "
                  "where coalesce(rdb$system_flag, 0) = 0 union all "
                  "select 'grant execute on procedure ' || trim(rdb$procedure_name) from rdb$procedures "
                  "where coalesce(rdb$system_flag, 0) = 0 union all "
                  "select 'grant usage on generator ' || trim(rdb$generator_name) from rdb$generators "
                  "where coalesce(rdb$system_flag, 0) = 0");
      for (q.open(); !q.eof(); q.next()) grants.push_back(q.fieldAt(0).asText() + " to " + hostUser_);
    }
    db::Transaction tr(*crm);
    for (const std::string& grant : grants) {
      db::Query q(*crm, tr, grant);
      q.execute();
    }
    tr.commit();
  }
  static void TearDownTestSuite() {
    if (!server_.available) return;
    try {
      auto crm = openDatabase(crm_, 1, {"SYSDBA", server_.sysdbaPassword});
      db::Transaction tr(*crm);
      db::Query q(*crm, tr, "drop user " + hostUser_ + " using plugin Srp");
      q.execute();
      tr.commit();
    } catch (const std::exception&) {
    }
    for (const std::string& name : {crm_, source_}) {
      try {
        auto att = openDatabase(name, 1, {"SYSDBA", server_.sysdbaPassword});
        att->drop();
      } catch (const std::exception&) {
      }
    }
  }

  void SetUp() override {
    if (!server_.available) GTEST_SKIP() << server_.whyNot;
    ASSERT_EQ(setupError_, "") << "making the test's databases on the server failed";
    ::setenv("KERV_WINDOWS_DIR", (dir.path() / "windows").c_str(), 1);
    fs::create_directories(logDir);
    std::ofstream(logDir / "debug_import.txt") << "";  // the worker's import trace, scanned as well
    KonfImportSettings k;
    k.sourceDatabase = source_;
    k.logDir = logDir.string();
    KonfImportRow row = defaultRow(k);
    row.set("OPCJEIMPORTU", std::to_string(availableImportOptions(kDefaultImportOptions)));
    row.set("OPCJE", "1");  // the detailed log: a dated run log of every run, with every record's line
    row.set("LOGIN", "SYSDBA");
    row.set("HASLO", server_.sysdbaPassword);
    auto crm = openDatabase(crm_, 1, {"SYSDBA", server_.sysdbaPassword});
    configId = insertKonfImport(*crm, row);
  }
  void TearDown() override {
    for (const char* name : {"KERV_DB_USER", "KERV_DB_PASSWORD", "KERV_OWNER_LOOKUP_PASSWORD"}) ::unsetenv(name);
  }

  /// Runs kerv-import with `extra` options; its exit code, its terminal output in `output`.
  int run(const std::string& name, const std::vector<std::string>& extra, std::string& output) {
    std::vector<std::string> args{"run", crm_, "--config", std::to_string(configId), "--plain",
                                  "--summary", dir.file(name + ".json"), "--rejections", dir.file(name + ".csv"),
                                  "--worker", kWorkerProgram};
    args.insert(args.end(), extra.begin(), extra.end());
    HostProcess host(args);
    int code = host.wait(600s);
    output = host.output();
    return code;
  }

  /// Every finding in the test's folder (logs, trace, summaries, rejections) and in `outputs`.
  std::vector<std::string> scan(const std::vector<std::pair<std::string, std::string>>& outputs) {
    std::vector<std::string> all;
    const std::vector<std::string> secrets = passwords();
    for (const auto& [name, text] : outputs)
      for (auto& f : findings(text, secrets, name + "'s terminal output")) all.push_back(f);
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      if (!e.is_regular_file()) continue;
      scanned.push_back(fs::relative(e.path(), dir.path()).string());
      for (auto& f : findings(contents(e.path()), secrets, e.path().string())) all.push_back(f);
    }
    return all;
  }

  /// Every password in use: the server's, the host login's, and the wrong ones.
  std::vector<std::string> passwords() const {
    return {server_.sysdbaPassword, server_.planerPassword, hostPassword_, kWrong, kWrongSource};
  }

  inline static test::ServerLogin server_;
  inline static std::string crm_, source_;
  inline static std::string hostUser_, hostPassword_;
  inline static std::string setupError_;
  static constexpr const char* kWrong = "Zle-Haslo-4q7";
  static constexpr const char* kWrongSource = "Zle-Zrodlo-8w2";
  test::TempDir dir;
  test::TempDir keys;  ///< the password files, outside the folder that is searched
  fs::path logDir = dir.path() / "logs";
  int configId = 0;
  std::vector<std::string> scanned;  ///< the files searched, relative to the test's folder
};

TEST_F(Secrets, NoPasswordInAnythingARunWrites) {
  // The worker's own login to the CRM comes from its environment.
  ::setenv("KERV_OWNER_LOOKUP_PASSWORD", server_.planerPassword.c_str(), 1);
  std::string byOption, byEnvironment, wrong, workerWrong, sourceWrong;
  const std::string passwordFile = keys.file("host.password"), wrongFile = keys.file("wrong.password");
  std::ofstream(passwordFile) << hostPassword_ << "\n";
  std::ofstream(wrongFile) << kWrong << "\n";
  EXPECT_EQ(run("option", {"--user", hostUser_, "--password-file", passwordFile}, byOption), 0) << byOption;
  EXPECT_EQ(byOption.find("cannot be checked before the run"), std::string::npos) << "the host's login worked: "
                                                                                  << byOption;

  ::setenv("KERV_DB_USER", "SYSDBA", 1);
  ::setenv("KERV_DB_PASSWORD", server_.sysdbaPassword.c_str(), 1);
  EXPECT_EQ(run("environment", {}, byEnvironment), 0) << byEnvironment;
  EXPECT_NE(byEnvironment.find("\nRun completed ("), std::string::npos) << byEnvironment;

  // A wrong password for the host: the run goes ahead, unrecorded, and says why without the password.
  EXPECT_EQ(run("wrong", {"--password-file", wrongFile}, wrong), 0) << wrong;
  EXPECT_NE(wrong.find("the CRM cannot be checked before the run (the server refused the login"), std::string::npos)
      << wrong;

  // A wrong password for the worker: it cannot log in to the CRM, and the run cannot start.
  ::setenv("KERV_OWNER_LOOKUP_PASSWORD", kWrong, 1);
  EXPECT_EQ(run("worker-wrong", {}, workerWrong), 5) << workerWrong;

  // A wrong source password in the configuration (HASLO): START cannot connect to the source.
  ::setenv("KERV_OWNER_LOOKUP_PASSWORD", server_.planerPassword.c_str(), 1);
  {
    auto crm = openDatabase(crm_, 1, {"SYSDBA", server_.sysdbaPassword});
    db::Transaction tr(*crm);
    db::Query q(*crm, tr, "update KONFIMPORT set HASLO = :P where IDKONFIMPORT = :I");
    q.param("P").setText(kWrongSource);
    q.param("I").setInt(configId);
    q.execute();
    tr.commit();
  }
  EXPECT_EQ(run("source-wrong", {}, sourceWrong), 5) << sourceWrong;

  const auto found = scan({{"run --password-file", byOption},
                           {"run with KERV_DB_PASSWORD", byEnvironment},
                           {"run --password-file (wrong)", wrong},
                           {"run with a wrong worker password", workerWrong},
                           {"run with a wrong source password", sourceWrong}});
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
  auto scannedFile = [&](const std::string& name) {
    return std::find(scanned.begin(), scanned.end(), name) != scanned.end();
  };
  EXPECT_TRUE(scannedFile("logs/debug_import.log")) << "the trace was written and searched";
  for (const char* summary : {"option.json", "environment.json", "wrong.json", "worker-wrong.json", "source-wrong.json"})
    EXPECT_TRUE(scannedFile(summary)) << summary;
  EXPECT_GE(std::count_if(scanned.begin(), scanned.end(),
                          [](const std::string& f) { return f.rfind("logs/", 0) == 0 && f.find("debug") == std::string::npos; }),
            1)
      << "the dated run log was searched (runs within one minute share its name)";
  std::cout << "searched " << scanned.size() << " files and 5 terminal outputs for " << passwords().size()
            << " passwords: " << found.size()
            << " found\n";
}

}  // namespace
}  // namespace kerv::host
