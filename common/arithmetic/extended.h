// Extended precision and the floating-point environment: everything the runtime knows of the x87
// unit is in this header and extended.cpp, and the choice of the type that stands in for it where
// there is none.
//
// Every intermediate result of real arithmetic is carried in the x87 80-bit format (64-bit
// significand, round to nearest with ties to even), and values are rounded to doubles only where
// the programs store them. Overflow, invalid operation and division by zero trap and end the run
// with FloatingPointOverflow, InvalidOperation and DivisionByZero; underflow, denormal and inexact
// results stay silent.
#pragma once

#include <limits>

// The written digits depend on every operation being rounded exactly where the source says: a build
// allowed to reassociate, contract or drop floating-point operations computes other answers.
#if defined(__FAST_MATH__)
#error "kovra and quorl need exact IEEE arithmetic: build without -ffast-math and its relatives"
#endif

// The targets the runtime is written for, the one place that lists them, and the extended type of
// each: the x87 unit behind long double where there is one (Linux and Windows on x86, 32 and 64
// bits: the 32-bit console programs, their 64-bit build that tests the same sources, and i686
// Linux, the same 32-bit code generation run here under an emulator), the software type of
// soft_extended.h on aarch64 Linux. A build configured with -DSOFTWARE_EXTENDED=ON takes the
// software type on x86-64 too, so that the two can be compared on one machine (the software type
// computes in 128-bit integers, which 32-bit targets lack). Each target also needs a fault handler
// that can name the failing place, and the platform's file calls.
#if (defined(__linux__) || defined(_WIN32)) && (defined(__i386__) || defined(__x86_64__))
#if !defined(RUNTIME_SOFTWARE_EXTENDED)
#define RUNTIME_X87_EXTENDED 1
#elif defined(__i386__)
#error "the software extended type needs 128-bit integers: build 32-bit x86 with the x87 unit"
#endif
#elif defined(__aarch64__) && defined(__linux__)
#else
#error "unsupported target: written for Linux and Windows on x86 (32 and 64 bits) and aarch64 Linux"
#endif

// The 32-bit x86 targets compute doubles in SSE2 (-msse2 -mfpmath=sse), as the 64-bit ones do and
// as the Windows programs are built: left to the x87 unit, a double expression would be carried at
// 64-bit precision and rounded twice where it is stored. The programs carry their arithmetic in
// Extended and round it once where they store it, so this keeps a double expression added later
// from quietly rounding differently on one target.
#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "32-bit x86 builds need doubles in SSE2: -msse2 -mfpmath=sse"
#endif

#if !defined(RUNTIME_X87_EXTENDED)
#include "common/arithmetic/soft_extended.h"
#else
#include <cmath>
#endif

namespace runtime {

#if defined(RUNTIME_X87_EXTENDED)
using Extended = long double;
#else
using Extended = SoftExtended;
#endif
static_assert(std::numeric_limits<Extended>::digits == 64,
              "extended must have a 64-bit significand");
static_assert(std::numeric_limits<Extended>::max_exponent == 16384,
              "extended must have a 15-bit exponent");
static_assert(std::numeric_limits<double>::digits == 53 && std::numeric_limits<double>::is_iec559);

// Resets the unit and sets the environment above (the software type needs none: its traps are its
// own).
void SetFloatingPointEnvironment();

// The failure code of the exception that trapped, from the unit's status and control words as a
// fault handler finds them saved: the first of invalid operation, division by zero and overflow
// that is flagged and not masked; 0 when none is.
int TrappedExceptionCode(unsigned short statusWord, unsigned short controlWord);

#if defined(RUNTIME_X87_EXTENDED)

// Rounds to double. The x87 unit reports a trapped exception only at its next instruction; waiting
// for it here makes an overflow end the run at this store, before anything else is read or written.
inline double RoundToDouble(Extended value) {
  double rounded = static_cast<double>(value);
  asm volatile("fwait" : "+m"(rounded));
  return rounded;
}

// The square root, correctly rounded in extended precision. The x87 instruction itself: the library
// call would only add a check for negative arguments, which callers rule out.
inline Extended SquareRoot(Extended value) {
  asm("fsqrt" : "+t"(value));
  return value;
}

inline Extended Abs(Extended value) { return std::fabs(value); }

// The whole number nearest to value, ties to even; one out of range is an invalid operation.
inline long long NearestWholeNumber(Extended value) {
  return static_cast<long long>(std::rint(value));
}

#else

inline double RoundToDouble(Extended value) { return value.ToDouble(); }
inline long long NearestWholeNumber(Extended value) { return value.NearestWholeNumber(); }
// SquareRoot and Abs: the type's own, found through it.

#endif

// The 80-bit format's ten bytes lead the type, whatever the padding after them: long double takes
// 12 bytes, 4-aligned, on 32-bit x86 Linux and Windows, 16 on x86-64; the software type 16.
static_assert(sizeof(Extended) >= 10, "the 80-bit format must fit");

// The whole number b with 2^b <= value < 2^(b+1), for a normal positive value: its biased exponent,
// held in bits 64 to 78 of the 80-bit format (the software type keeps the same layout).
inline int BinaryExponent(Extended value) {
  constexpr int ExponentBias = 16383;
  unsigned char bytes[sizeof(Extended)];
  __builtin_memcpy(bytes, &value, sizeof bytes);
  return ((bytes[9] & 0x7F) << 8 | bytes[8]) - ExponentBias;
}

}  // namespace runtime
