// Passwords never on a command line, where every local user reads them (ps,
// /proc/PID/cmdline): the options that took one are refused without repeating
// it, and the password comes from a file, standard input or the environment.
#include "db/query.h"
#include "db/transaction.h"
#include "host/cli/commands.h"
#include "host/cli/passwords.h"
#include "host/databases/create_db.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kerv::host {
namespace {

namespace fs = std::filesystem;

// A password distinctive enough that searching a command's output for it shows whether it was
// repeated anywhere.
constexpr const char* kSecret = "Tajne-Haslo-7x";

// Runs a command with both streams captured and returns its exit code; err gets the error text
// followed by the standard output, so one search for the password covers both streams.
int runCommand(const Command& c, const std::vector<std::string>& args, std::string& err) {
  std::ostringstream out, e;
  const int rc = c.run(args, out, e);
  err = e.str() + out.str();
  return rc;
}

/// Standard input from a pipe holding `text` while the object lives.
class StandardInput {
 public:
  // The whole text is written and the write end closed before anything reads, so a reader sees the
  // text and then end of file. A text larger than the pipe's buffer would block here.
  explicit StandardInput(const std::string& text) {
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    EXPECT_EQ(::write(p[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(p[1]);
    // A duplicate of the real standard input is kept so the destructor can put it back. After
    // dup2, closing p[0] leaves descriptor 0 as the pipe's only read end.
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(p[0], STDIN_FILENO);
    ::close(p[0]);
  }
  // Puts the saved standard input back and closes the duplicate, so later tests read from the real
  // one.
  ~StandardInput() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

// Each case passes the password in one way the commands refuse. The message has to say why (a
// command line is readable by every local user) and name the option to use instead, without
// containing the password. For the run command, both the separate-word and the "=" forms are
// checked.
TEST(Passwords, AreRefusedOnTheCommandLineOfEveryCommandWithoutBeingRepeated) {
  struct Case {
    const Command* command;
    std::vector<std::string> args;
    const char* hint;
  };
  const Case cases[] = {
      {&kRunCommand, {"crm.fdb", "--config", "1", "--password", kSecret}, "--password-file FILE"},
      {&kRunCommand, {"crm.fdb", "--config", "1", std::string("--password=") + kSecret}, "--password-file FILE"},
      {&kScheduleCommand, {"crm.fdb", "--once", "--password", kSecret}, "KERV_DB_PASSWORD"},
      {&kStatusCommand, {"crm.fdb", "--password", kSecret}, "--password-file FILE"},
      {&kUnlockCommand, {"crm.fdb", "--config", "1", "--password", kSecret}, "--password-file FILE"},
      {&kCreateCrmCommand, {"host:/crm.fdb", "--user", "SYSDBA", "--password", kSecret}, "--password-file FILE"},
      {&kCreateSourceCommand, {"host:/erp.fdb", "--password", kSecret}, "--password-file FILE"},
      {&kGenerateCommand, {"host:/erp.fdb", "--scale", "1", "--password", kSecret}, "--password-file FILE"},
      {&kAddConfigCommand, {"crm.fdb", "--source", "erp.fdb", "--password", kSecret}, "--password-file FILE"},
      {&kAddConfigCommand, {"crm.fdb", "--source", "erp.fdb", "--source-password", kSecret},
       "--source-password-file FILE"},
      {&kAddConfigCommand, {"crm.fdb", "--source", "erp.fdb", "--set", std::string("haslo=") + kSecret},
       "--source-password-file FILE"},
      {&kConfigCommand, {"set", "crm.fdb", "--config", "1", "--source-password", kSecret},
       "--source-password-file FILE"},
      {&kConfigCommand, {"list", "crm.fdb", "--password", kSecret}, "--password-file FILE"},
  };
  for (const Case& c : cases) {
    // Each case is named by its command and its last argument, which is where the password sits in
    // every case.
    SCOPED_TRACE(std::string(c.command->name) + " " + c.args.back());
    std::string err;
    EXPECT_EQ(runCommand(*c.command, c.args, err), kExitUsage);
    EXPECT_EQ(err.find(kSecret), std::string::npos) << err;
    EXPECT_NE(err.find("every local user can read a command line"), std::string::npos) << err;
    EXPECT_NE(err.find(c.hint), std::string::npos) << err;
  }
}

// login puts "crm.fdb" first and knows only the three options user, password and password-file.
// With no option given, user and password come from the environment. A file gives only its first
// line, with the "\r\n" removed.
TEST(Passwords, ComeFromAFileStandardInputOrTheEnvironment) {
  test::TempDir dir;
  const std::string file = dir.file("crm.password");
  std::ofstream(file) << kSecret << "\r\nnot this line\n";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  ::setenv("KERV_DB_USER", "IMPORT", 1);
  ::setenv("KERV_DB_PASSWORD", "from-the-environment", 1);
  const auto login = [](std::vector<std::string> words) {
    words.insert(words.begin(), "crm.fdb");
    return loginOption(Args(words, {{"user"}, {"password"}, {"password-file"}}));
  };
  EXPECT_EQ(login({}).password, "from-the-environment");
  EXPECT_EQ(login({}).user, "IMPORT");
  EXPECT_EQ(login({"--password-file", file}).password, kSecret) << "the first line, without its line break";
  EXPECT_EQ(login({"--user", "SYSDBA", "--password-file", file}).user, "SYSDBA");
  {
    StandardInput in(std::string(kSecret) + "\n");
    EXPECT_EQ(login({"--password-file", "-"}).password, kSecret);
  }
  // A symbolic link to the file is followed. A missing file and a folder both end in UsageError.
  fs::create_symlink(file, dir.file("link"));  // a secret mounted as a link (a container's, say) is read
  EXPECT_EQ(login({"--password-file", dir.file("link")}).password, kSecret);
  EXPECT_THROW(login({"--password-file", dir.file("missing")}), UsageError);
  EXPECT_THROW(login({"--password-file", dir.path().string()}), UsageError);
  ::unsetenv("KERV_DB_USER");
  ::unsetenv("KERV_DB_PASSWORD");
}

TEST(Passwords, AddConfigTakesTheSourcePasswordFromAFileOrStandardInput) {
  test::TempDir dir;
  const std::string crm = dir.file("crm.fdb");
  createCrmDatabase(crm);
  const std::string file = dir.file("source.password");
  std::ofstream(file) << kSecret << "\n";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  // Reads the stored source password of configuration id, or "<no row>" when there is none. The
  // test relies on a new database numbering the configurations 1, 2 and 3 in the order they are
  // added.
  const auto haslo = [&](int id) {
    auto att = openDatabase(crm, 1, {});
    db::Transaction tr(*att);
    db::Query q(*att, tr, "select HASLO from KONFIMPORT where IDKONFIMPORT = " + std::to_string(id));
    q.open();
    return q.eof() ? std::string("<no row>") : q.fieldAt(0).asText();
  };
  std::string err;
  ASSERT_EQ(runCommand(kAddConfigCommand, {crm, "--source", "erp.fdb", "--source-password-file", file}, err), kExitOk)
      << err;
  EXPECT_EQ(err.find(kSecret), std::string::npos);
  EXPECT_EQ(haslo(1), kSecret);
  {
    StandardInput in("z-wejscia\n");
    ASSERT_EQ(runCommand(kAddConfigCommand, {crm, "--source", "erp.fdb", "--source-password-file", "-"}, err), kExitOk)
        << err;
  }
  EXPECT_EQ(haslo(2), "z-wejscia");
  // Standard input can be read only once, so naming "-" for both passwords is a usage error.
  // haslo(3) then shows that nothing was stored for the refused call.
  EXPECT_EQ(runCommand(kAddConfigCommand,
                       {crm, "--source", "erp.fdb", "--source-password-file", "-", "--password-file", "-"}, err),
            kExitUsage);
  EXPECT_NE(err.find("only one password can come from standard input"), std::string::npos) << err;
  EXPECT_EQ(haslo(3), "<no row>");
}

}  // namespace
}  // namespace kerv::host
