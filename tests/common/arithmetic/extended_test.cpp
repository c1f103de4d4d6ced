// The floating-point environment: a trapped exception decoded from the x87 status and control
// words.
#include "common/arithmetic/extended.h"

#include <gtest/gtest.h>

#include "common/failure_codes.h"

namespace {

using namespace runtime;

TEST(TrappedException, DecodesTheFirstPendingExceptionIntoItsCode) {
  // Status-word flags and control-word masks share bits: 0x01 invalid, 0x04 zero divide, 0x08
  // overflow; 0x10 underflow and 0x20 precision never trap.
  struct Case {
    unsigned short status;
    unsigned short control;
    int code;
  };
  constexpr unsigned short Trapping = 0x0372;  // the programs' control word
  constexpr unsigned short Masked = 0x037F;
  const Case cases[] = {
      {0x0001, Trapping, InvalidOperation},
      {0x0004, Trapping, DivisionByZero},
      {0x0008, Trapping, FloatingPointOverflow},
      {0x0008 | 0x0020, Trapping, FloatingPointOverflow},  // an overflow is inexact too
      {0x0001 | 0x0004 | 0x0008, Trapping, InvalidOperation},
      {0x0004 | 0x0008, Trapping, DivisionByZero},
      {0x0030 | 0x0002, Trapping, 0},  // underflow, precision and denormal stay silent
      {0x000D, Masked, 0},             // flagged but masked: nothing trapped
      {0x000D, Masked & ~0x0008, FloatingPointOverflow},
      {0x3800 | 0x0080 | 0x0008, Trapping, FloatingPointOverflow},  // stack top and summary bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrappedExceptionCode(c.status, c.control), c.code) << std::hex << c.status;
  }
}

}  // namespace
