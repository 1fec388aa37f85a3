#pragma once
// The tests read the summaries with the host's own strict JSON reader.

#include "host/run/json_reader.h"

namespace kerv::test {

using host::Json;
using host::parseJson;

}  // namespace kerv::test
