// The worker as the host starts it: the CRM location split into the worker's
// three switches, and the caption its window will carry.
#include "host/run/worker_process.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kerv::host {
namespace {

TEST(WorkerSwitches, CrmDatabaseNamesSplitIntoHostFolderAndFile) {
  struct Case {
    std::string database, host, path, file;
  };
  // A bare file name is expected to resolve against this directory with "/" appended, and the "."
  // and ".." case shows crmLocation normalising local paths as well.
  const std::string cwd = std::filesystem::current_path().string();
  const Case cases[] = {
      {"/data/crm/velto.fdb", "", "/data/crm/", "velto.fdb"},
      {"velto.fdb", "", cwd + "/", "velto.fdb"},
      {"/data/./crm/../crm/velto.fdb", "", "/data/crm/", "velto.fdb"},
      {"srv:/data/velto.fdb", "srv:", "/data/", "velto.fdb"},
      {"srv/3051:/data/velto.fdb", "srv/3051:", "/data/", "velto.fdb"},
      {"srv:C:\\bazy\\velto.fdb", "srv:", "C:\\bazy\\", "velto.fdb"},
      {"srv:velto", "srv:", "", "velto"},
      {"inet://srv:3051/data/velto.fdb", "inet://srv:3051/", "data/", "velto.fdb"},
  };
  for (const auto& c : cases) {
    CrmLocation l = crmLocation(c.database);
    EXPECT_EQ(l.host, c.host) << c.database;
    EXPECT_EQ(l.path, c.path) << c.database;
    EXPECT_EQ(l.file, c.file) << c.database;
    // Only names with a colon carry a host part, and those are expected to split without
    // rewriting, so the three parts must join back to the input exactly; local names are rewritten
    // and are not checked this way.
    if (c.database.find(':') != std::string::npos) {
      EXPECT_EQ(l.host + l.path + l.file, c.database);
    }
  }
  // An empty host still yields its "-DBHOST=" switch; the order is a fixed first switch, then
  // host, folder, file, then the id.
  EXPECT_EQ(workerArguments({"", "/d/", "c.fdb"}, "x7"),
            (std::vector<std::string>{"-torvin", "-DBHOST=", "-DBPATH=/d/", "-DBFILE=c.fdb", "-ID=x7"}));
}

TEST(WorkerSwitches, TheCaptionUsesTheProgramsRealPath) {
  std::filesystem::path link = std::filesystem::temp_directory_path() / "kerv-caption-link";
  // create_symlink throws when the path already exists, so a link left by an earlier run is
  // removed first.
  std::filesystem::remove(link);
  std::filesystem::create_symlink("/bin/true", link);
  // The caption uses the link's resolved target, not the path given, followed by "#" and the id.
  EXPECT_EQ(workerCaption(link.string(), "7"), std::filesystem::canonical("/bin/true").string() + "#7");
  std::filesystem::remove(link);
}

}  // namespace
}  // namespace kerv::host
