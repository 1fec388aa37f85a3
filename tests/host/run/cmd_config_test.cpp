// kerv-import add-config and config list|show|set|remove against a real CRM and
// a generated source: warehouses checked against the source, options by name,
// the source password never shown, a name column only where the CRM has one,
// and a configuration being imported not removed by accident.
#include "db/query.h"
#include "db/transaction.h"
#include "host/cli/commands.h"
#include "host/databases/create_db.h"
#include "host/databases/generator.h"
#include "host/run/json_check.h"
#include "host/run/run_summary.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kerv::host {
namespace {

// code stays -1 until a command has run.
struct Answer {
  int code = -1;
  std::string out, err;
};

// Runs a command with the given arguments and returns its exit code with both output streams
// captured.
Answer call(const Command& command, std::vector<std::string> args) {
  std::ostringstream out, err;
  Answer a;
  a.code = command.run(args, out, err);
  a.out = out.str();
  a.err = err.str();
  return a;
}

// The source is generated once for the suite at scale 0.05 without a config database. Each test
// gets its own directory and a fresh CRM from SetUp.
class ConfigCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shared_ = new test::TempDir;
    createSourceDatabase(shared_->file("source.fdb"));
    auto source = openDatabase(shared_->file("source.fdb"), 3, {});
    GeneratorOptions g;
    g.scale = 0.05;
    generateSampleData(*source, nullptr, g);
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }
  void SetUp() override { createCrmDatabase(crm); }

  // Commits at once, so the commands' own attachments see the change.
  void execute(const std::string& sql) {
    auto att = openDatabase(crm, 1, {});
    db::Transaction tr(*att);
    db::Query q(*att, tr, sql);
    q.execute();
    tr.commit();
  }

  // Adds a configuration of the shared source with logs under dir. It returns the id parsed from
  // stdout, or 0 after recording a failure.
  int add(std::vector<std::string> more = {}) {
    std::vector<std::string> args{crm, "--source", shared_->file("source.fdb"), "--log-dir", dir.file("logs")};
    args.insert(args.end(), more.begin(), more.end());
    const Answer a = call(kAddConfigCommand, args);
    EXPECT_EQ(a.code, 0) << a.err;
    return a.code == 0 ? std::stoi(a.out) : 0;
  }

  inline static test::TempDir* shared_ = nullptr;
  test::TempDir dir;
  // dir is declared before crm, so dir.file is valid when crm is initialised.
  std::string crm = dir.file("crm.fdb");
};

TEST_F(ConfigCommand, WarehousesAreCheckedAgainstTheSourceAndTheValidOnesListed) {
  const Answer bad = call(kAddConfigCommand,
                          {crm, "--source", shared_->file("source.fdb"), "--warehouses", "M9,M1,m2", "--log-dir",
                           dir.file("logs")});
  // One bad warehouse refuses the whole list. The message names M9 and lists the source's active
  // warehouses, starting with M1.
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("warehouse M9 is not an active warehouse of " + shared_->file("source.fdb") +
                         "; its active warehouses are: M1 ("),
            std::string::npos)
      << bad.err;
  // M5 must not be offered, since the message marks it as archived.
  EXPECT_EQ(bad.err.find(" M5 ("), std::string::npos) << "an archived warehouse is not offered: " << bad.err;
  // The refused add wrote nothing, because the list doesn't mention the source.
  EXPECT_EQ(call(kConfigCommand, {"list", crm}).out.find("source.fdb"), std::string::npos) << "nothing was added";

  const int id = add({"--warehouses", "M1,m2"});  // letter case as the worker ignores it
  // set checks warehouses just as add-config does.
  const Answer set = call(kConfigCommand, {"set", crm, "--config", std::to_string(id), "--warehouses", "M1,X7"});
  EXPECT_EQ(set.code, 1);
  EXPECT_NE(set.err.find("warehouse X7 is not an active warehouse"), std::string::npos) << set.err;

  // A source that cannot be read leaves the warehouses unchecked, and says so.
  const Answer unread = call(kAddConfigCommand, {crm, "--source", dir.file("missing.fdb"), "--warehouses", "M1",
                                                 "--log-dir", dir.file("logs")});
  // The add still succeeds with exit code 0 but warns that the warehouses were not checked.
  EXPECT_EQ(unread.code, 0) << unread.err;
  EXPECT_NE(unread.err.find("warning: the warehouses M1 are not checked"), std::string::npos) << unread.err;
}

TEST_F(ConfigCommand, ShowSetAndListSpeakOfOptionsByNameAndNeverShowThePassword) {
  const std::string secret = dir.file("source.password"), other = dir.file("other.password");
  std::ofstream(secret) << "s3cret\n";
  std::ofstream(other) << "other\n";
  // Import options are given by name, separated by commas.
  const int id = add({"--source-password-file", secret, "--import-options", "ImportTowarow,ImportStanow"});
  const std::string config = std::to_string(id);

  Answer show = call(kConfigCommand, {"show", crm, "--config", config});
  ASSERT_EQ(show.code, 0) << show.err;
  // The header gives the source's file name and "all warehouses" when no warehouse is set.
  EXPECT_NE(show.out.find("Configuration " + config + ": source.fdb all warehouses\n"), std::string::npos)
      << show.out;
  EXPECT_NE(show.out.find("    on   ImportTowarow"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("    off  ImportKontrahentow"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("(set, not shown)"), std::string::npos);
  EXPECT_EQ(show.out.find("s3cret"), std::string::npos) << "the source password is never shown";

  // Option names match regardless of letter case: "importkontrahentow" enables ImportKontrahentow.
  const Answer set = call(kConfigCommand, {"set", crm, "--config", config, "--enable", "importkontrahentow",
                                           "--disable", "ImportStanow", "--warehouses", "M1",
                                           "--source-password-file", other});
  ASSERT_EQ(set.code, 0) << set.err;
  EXPECT_NE(set.out.find("(on: ImportKontrahentow; off: ImportStanow)"), std::string::npos) << set.out;
  EXPECT_NE(set.out.find("MAGAZYNDEF: (empty) -> M1"), std::string::npos) << set.out;
  EXPECT_EQ(set.out.find("other"), std::string::npos) << set.out;

  const Answer unknown = call(kConfigCommand, {"set", crm, "--config", config, "--enable", "ImportWszystkiego"});
  // An unknown option name and a set that changes nothing both exit with usage code 2.
  EXPECT_EQ(unknown.code, 2);
  EXPECT_NE(unknown.err.find("no option is called 'ImportWszystkiego'"), std::string::npos) << unknown.err;
  EXPECT_EQ(call(kConfigCommand, {"set", crm, "--config", config}).code, 2) << "nothing to change";

  const Answer list = call(kConfigCommand, {"list", crm, "--json"});
  ASSERT_EQ(list.code, 0) << list.err;
  const test::Json doc = test::parseJson(list.out);
  // The fresh CRM holds only the configuration added above.
  ASSERT_EQ(doc.items.size(), 1u);
  // The name is the source's file name followed by the warehouses just set.
  EXPECT_EQ(doc.items[0]["name"].text, "source.fdb M1");
  EXPECT_EQ(doc.items[0]["columns"]["HASLO"].text, "(set)");
  std::vector<std::string> on;
  for (const auto& o : doc.items[0]["options"]["OPCJEIMPORTU"].items) on.push_back(o.text);
  // The options left on after set are ImportTowarow from the add and ImportKontrahentow enabled
  // later, with ImportStanow off.
  EXPECT_EQ(on, (std::vector<std::string>{"ImportTowarow", "ImportKontrahentow"}));

  const Answer missing = call(kConfigCommand, {"show", crm, "--config", "99"});
  EXPECT_EQ(missing.code, 1);
  // The error for a missing configuration lists the ids that exist.
  EXPECT_NE(missing.err.find("there is no configuration 99 in " + crm + "; its configurations are " + config),
            std::string::npos)
      << missing.err;
}

TEST_F(ConfigCommand, ANameColumnIsUsedOnlyWhereTheCrmHasOne) {
  const int id = add();
  const std::string config = std::to_string(id);
  const Answer refused = call(kConfigCommand, {"set", crm, "--config", config, "--name", "Oddział 2"});
  EXPECT_EQ(refused.code, 1);
  // Without an OPIS or NAZWA column, --name is refused.
  EXPECT_NE(refused.err.find("has no column for a name (OPIS or NAZWA)"), std::string::npos) << refused.err;

  // Adding OPIS to KONFIMPORT is enough for --name to be stored and then shown by list and status.
  execute("alter table KONFIMPORT add OPIS varchar(80)");
  ASSERT_EQ(call(kConfigCommand, {"set", crm, "--config", config, "--name", "Oddział 2"}).code, 0);
  const Answer list = call(kConfigCommand, {"list", crm});
  EXPECT_NE(list.out.find("Oddział 2"), std::string::npos) << list.out;
  const Answer status = call(kStatusCommand, {crm});
  EXPECT_NE(status.out.find("Oddział 2"), std::string::npos) << status.out;
  // For a named configuration, status gives the source on an indented line below the name.
  EXPECT_NE(status.out.find("    source: " + shared_->file("source.fdb")), std::string::npos)
      << "a named configuration says its source below: " << status.out;
}

TEST_F(ConfigCommand, AConfigurationBeingImportedIsRemovedOnlyWithForce) {
  const int id = add();
  const std::string config = std::to_string(id);
  // Inserts the lock row that remove reads as this configuration being held by session 999.
  execute("insert into BLOKADY (TYPOBIEKTU, IDOBIEKTU, IDSESJI) values (100, " + config + ", 999)");
  const Answer busy = call(kConfigCommand, {"remove", crm, "--config", config});
  EXPECT_EQ(busy.code, 1);
  EXPECT_NE(busy.err.find("another import of configuration " + config + " is running: it is locked by session 999"),
            std::string::npos)
      << busy.err;
  // --force removes the configuration despite the lock, after which show no longer finds it.
  const Answer removed = call(kConfigCommand, {"remove", crm, "--config", config, "--force"});
  ASSERT_EQ(removed.code, 0) << removed.err;
  EXPECT_NE(removed.out.find("Removed configuration " + config), std::string::npos) << removed.out;
  EXPECT_EQ(call(kConfigCommand, {"show", crm, "--config", config}).code, 1);
  // An unknown subcommand exits with usage code 2.
  EXPECT_EQ(call(kConfigCommand, {"frobnicate", crm}).code, 2);
}

}  // namespace
}  // namespace kerv::host

namespace kerv::host {
namespace {

TEST_F(ConfigCommand, ADataVersionOfAnotherSourceIsRefusedUnlessTheSourcesAreOne) {
  const std::string first = std::to_string(add());  // the first configuration: data version 1
  // Like add, but for any source and without checking the exit code, so refusals can be inspected.
  const auto addFrom = [&](const std::string& source, std::vector<std::string> more = {}) {
    std::vector<std::string> args{crm, "--source", source, "--log-dir", dir.file("logs")};
    args.insert(args.end(), more.begin(), more.end());
    return call(kAddConfigCommand, args);
  };
  // Without --data-version: another source gets one of its own, the same source shares its.
  const Answer other = addFrom(dir.file("erp2.fdb"));
  ASSERT_EQ(other.code, 0) << other.err;
  EXPECT_NE(other.err.find("note: data version 2: the others are those of other sources"), std::string::npos)
      << other.err;
  // Adding the shared source again reuses version 1 of the first configuration.
  const Answer same = addFrom(shared_->file("source.fdb"));
  ASSERT_EQ(same.code, 0) << same.err;
  EXPECT_NE(same.err.find("note: data version 1, that of configuration " + first + " of the same source"),
            std::string::npos)
      << same.err;
  const std::string second = std::to_string(std::stoi(other.out)), third = std::to_string(std::stoi(same.out));

  // Given outright: refused, naming the configuration, its source and a free data version.
  const Answer refused = addFrom(dir.file("erp3.fdb"), {"--data-version", "1"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("data version 1 (WERSJAZRODLA) is that of configuration " + first + " (source.fdb "),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("whose source is " + shared_->file("source.fdb") + ", not " + dir.file("erp3.fdb")),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("(--data-version 3 is free)"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--same-source-as " + first + "."), std::string::npos) << refused.err;
  EXPECT_EQ(call(kConfigCommand, {"list", crm}).out.find("erp3.fdb"), std::string::npos) << "nothing was added";

  // One file under two paths is one source.
  std::filesystem::create_symlink(shared_->file("source.fdb"), dir.file("link.fdb"));
  const Answer link = addFrom(dir.file("link.fdb"), {"--data-version", "1"});
  ASSERT_EQ(link.code, 0) << link.err;
  const std::string fourth = std::to_string(std::stoi(link.out));

  // config set: the same refusal, and its override.
  const Answer moved = call(kConfigCommand, {"set", crm, "--config", second, "--data-version", "1"});
  EXPECT_EQ(moved.code, 1);
  EXPECT_NE(moved.err.find("is that of configuration " + first), std::string::npos) << moved.err;
  const Answer told = call(kConfigCommand, {"set", crm, "--config", second, "--data-version", "1", "--same-source-as",
                                            first, "--same-source-as", third, "--same-source-as", fourth});
  EXPECT_EQ(told.code, 0) << told.err;
  EXPECT_NE(told.out.find("WERSJAZRODLA: 2 -> 1"), std::string::npos) << told.out;
  // A non-numeric --same-source-as is a usage error and exits with code 2.
  EXPECT_EQ(call(kConfigCommand, {"set", crm, "--config", second, "--same-source-as", "x"}).code, 2);

  // status flags what is there now: the second configuration shares data version 1 across sources.
  const Answer table = call(kStatusCommand, {crm});
  EXPECT_NE(table.out.find("WARNING: data version 1 is also that of"), std::string::npos) << table.out;
  const Answer json = call(kStatusCommand, {crm, "--json"});
  // Each configuration lists those sharing its data version from another source. The three of
  // source.fdb list only second, and second lists all three.
  EXPECT_NE(json.out.find("\"dataVersion\": 1, \"sharesDataVersionWith\": [" + second + "]"), std::string::npos)
      << json.out;
  // The link is counted with source.fdb, so fourth appears alongside first and third.
  EXPECT_NE(json.out.find("\"dataVersion\": 1, \"sharesDataVersionWith\": [" + first + ", " + third + ", " + fourth + "]"), std::string::npos)
      << json.out;
}

}  // namespace
}  // namespace kerv::host
