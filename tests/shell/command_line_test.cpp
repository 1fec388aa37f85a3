#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace kerv::shell {
namespace {

TEST(CommandLine, SwitchTest) {
  struct Case {
    std::vector<std::string> args;
    bool torvin;
  };
  const Case cases[] = {
      {{"-torvin", "x"}, true},
      {{"x", "-TORVIN"}, true},
      {{"-Torvin=anything", "x"}, true},
      {{"--torvin", "x"}, false},
      {{"-torvinx", "x"}, false},
      {{"torvin", "x"}, false},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandLine(c.args).has("torvin"), c.torvin) << ::testing::PrintToString(c.args);
}

TEST(CommandLine, SwitchValues) {
  CommandLine cl({"-torvin", "-show=1", "-ID=MixedCase17", "-DBPATH=/first/", "-dbpath=/second/", "-SHOW2=x",
                  "-DBFILE", "-DBHOST=srv:a=b"});
  EXPECT_EQ(cl.value("SHOW"), "1") << "names match without regard to case";
  EXPECT_EQ(cl.value("ID"), "MixedCase17") << "values keep their case";
  EXPECT_EQ(cl.value("DBPATH"), "/first/") << "the first one wins";
  EXPECT_EQ(cl.value("DBFILE"), "") << "a switch without = has an empty value";
  EXPECT_EQ(cl.value("DBHOST"), "srv:a=b") << "everything after the first =";
  EXPECT_EQ(cl.value("NOPE"), "");
  EXPECT_NE(CommandLine({"-SHOW=1x"}).value("SHOW"), "1");
}

}  // namespace
}  // namespace kerv::shell
