// The summaries that status and the schedule's back-off read back from a log
// folder, which others may be able to write to: any text, a file of nested
// brackets among them, is read as a summary or passed over, within the reader's
// nesting bound.

#include "host/run/json_reader.h"
#include "host/run/summary_files.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    kerv::host::parseJson(text);
  } catch (const std::runtime_error&) {
    // Malformed, or nested too deeply: refused.
  }
  for (int config : {1, 7})
    if (const auto r = kerv::host::readSummary(text, "/srv/crm.fdb", config)) {
      if (!std::isfinite(r->seconds) || r->seconds < 0) std::abort();
    }
  return 0;
}
