// Between the build's Extended (the x87's long double or the software type, which share the x87's
// fields) and the host's long double, for tests that state expected values with the host's library
// or print them. HostOf is exact on every host: the x87 format on x86, and aarch64's long double of
// 113 significant bits holds every extended value too. ExtendedOf is exact for a long double of at
// most 64 significant bits in the extended range, so always on x86.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/arithmetic/extended.h"

namespace testing_support {

// Where the host's long double is the x87 format, strtold states correctly rounded extended values.
inline constexpr bool HostLongDoubleIsExtended = std::numeric_limits<long double>::digits == 64;

inline long double HostOf(runtime::Extended value) {
  std::uint64_t significand = 0;
  std::uint16_t signAndExponent = 0;
  std::memcpy(&significand, &value, sizeof significand);
  std::memcpy(&signAndExponent, reinterpret_cast<const unsigned char*>(&value) + 8,
              sizeof signAndExponent);
  const int biased = signAndExponent & 0x7FFF;
  long double magnitude = biased == 0x7FFF ? std::numeric_limits<long double>::infinity()
                                           : std::ldexp(static_cast<long double>(significand),
                                                        (biased == 0 ? 1 : biased) - 16383 - 63);
  return (signAndExponent & 0x8000) != 0 ? -magnitude : magnitude;
}

inline runtime::Extended ExtendedOf(long double host) {
  std::uint64_t significand = 0;
  int biased = 0;
  if (std::isinf(host)) {
    significand = std::uint64_t{1} << 63;
    biased = 0x7FFF;
  } else if (host != 0) {
    int exponent = 0;
    const long double fraction = std::frexp(std::fabs(host), &exponent);  // [1/2, 1)
    significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    const int top = exponent - 1;
    if (top < -16382) {
      significand >>= -16382 - top;
    } else {
      biased = top + 16383;
    }
  }
  const auto signAndExponent =
      static_cast<std::uint16_t>(biased | (std::signbit(host) ? 0x8000 : 0));
  runtime::Extended value{};
  std::memcpy(reinterpret_cast<unsigned char*>(&value), &significand, sizeof significand);
  std::memcpy(reinterpret_cast<unsigned char*>(&value) + 8, &signAndExponent,
              sizeof signAndExponent);
  return value;
}

}  // namespace testing_support
