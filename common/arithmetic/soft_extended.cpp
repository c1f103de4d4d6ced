#include "common/arithmetic/soft_extended.h"

#include <utility>

#include "common/arithmetic/extended_trap.h"
#include "common/failure_codes.h"

namespace runtime {

namespace {

using Wide = unsigned __int128;

constexpr int WideBits = 128;
constexpr int ExtendedDigits = 64;
constexpr int DoubleDigits = 53;
// The exponents of the largest and smallest normal numbers of the two formats, as 2^e.
constexpr int ExtendedMaxExponent = 16383;
constexpr int ExtendedMinExponent = -16382;
constexpr int DoubleMaxExponent = 1023;
constexpr int DoubleMinExponent = -1022;
constexpr int DoubleExponentBias = 1023;
constexpr std::uint64_t DoubleFractionMask = (std::uint64_t{1} << 52) - 1;
constexpr std::uint16_t SignBit = 0x8000;

// The trap: where the x87 unit would stop the run, this code does, through the hook that whatever
// links the arithmetic supplies. Never inlined, so that the place is in the failing operation.
[[noreturn, gnu::cold, gnu::noinline]] void Trap(int code) {
  ExtendedTrap(code, __builtin_return_address(0));
}

int LeadingZeros(Wide value) {
  const auto high = static_cast<std::uint64_t>(value >> 64);
  if (high != 0) return __builtin_clzll(high);
  return 64 + __builtin_clzll(static_cast<std::uint64_t>(value));
}

// A finite number other than zero as significand * 2^exponent, the significand's top bit set.
struct Unpacked {
  bool negative;
  int exponent;  // of the significand's top bit
  std::uint64_t significand;
};

bool IsZero(SoftExtended value) { return value.BiasedExponent() == 0 && value.Significand() == 0; }
bool IsInfinite(SoftExtended value) {
  return value.BiasedExponent() == SoftExtended::InfiniteExponent;
}

Unpacked Unpack(SoftExtended value) {
  Unpacked unpacked{value.IsNegative(), value.BiasedExponent() - SoftExtended::ExponentBias,
                    value.Significand()};
  if (value.BiasedExponent() == 0) {  // subnormal: the exponent of the smallest normals
    const int shift = __builtin_clzll(unpacked.significand);
    unpacked.exponent = ExtendedMinExponent - shift;
    unpacked.significand <<= shift;
  }
  return unpacked;
}

SoftExtended Zero(bool negative) { return SoftExtended::FromFields(0, negative ? SignBit : 0); }
SoftExtended SignedInfinity(bool negative) {
  return SoftExtended::FromFields(SoftExtended::IntegerBit,
                                  SoftExtended::InfiniteExponent | (negative ? SignBit : 0));
}

// A number rounded to a format of `digits` significant bits whose normal numbers have exponents
// from minExponent to maxExponent: significand holds the rounded bits (below 2^digits) and
// biasedExponent is 0 for a subnormal or zero, else exponent - minExponent + 1.
struct Rounded {
  std::uint64_t significand;
  int biasedExponent;
};

// Rounds kept and the bits below it, rest, to nearest with ties to even (half: the weight of the
// highest bit of rest).
Wide RoundedUp(Wide kept, Wide rest, Wide half) {
  return rest > half || (rest == half && (kept & 1) != 0) ? kept + 1 : kept;
}

// A value that lies below the format's smallest normal number, the top bit of value being
// 2^(minExponent - below): rounded to a subnormal of the format, or to 0, or up to the smallest
// normal number.
Rounded RoundToSubnormal(Wide value, int below, int digits) {
  const int dropped = WideBits - digits + below;
  Wide kept = 0;
  if (dropped < WideBits) {
    kept =
        RoundedUp(value >> dropped, value & ((Wide{1} << dropped) - 1), Wide{1} << (dropped - 1));
  } else if (dropped == WideBits) {
    kept = RoundedUp(0, value, Wide{1} << (WideBits - 1));
  }  // else the whole value lies below half of the smallest subnormal: it rounds to 0
  return {static_cast<std::uint64_t>(kept), kept >> (digits - 1) != 0 ? 1 : 0};
}

// Rounds (sign aside) value * 2^exponent, value not zero, once, to nearest with ties to even, to
// a format of Digits significant bits whose normal numbers have exponents from MinExponent to
// MaxExponent. Overflow traps. The normal case, nearly every one, shifts by constants.
template <int Digits, int MinExponent, int MaxExponent>
Rounded RoundToFormat(Wide value, int exponent) {
  const int leadingZeros = LeadingZeros(value);
  value <<= leadingZeros;
  int top = exponent + (WideBits - 1 - leadingZeros);  // the exponent of the top bit
  if (top < MinExponent) [[unlikely]] {
    return RoundToSubnormal(value, MinExponent - top, Digits);
  }
  constexpr int Dropped = WideBits - Digits;
  Wide kept =
      RoundedUp(value >> Dropped, value & ((Wide{1} << Dropped) - 1), Wide{1} << (Dropped - 1));
  if (kept >> Digits != 0) {  // rounded up to the next power of two
    kept >>= 1;
    ++top;
  }
  if (top > MaxExponent) [[unlikely]] {
    Trap(FloatingPointOverflow);
  }
  return {static_cast<std::uint64_t>(kept), top - MinExponent + 1};
}

SoftExtended RoundToExtended(bool negative, Wide value, int exponent) {
  const Rounded rounded =
      RoundToFormat<ExtendedDigits, ExtendedMinExponent, ExtendedMaxExponent>(value, exponent);
  return SoftExtended::FromFields(
      rounded.significand,
      static_cast<std::uint16_t>(rounded.biasedExponent | (negative ? SignBit : 0)));
}

// Shifts right, keeping whether any bit that fell out was set in the lowest bit (sticky).
Wide ShiftRightSticky(Wide value, int shift) {
  if (shift == 0) return value;
  if (shift >= WideBits) return value != 0 ? 1 : 0;
  const bool lost = (value & ((Wide{1} << shift) - 1)) != 0;
  return value >> shift | (lost ? 1 : 0);
}

// The sum of two finite numbers other than zero. Each significand is placed one bit below the top
// of 128 (room for a carry); the smaller is shifted right with a sticky bit, which stays far below
// the 64 bits kept even after the one bit a subtraction of aligned numbers can cancel.
SoftExtended AddFinite(Unpacked a, Unpacked b) {
  if (a.exponent < b.exponent || (a.exponent == b.exponent && a.significand < b.significand)) {
    std::swap(a, b);
  }
  const int lowExponent = a.exponent - (WideBits - 2);
  const Wide larger = Wide{a.significand} << (WideBits - 1 - ExtendedDigits);
  const Wide smaller = ShiftRightSticky(Wide{b.significand} << (WideBits - 1 - ExtendedDigits),
                                        a.exponent - b.exponent);
  if (a.negative == b.negative) return RoundToExtended(a.negative, larger + smaller, lowExponent);
  const Wide difference = larger - smaller;
  if (difference == 0) return Zero(false);
  return RoundToExtended(a.negative, difference, lowExponent);
}

SoftExtended Add(SoftExtended a, SoftExtended b) {
  if (IsInfinite(a) || IsInfinite(b)) {
    if (IsInfinite(a) && IsInfinite(b) && a.IsNegative() != b.IsNegative()) {
      Trap(InvalidOperation);
    }
    return IsInfinite(a) ? a : b;
  }
  if (IsZero(a)) return IsZero(b) ? Zero(a.IsNegative() && b.IsNegative()) : b;
  if (IsZero(b)) return a;
  return AddFinite(Unpack(a), Unpack(b));
}

}  // namespace

SoftExtended::SoftExtended(int value) {
  if (value == 0) return;
  const bool negative = value < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
               : static_cast<std::uint64_t>(value);
  const int shift = __builtin_clzll(magnitude);
  significand_ = magnitude << shift;
  signAndExponent_ =
      static_cast<std::uint16_t>((negative ? SignBit : 0) | (63 - shift + ExponentBias));
}

SoftExtended::SoftExtended(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = bits >> 63 != 0;
  const int biased = static_cast<int>(bits >> 52) & 0x7FF;
  const std::uint64_t fraction = bits & DoubleFractionMask;
  if (biased == 0x7FF) {  // the programs make no NaN: an infinity
    *this = SignedInfinity(negative);
    return;
  }
  if (biased == 0 && fraction == 0) {
    *this = Zero(negative);
    return;
  }
  std::uint64_t significand = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  int exponent = biased == 0 ? DoubleMinExponent : biased - DoubleExponentBias;
  const int shift = __builtin_clzll(significand);
  significand <<= shift;
  exponent -= shift - (63 - 52);
  significand_ = significand;
  signAndExponent_ =
      static_cast<std::uint16_t>((negative ? SignBit : 0) | (exponent + ExponentBias));
}

double SoftExtended::ToDouble() const {
  if (IsZero(*this)) return IsNegative() ? -0.0 : 0.0;
  if (IsInfinite(*this)) {
    return std::bit_cast<double>(std::uint64_t{0x7FF} << 52 |
                                 (IsNegative() ? std::uint64_t{1} << 63 : 0));
  }
  const Unpacked unpacked = Unpack(*this);
  const Rounded rounded = RoundToFormat<DoubleDigits, DoubleMinExponent, DoubleMaxExponent>(
      unpacked.significand, unpacked.exponent - 63);
  const std::uint64_t bits = (unpacked.negative ? std::uint64_t{1} << 63 : 0) |
                             std::uint64_t(rounded.biasedExponent) << 52 |
                             (rounded.significand & DoubleFractionMask);
  return std::bit_cast<double>(bits);
}

long long SoftExtended::NearestWholeNumber() const {
  if (IsZero(*this)) return 0;
  if (IsInfinite(*this)) Trap(InvalidOperation);
  const Unpacked unpacked = Unpack(*this);
  if (unpacked.exponent >= 63) {
    // Only -2^63 itself fits among the numbers from 2^63 up.
    if (unpacked.negative && unpacked.exponent == 63 && unpacked.significand == IntegerBit) {
      return std::numeric_limits<long long>::min();
    }
    Trap(InvalidOperation);
  }
  if (unpacked.exponent < -1) return 0;  // below a half
  // The significand as a fixed-point number with 64 fraction bits, rounded to a whole number.
  const Wide fixed = Wide{unpacked.significand} << (unpacked.exponent + 1);
  auto whole = static_cast<std::uint64_t>(fixed >> 64);
  const auto fraction = static_cast<std::uint64_t>(fixed);
  constexpr std::uint64_t Half = std::uint64_t{1} << 63;
  if (fraction > Half || (fraction == Half && (whole & 1) != 0)) ++whole;
  if (whole == Half) {  // rounded up to 2^63
    if (unpacked.negative) return std::numeric_limits<long long>::min();
    Trap(InvalidOperation);
  }
  const auto magnitude = static_cast<long long>(whole);
  return unpacked.negative ? -magnitude : magnitude;
}

SoftExtended operator+(SoftExtended a, SoftExtended b) { return Add(a, b); }

SoftExtended operator-(SoftExtended a, SoftExtended b) { return Add(a, -b); }

SoftExtended operator*(SoftExtended a, SoftExtended b) {
  const bool negative = a.IsNegative() != b.IsNegative();
  if (IsInfinite(a) || IsInfinite(b)) {
    if (IsZero(a) || IsZero(b)) Trap(InvalidOperation);
    return SignedInfinity(negative);
  }
  if (IsZero(a) || IsZero(b)) return Zero(negative);
  const Unpacked x = Unpack(a);
  const Unpacked y = Unpack(b);
  return RoundToExtended(negative, Wide{x.significand} * y.significand,
                         x.exponent + y.exponent - 2 * 63);
}

SoftExtended operator/(SoftExtended a, SoftExtended b) {
  const bool negative = a.IsNegative() != b.IsNegative();
  if (IsInfinite(a)) {
    if (IsInfinite(b)) Trap(InvalidOperation);
    return SignedInfinity(negative);
  }
  if (IsInfinite(b)) return Zero(negative);
  if (IsZero(b)) Trap(IsZero(a) ? InvalidOperation : DivisionByZero);
  if (IsZero(a)) return Zero(negative);
  const Unpacked x = Unpack(a);
  const Unpacked y = Unpack(b);
  // 128 bits of the quotient in two long divisions of 64 bits each, the first taken from a
  // numerator shifted so that it gives exactly 64 bits; the last remainder is the sticky bit.
  const int shift = x.significand >= y.significand ? 63 : 64;
  const Wide numerator = Wide{x.significand} << shift;
  const Wide high = numerator / y.significand;
  const Wide remainder = numerator % y.significand;
  const Wide low = (remainder << 64) / y.significand;
  const bool inexact = (remainder << 64) % y.significand != 0;
  const Wide quotient = high << 64 | low | (inexact ? 1 : 0);
  return RoundToExtended(negative, quotient, x.exponent - y.exponent - shift - 64);
}

SoftExtended SquareRoot(SoftExtended value) {
  if (IsZero(value)) return value;
  if (value.IsNegative()) Trap(InvalidOperation);
  if (IsInfinite(value)) return value;
  const Unpacked x = Unpack(value);
  // value = radicand * 2^(2 * half): the radicand takes 127 or 128 bits, so its whole square root
  // takes exactly 64.
  const int shift = ((x.exponent - 63) & 1) != 0 ? 63 : 64;
  const Wide radicand = Wide{x.significand} << shift;
  const int half = (x.exponent - 63 - shift) / 2;
  // Newton's iteration, first on the top 64 bits with 64-bit divisions, from a tangent above their
  // root (of them scaled to [1/4, 1), at 9/16: 2y/3 + 3/8, at most 9 % high): three steps leave it
  // within 2^-30 of the root's top 32 bits. One step on the whole radicand leaves a few units,
  // which the loops settle.
  const auto high = static_cast<std::uint64_t>(radicand >> 64);
  std::uint64_t estimate = (high / 3 * 2 >> 32) + (std::uint64_t{3} << 29);
  for (int step = 0; step < 3; ++step) estimate = (estimate + high / estimate) / 2;
  Wide root = Wide{estimate} << 32;
  root = (root + radicand / root) / 2;
  constexpr Wide RootLimit = Wide{1} << 64;
  if (root >= RootLimit) root = RootLimit - 1;
  while (root * root > radicand) --root;
  while (root + 1 < RootLimit && (root + 1) * (root + 1) <= radicand) ++root;
  // The square root lies between root and root + 1, never on root + 1/2 (whose square is no whole
  // number): it is above the half when radicand - root^2 exceeds root.
  const Wide remainder = radicand - root * root;
  const Wide below = remainder == 0 ? 0 : remainder > root ? (Wide{3} << 62) : 1;
  return RoundToExtended(false, root << 64 | below, half - 64);
}

int Compare(SoftExtended a, SoftExtended b) {
  if (IsZero(a) && IsZero(b)) return 0;
  const auto key = [](SoftExtended value) {
    return static_cast<Wide>(value.BiasedExponent()) << 64 | value.Significand();
  };
  if (a.IsNegative() != b.IsNegative()) return a.IsNegative() ? -1 : 1;
  const Wide x = key(a);
  const Wide y = key(b);
  const int magnitudeOrder = x < y ? -1 : x > y ? 1 : 0;
  return a.IsNegative() ? -magnitudeOrder : magnitudeOrder;
}

}  // namespace runtime
