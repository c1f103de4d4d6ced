// The arithmetic alone: this test program links the arithmetic library and nothing else of the
// runtime, and supplies the trap hook itself. Every failure the software type's contract names
// reaches the hook with its code, from inside the failing operation; an operation that does not
// fail never calls it.
#include "common/arithmetic/extended_trap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "common/arithmetic/soft_extended.h"
#include "common/failure_codes.h"

namespace {

using runtime::SoftExtended;

struct Trapped {
  int code;
  const void* place;
};

// The code the operation trapped with, or 0 when it returned.
int TrapCodeOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const Trapped& trapped) {
    EXPECT_NE(trapped.place, nullptr);
    return trapped.code;
  }
  return 0;
}

constexpr std::uint16_t Bias = SoftExtended::ExponentBias;
const SoftExtended Zero = 0;
const SoftExtended One = 1;
const SoftExtended Infinity = SoftExtended::Infinity();
const SoftExtended Largest = SoftExtended::FromFields(~std::uint64_t{0}, 0x7FFE);
const SoftExtended TwoTo63 = SoftExtended::FromFields(SoftExtended::IntegerBit, Bias + 63);
const SoftExtended TwoTo1024 = SoftExtended::FromFields(SoftExtended::IntegerBit, Bias + 1024);

TEST(ExtendedTrap, EveryFailureOfTheSoftwareTypeReachesTheHookWithItsCode) {
  using namespace runtime;
  struct Case {
    const char* name;
    std::function<void()> operation;
    int code;
  };
  const Case cases[] = {
      {"infinity less infinity", [] { static_cast<void>(Infinity - Infinity); }, InvalidOperation},
      {"infinity plus minus infinity", [] { static_cast<void>(Infinity + -Infinity); },
       InvalidOperation},
      {"zero times infinity", [] { static_cast<void>(Zero * Infinity); }, InvalidOperation},
      {"zero over zero", [] { static_cast<void>(Zero / Zero); }, InvalidOperation},
      {"infinity over infinity", [] { static_cast<void>(Infinity / Infinity); }, InvalidOperation},
      {"square root of minus one", [] { static_cast<void>(SquareRoot(-One)); }, InvalidOperation},
      {"whole number of 2^63", [] { static_cast<void>(TwoTo63.NearestWholeNumber()); },
       InvalidOperation},
      {"one over zero", [] { static_cast<void>(One / Zero); }, DivisionByZero},
      {"largest times two", [] { static_cast<void>(Largest * SoftExtended(2)); },
       FloatingPointOverflow},
      {"largest plus largest", [] { static_cast<void>(Largest + Largest); }, FloatingPointOverflow},
      {"2^1024 stored as a double", [] { static_cast<void>(TwoTo1024.ToDouble()); },
       FloatingPointOverflow},
      {"one over three", [] { static_cast<void>(One / SoftExtended(3)); }, 0},
      {"infinity plus infinity", [] { static_cast<void>(Infinity + Infinity); }, 0},
      {"square root of minus zero", [] { static_cast<void>(SquareRoot(-Zero)); }, 0},
      {"whole number of -2^63", [] { static_cast<void>((-TwoTo63).NearestWholeNumber()); }, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TrapCodeOf(c.operation), c.code) << c.name;
}

}  // namespace

// The hook of this test program: back to the operation's caller, with what the trap carried.
namespace runtime {

void ExtendedTrap(int code, const void* place) { throw Trapped{code, place}; }

}  // namespace runtime
