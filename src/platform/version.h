#pragma once
// The program's four-part version, as set by the build.

#include <string>

namespace kerv {

struct ProgramVersion {
  int major = 0;
  int minor = 0;
  int release = 0;
  int build = 0;
  std::string text;  // "major.minor.release.build"
};

/// The version this program was built as.
const ProgramVersion& programVersion();

/// Splits "a.b.c.d" into four numbers; missing or non-numeric parts read as 0.
ProgramVersion parseVersion(const std::string& text);

}  // namespace kerv
