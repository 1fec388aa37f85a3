#pragma once
// The source system as the CRM knows it: every pairing this import writes
// through the CRM's procedures (and every pairing it looks up) carries it.

#include <cstdint>

namespace kerv::phases {

/// Source system id passed to the CRM.
inline constexpr std::int32_t kIdSystemu = 10;

}  // namespace kerv::phases
