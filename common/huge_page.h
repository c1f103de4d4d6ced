// The system's huge page: the unit in which a large table or the reading's ring is asked for, so
// that its first touch costs one fault instead of 512.
#pragma once

#include <cstddef>

namespace runtime {

// The huge pages of the system (x86-64 and most others).
inline constexpr std::size_t HugePageBytes = std::size_t{2} << 20;

}  // namespace runtime
