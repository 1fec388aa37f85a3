#include "platform/version.h"

#ifndef KERV_VERSION_TEXT
#error "KERV_VERSION_TEXT must be defined by the build (\"major.minor.release.build\")"
#endif

namespace kerv {

ProgramVersion parseVersion(const std::string& text) {
  ProgramVersion v;
  int* parts[] = {&v.major, &v.minor, &v.release, &v.build};
  std::size_t pos = 0;
  for (int* part : parts) {
    int value = 0;
    bool digits = false;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && value < 100'000'000) {
      value = value * 10 + (text[pos] - '0');
      digits = true;
      ++pos;
    }
    *part = digits ? value : 0;
    while (pos < text.size() && text[pos] != '.') ++pos;  // skip anything non-numeric
    if (pos < text.size()) ++pos;
  }
  v.text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.release) + "." + std::to_string(v.build);
  return v;
}

const ProgramVersion& programVersion() {
  static const ProgramVersion version = parseVersion(KERV_VERSION_TEXT);
  return version;
}

}  // namespace kerv
