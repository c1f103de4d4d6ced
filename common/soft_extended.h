// The x87 80-bit extended format and its arithmetic, computed with integers: what Extended is on a
// target without an x87 unit (see extended.h), and on x86-64 too when the build asks for it.
//
// Contract, the x87 unit's under the environment the programs set (64-bit significand, round to
// nearest with ties to even, invalid operation, division by zero and overflow trapping):
// - The value is held in the x87's own fields, in the same order and bytes on a little-endian
//   target: a 64-bit significand with its integer bit explicit, then the sign and a 15-bit exponent
//   biased by 16383. Exponent 0 holds zeros and subnormals (down to 2^-16445), 32767 infinities.
// - +, -, *, / and SquareRoot are correctly rounded: the exact result rounded once to 64 bits, ties
//   to even, with gradual underflow to subnormals. Conversions from int and double are exact;
//   ToDouble rounds the exact value once to the double format (subnormals included).
// - The failures end the run with the report, at the operation itself (RunError): an infinity
//   less an infinity of its own sign, zero times an infinity, 0/0, an infinity over an infinity,
//   the square root of a number below zero and a whole number out of range are InvalidOperation;
//   a finite number other than zero over zero is DivisionByZero; a rounded result beyond the
//   format, or beyond the double range in ToDouble, is FloatingPointOverflow. Underflow and
//   inexact results are silent. So no operation ever makes a NaN, and none takes one.
// - Comparisons order the values as numbers: -0 equals +0.
// - Operands are canonical encodings, the only ones the type itself makes: the integer bit set
//   exactly where the exponent is neither 0 nor 32767, an infinity's significand the integer bit
//   alone. Pseudo-denormals (exponent 0 with the integer bit set), unnormals, pseudo-infinities and
//   NaNs are outside the contract: the x87 unit gives them meanings of its own, the type does not.
//   tests/common/soft_extended_test.cpp holds the type to the unit's bits on every canonical
//   operand of its table.
//
// Examples: 1 / 3 is 0xAAAAAAAAAAAAAAABp-65, the 64-bit significand rounded up; ToDouble of it is
// 0x1.5555555555555p-2; 0x8000000000000000p-16445 is the smallest subnormal, and half of it rounds
// to 0 (a tie, to even); 0xFFFFFFFFFFFFFFFFp+16320 * 2 ends the run with FloatingPointOverflow.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

namespace runtime {

class SoftExtended {
 public:
  static constexpr int ExponentBias = 16383;
  static constexpr std::uint16_t InfiniteExponent = 0x7FFF;
  static constexpr std::uint64_t IntegerBit = std::uint64_t{1} << 63;

  constexpr SoftExtended() = default;
  SoftExtended(int value);     // NOLINT: exact, as the x87 loads an integer
  SoftExtended(double value);  // NOLINT: exact
  // The constants of the source, written as long double literals of at most 64 significant bits
  // (hexadecimal ones): converted by the compiler, so the host's long double never runs.
  consteval SoftExtended(long double literal);  // NOLINT

  static constexpr SoftExtended FromFields(std::uint64_t significand,
                                           std::uint16_t signAndExponent) {
    SoftExtended value;
    value.significand_ = significand;
    value.signAndExponent_ = signAndExponent;
    return value;
  }
  static constexpr SoftExtended Infinity() { return FromFields(IntegerBit, InfiniteExponent); }

  constexpr std::uint64_t Significand() const { return significand_; }
  constexpr int BiasedExponent() const { return signAndExponent_ & InfiniteExponent; }
  constexpr bool IsNegative() const { return (signAndExponent_ & 0x8000) != 0; }

  double ToDouble() const;
  long long NearestWholeNumber() const;  // ties to even

  friend SoftExtended operator+(SoftExtended a, SoftExtended b);
  friend SoftExtended operator-(SoftExtended a, SoftExtended b);
  friend SoftExtended operator*(SoftExtended a, SoftExtended b);
  friend SoftExtended operator/(SoftExtended a, SoftExtended b);
  friend SoftExtended SquareRoot(SoftExtended value);
  friend constexpr SoftExtended operator-(SoftExtended value) {
    return FromFields(value.significand_, value.signAndExponent_ ^ 0x8000);
  }
  friend constexpr SoftExtended Abs(SoftExtended value) {
    return FromFields(value.significand_, value.signAndExponent_ & InfiniteExponent);
  }
  SoftExtended& operator+=(SoftExtended other) { return *this = *this + other; }
  SoftExtended& operator-=(SoftExtended other) { return *this = *this - other; }
  SoftExtended& operator*=(SoftExtended other) { return *this = *this * other; }
  SoftExtended& operator/=(SoftExtended other) { return *this = *this / other; }

  // -1, 0 or 1 as a is below, equal to or above b.
  friend int Compare(SoftExtended a, SoftExtended b);
  friend bool operator==(SoftExtended a, SoftExtended b) { return Compare(a, b) == 0; }
  friend bool operator<(SoftExtended a, SoftExtended b) { return Compare(a, b) < 0; }
  friend bool operator<=(SoftExtended a, SoftExtended b) { return Compare(a, b) <= 0; }
  friend bool operator>(SoftExtended a, SoftExtended b) { return Compare(a, b) > 0; }
  friend bool operator>=(SoftExtended a, SoftExtended b) { return Compare(a, b) >= 0; }

 private:
  std::uint64_t significand_ = 0;
  std::uint16_t signAndExponent_ = 0;
};

// Found by qualified calls too (runtime::SquareRoot), as the x87 build's functions are.
SoftExtended SquareRoot(SoftExtended value);
constexpr SoftExtended Abs(SoftExtended value);

static_assert(sizeof(SoftExtended) == 16 && std::endian::native == std::endian::little,
              "the fields lie where the x87 format has them");

consteval SoftExtended::SoftExtended(long double literal) {
  if (literal == 0) {
    if (__builtin_signbit(literal)) signAndExponent_ = 0x8000;
    return;
  }
  const bool negative = literal < 0;
  long double magnitude = negative ? -literal : literal;
  int exponent = 0;
  constexpr long double TwoTo64 = 18446744073709551616.0L;
  for (; magnitude >= TwoTo64; exponent += 64) magnitude /= TwoTo64;
  for (; magnitude < 1; exponent -= 64) magnitude *= TwoTo64;
  for (; magnitude >= 2; ++exponent) magnitude /= 2;
  const long double scaled = magnitude * static_cast<long double>(IntegerBit);
  significand_ = static_cast<std::uint64_t>(scaled);
  // A literal with more significant bits than the format would be rounded twice: not a constant.
  if (static_cast<long double>(significand_) != scaled) throw "a literal of more than 64 bits";
  if (exponent + ExponentBias <= 0 || exponent + ExponentBias >= InfiniteExponent) {
    throw "a literal outside the normal range";
  }
  signAndExponent_ =
      static_cast<std::uint16_t>((negative ? 0x8000 : 0) | (exponent + ExponentBias));
}

}  // namespace runtime

template <>
class std::numeric_limits<runtime::SoftExtended> {
 public:
  static constexpr bool is_specialized = true;
  static constexpr bool is_signed = true;
  static constexpr bool has_infinity = true;
  static constexpr bool has_quiet_NaN = false;
  static constexpr int radix = 2;
  static constexpr int digits = 64;
  static constexpr int max_exponent = 16384;
  static constexpr int min_exponent = -16381;
  static constexpr runtime::SoftExtended infinity() { return runtime::SoftExtended::Infinity(); }
};
