#pragma once
// The import phases this program carries, registered in the run order's registry.

#include "engine/run_order.h"

namespace kerv::phases {

/// Registers every phase that exists; a phase left out is reported by the run order when its option is on.
void ZarejestrujFazy(engine::TRejestrFaz& rejestr);

}  // namespace kerv::phases
