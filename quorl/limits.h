// The fixed sizes of quorl's tables, and the failure a run ends with when its input needs more.
//
// The tables are static and sized at build time; nothing grows with the input, and the number of
// rows or regions has no limit. A fuzzing build (QUORL_FUZZ_LIMITS) shrinks the width so that grids
// at and beyond it stay small and quick.
#pragma once

#include <cstdint>

#include "common/failure_codes.h"

namespace quorl {

#ifdef QUORL_FUZZ_LIMITS
inline constexpr std::int32_t MaxColumns = 64;
#else
// Largest m: the tables hold rows of up to MaxColumns cells.
inline constexpr std::int32_t MaxColumns = 1'000'001;
#endif

// The failure of a run whose header asks for m above MaxColumns.
using runtime::ValueOutOfRange;

}  // namespace quorl
