#include "shell/main_window.h"

#include "platform/process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace kerv::shell {
namespace {

namespace fs = std::filesystem;

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    old = fs::current_path();
    fs::create_directories(dir.path() / "cwd");
    fs::current_path(dir.path() / "cwd");
    setenv("KERV_WINDOWS_DIR", (dir.path() / "windows").c_str(), 1);
  }
  void TearDown() override { fs::current_path(old); }
  void touch(const std::string& name) { std::ofstream(fs::current_path() / name) << "x"; }
  std::unique_ptr<TIWKervSQLMain> make(std::vector<std::string> args) {
    return std::make_unique<TIWKervSQLMain>(loop, CommandLine(std::move(args)),
                                            [](platform::MessageId, platform::WParam, platform::LParam) { return 0; });
  }
  test::TempDir dir;
  fs::path old;
  platform::MessageLoop loop;
};

TEST_F(MainWindow, CaptionAndCrmLocationComeFromTheSwitches) {
  auto w = make({"-torvin", "-DBHOST=srv:", "-DBPATH=/data/", "-DBFILE=crm.fdb", "-ID=Mix17"});
  EXPECT_EQ(w->window().caption(), platform::programPath() + "#Mix17");
  EXPECT_EQ(w->crmLocation().nazwaBazy(), "srv:/data/crm.fdb");
  auto noId = make({"-torvin", "x"});
  EXPECT_EQ(noId->window().caption(), platform::programPath() + "#");
}

TEST_F(MainWindow, DebugModeFollowsTheMarkerInTheCurrentFolderOnly) {
  auto off = make({"-torvin", "-SHOW=1"});
  EXPECT_FALSE(off->debugMode());
  EXPECT_FALSE(off->visible());
  off->memo("INI");
  EXPECT_TRUE(off->memoLines().empty()) << "outside debug mode the memo stays empty";

  touch("debug.txt");
  auto hidden = make({"-torvin", "-SHOW=1x"});
  EXPECT_TRUE(hidden->debugMode());
  EXPECT_FALSE(hidden->visible()) << "only the exact value 1 shows the window";
  hidden->memo("INI");
  EXPECT_EQ(hidden->memoLines(), std::vector<std::string>{"INI"});
  auto shown = make({"-torvin", "-show=1"});
  EXPECT_TRUE(shown->visible());
}

}  // namespace
}  // namespace kerv::shell
