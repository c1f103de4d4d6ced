// The fixed sizes of quorl's tables. A header that asks for more ends the run with ValueOutOfRange
// (failure_codes.h).
//
// The tables are static and sized at build time; nothing grows with the input, and the number of
// rows or regions has no limit. A fuzzing build (QUORL_FUZZ_LIMITS) shrinks the width so that grids
// at and beyond it stay small and quick.
#pragma once

#include <cstdint>

namespace quorl {

#ifdef QUORL_FUZZ_LIMITS
inline constexpr std::int32_t MaxColumns = 64;
#else
// Largest m: the tables hold rows of up to MaxColumns cells.
inline constexpr std::int32_t MaxColumns = 1'000'001;
#endif

}  // namespace quorl
