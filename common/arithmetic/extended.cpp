#include "common/arithmetic/extended.h"

#include "common/failure_codes.h"

namespace runtime {

namespace {

// Bits 0 to 5 of the control word mask the exceptions and the same bits of the status word flag
// them: invalid operation, denormal, zero divide, overflow, underflow, precision. Bits 8 and 9 of
// the control word select the precision (3: 64-bit significand), bits 10 and 11 the rounding (0: to
// nearest, ties to even).
constexpr unsigned short InvalidBit = 0x01;
constexpr unsigned short ZeroDivideBit = 0x04;
constexpr unsigned short OverflowBit = 0x08;
#if defined(RUNTIME_X87_EXTENDED)
constexpr unsigned short PowerOnControlWord = 0x037F;  // every exception masked, 64 bits, nearest
constexpr unsigned short TrappingControlWord =
    PowerOnControlWord & static_cast<unsigned short>(~(InvalidBit | ZeroDivideBit | OverflowBit));

void LoadControlWord(unsigned short controlWord) {
  // fninit empties the register stack, so every x87 register is clobbered.
  asm volatile("fninit\n\tfldcw %0"
               :
               : "m"(controlWord)
               : "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
}
#endif

}  // namespace

#if defined(RUNTIME_X87_EXTENDED)
void SetFloatingPointEnvironment() { LoadControlWord(TrappingControlWord); }
#else
void SetFloatingPointEnvironment() {}
#endif

int TrappedExceptionCode(unsigned short statusWord, unsigned short controlWord) {
  const unsigned pending = statusWord & ~controlWord;
  if (pending & InvalidBit) return InvalidOperation;
  if (pending & ZeroDivideBit) return DivisionByZero;
  if (pending & OverflowBit) return FloatingPointOverflow;
  return 0;
}

}  // namespace runtime
