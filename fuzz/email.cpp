// The e-mail check of contractors and contact persons.

#include "phases/master/email_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view email(reinterpret_cast<const char*>(data), size);
  if (!kerv::phases::PoprawnyEmail(email)) return 0;
  // What every accepted address has: an at sign with a dotted domain after it, no two dots in a row.
  const std::size_t at = email.rfind('@');
  if (at == std::string_view::npos || at == 0) std::abort();
  if (email.substr(at + 1).find('.') == std::string_view::npos) std::abort();
  if (email.find("..") != std::string_view::npos) std::abort();
  return 0;
}
