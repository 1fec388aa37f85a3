#include "platform/version.h"

#include <gtest/gtest.h>

namespace kerv {
namespace {

TEST(Version, ProgramVersionComesFromTheBuild) {
  const ProgramVersion& v = programVersion();
  EXPECT_EQ(v.text, std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                        std::to_string(v.release) + "." + std::to_string(v.build));
  EXPECT_GT(v.major + v.minor + v.release + v.build, 0);
  EXPECT_EQ(&programVersion(), &v);
}

TEST(Version, ParseSplitsFourNumbers) {
  const struct {
    const char* text;
    int major, minor, release, build;
    const char* normal;
  } cases[] = {
      {"1.0.0.1", 1, 0, 0, 1, "1.0.0.1"},
      {"2.13.7.1024", 2, 13, 7, 1024, "2.13.7.1024"},
      {"3.1", 3, 1, 0, 0, "3.1.0.0"},
      {"4.x.5.6", 4, 0, 5, 6, "4.0.5.6"},
      {"", 0, 0, 0, 0, "0.0.0.0"},
  };
  for (const auto& c : cases) {
    const ProgramVersion v = parseVersion(c.text);
    EXPECT_EQ(v.major, c.major) << c.text;
    EXPECT_EQ(v.minor, c.minor) << c.text;
    EXPECT_EQ(v.release, c.release) << c.text;
    EXPECT_EQ(v.build, c.build) << c.text;
    EXPECT_EQ(v.text, c.normal) << c.text;
  }
}

}  // namespace
}  // namespace kerv
