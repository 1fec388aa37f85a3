#include "host/cli/host_error.h"

#include "platform/cp1250.h"

namespace kerv::host {

namespace {

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    if (c < 0x80)
      n = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      n = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      n = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      n = 3;
    else
      return false;
    if (s.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

std::string terminalText(std::string_view text) {
  // A CP1250 text with national letters is almost never valid UTF-8, while the
  // paths and messages of this program are.
  return validUtf8(text) ? std::string(text) : cp1250ToUtf8(text);
}

}  // namespace kerv::host
