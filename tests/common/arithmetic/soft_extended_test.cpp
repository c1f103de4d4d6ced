// The software extended type against the x87 unit, operation by operation: add, subtract, multiply,
// divide, square root, the loads from int and double, the store to double, NearestWholeNumber and
// Compare, on a generated table of hard operands in the manner of TestFloat. Every result must have
// the unit's bits, or the operation must trap where the unit traps, with the same code.
//
// The table is drawn from a fixed seed, so every run checks the same cases. Its operands are built
// to reach the places where a rounding rule shows: sums of numbers whose exponents differ by 0 to
// 140 (ties at the 64-bit point, sticky bits far below the kept ones, cancellations), significands
// of few bits or few holes (products and quotients exact, on a tie or next to one), squares and
// their neighbours, significands whose bits past the 53rd are a tie, just above or just below one,
// results crossing the subnormal boundary both ways, at the largest finite number and past it, half
// whole numbers and numbers near 2^63, and every pair of a list of special values. At the end the
// outcomes are counted: each operation must have met the outcomes it can have (exact and inexact
// results, subnormal results, each trap), so that the table keeps reaching them.
//
// The unit runs with its exceptions masked and its flags read after each operation; a flag the
// programs' control word leaves trapping stands for the trap. The software type's traps reach this
// test's own trap hook, which brings the code back to the case (no frame in between holds an object
// with a destructor). The test links the arithmetic alone.
//
// Only canonical encodings are drawn: a set integer bit exactly where the exponent is not 0,
// infinities with only the integer bit. Pseudo-denormals and the other encodings outside the type's
// contract (soft_extended.h) are never operands.
//
// Wrong changes to soft_extended.cpp this test was seen to catch (the unchanged code passes): ties
// away from zero, ties to odd, in the subnormal rounding ties away from zero, the sticky bit lost
// in a sum's alignment shift, the smaller addend shifted one place too far, the quotient's sticky
// bit lost, the quotient's numerator shift chosen on > rather than >=, the subnormal shift one
// place too far and too short, the subnormal threshold one low, a subnormal rounded up to the
// smallest normal left with exponent 0, just over half of the smallest subnormal rounded to 0, the
// overflow threshold one low and one high, overflow checked before the rounding's carry, the
// double's subnormal boundary one off, the 53-bit rounding's half one bit low, the 53-bit and the
// 64-bit rounding blind to the bits below the tie bit, the load of a subnormal double one exponent
// off, the square root's remainder equal to the root taken as above the half, above the half taken
// as a tie, the whole number's ties away from zero, 2^63 reached by rounding not trapped, -2^63
// refused, (1/2, 1) taken as below a half, x - x negative, -0 + +0 negative, -0 ordered below +0.
// Every one but the last two (whose operands only the special values give) fails it without the
// special values too. Three changes made no difference to any result, and cannot: an inexact square
// root taken for an exact one when the rest is below the half (a square root is never subnormal, so
// that sticky bit decides no rounding; only the unit's inexact flag, which the programs keep
// silent, would tell), the sum's sticky test blind to the lowest bit (always 0 there, below the
// aligned significand), and the square root's upward correction stopping one short (the Newton
// steps come from above and never leave the root below).
#include "common/arithmetic/soft_extended.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/arithmetic/extended.h"
#include "common/arithmetic/extended_trap.h"
#include "common/failure_codes.h"

namespace {

using runtime::SoftExtended;

static_assert(std::numeric_limits<long double>::digits == 64, "the unit's long double is needed");

constexpr std::uint64_t IntegerBit = std::uint64_t{1} << 63;
constexpr int Bias = 16383;
constexpr int MaxExponent = 16383;   // of the largest normal numbers, as 2^e
constexpr int MinExponent = -16382;  // of the smallest ones

// A value of the format as its two fields.
struct Fields {
  std::uint64_t significand = 0;
  std::uint16_t signAndExponent = 0;
  friend bool operator==(const Fields&, const Fields&) = default;
};

template <typename T>
Fields FieldsOf(const T& value) {
  Fields fields;
  std::memcpy(&fields.significand, &value, 8);
  std::memcpy(&fields.signAndExponent, reinterpret_cast<const unsigned char*>(&value) + 8, 2);
  return fields;
}
long double UnitValue(Fields fields) {
  long double value = 0;
  std::memcpy(&value, &fields.significand, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&value) + 8, &fields.signAndExponent, 2);
  return value;
}
SoftExtended SoftValue(Fields fields) {
  return SoftExtended::FromFields(fields.significand, fields.signAndExponent);
}

// significand * 2^(exponent - 63), significand's top bit set: a normal number, or where exponent
// lies below the normal range the subnormal of the significand shifted down (the smallest one if
// nothing is left), or the largest exponent where it lies above.
Fields Number(bool negative, int exponent, std::uint64_t significand) {
  significand |= IntegerBit;
  const std::uint16_t sign = negative ? 0x8000 : 0;
  if (exponent > MaxExponent) exponent = MaxExponent;
  if (exponent < MinExponent) {
    const int shift = MinExponent - exponent;
    significand = shift < 64 ? significand >> shift : 0;
    return {significand != 0 ? significand : 1, sign};
  }
  return {significand, static_cast<std::uint16_t>(sign | (exponent + Bias))};
}
Fields Zero(bool negative) { return {0, static_cast<std::uint16_t>(negative ? 0x8000 : 0)}; }
Fields Infinity(bool negative) {
  return {IntegerBit, static_cast<std::uint16_t>((negative ? 0x8000 : 0) | 0x7FFF)};
}
bool IsSubnormal(Fields f) { return (f.signAndExponent & 0x7FFF) == 0 && f.significand != 0; }

// The unit. Each operation runs with every exception masked, and the flags of the exceptions the
// programs trap give the code of the trap.
constexpr unsigned short MaskedControlWord = 0x037F;    // 64-bit significand, to nearest
constexpr unsigned short ProgramsControlWord = 0x0372;  // what the programs trap (extended.cpp)
constexpr unsigned short InexactFlag = 0x20;

void LoadControlWord(unsigned short word) { asm volatile("fldcw %0" : : "m"(word)); }
unsigned short ControlWord() {
  unsigned short word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}
void ClearFlags() { asm volatile("fnclex" ::: "memory"); }
unsigned short Flags() {
  unsigned short status;
  asm volatile("fnstsw %0" : "=m"(status) : : "memory");
  return status;
}

enum Operation {
  Add,
  Subtract,
  Multiply,
  Divide,
  SquareRoot,
  ToDouble,
  WholeNumber,
  Compare,
  FromDouble,
  FromInt,
  OperationCount
};
constexpr const char* OperationNames[] = {"add",         "subtract",  "multiply", "divide",
                                          "sqrt",        "to double", "whole",    "compare",
                                          "from double", "from int"};

struct Case {
  Operation operation;
  Fields a;
  Fields b;
};

// What an operation gave: its code (0 or the trap's), and its result as bits: the value's fields,
// a double's bits in significand, a whole number, or the six comparisons' outcomes.
struct Outcome {
  int code = 0;
  Fields result;
  bool inexact = false;  // the unit's only
  friend bool operator==(const Outcome& x, const Outcome& y) {
    return x.code == y.code && (x.code != 0 || x.result == y.result);
  }
};

template <typename T>
std::uint64_t Order(T a, T b) {
  const int bits =
      (a < b) | (a <= b) << 1 | (a == b) << 2 | (a != b) << 3 | (a >= b) << 4 | (a > b) << 5;
  return static_cast<std::uint64_t>(bits);
}

double DoubleOf(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
std::uint64_t BitsOf(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

Outcome OnTheUnit(const Case& c) {
  volatile long double a = UnitValue(c.a);
  volatile long double b = UnitValue(c.b);
  Outcome outcome;
  ClearFlags();
  switch (c.operation) {
    case Add: outcome.result = FieldsOf<long double>(a + b); break;
    case Subtract: outcome.result = FieldsOf<long double>(a - b); break;
    case Multiply: outcome.result = FieldsOf<long double>(a * b); break;
    case Divide: outcome.result = FieldsOf<long double>(a / b); break;
    case SquareRoot: {
      long double root = a;
      asm("fsqrt" : "+t"(root));
      outcome.result = FieldsOf(root);
      break;
    }
    case ToDouble: {
      volatile double stored = static_cast<double>(a);
      outcome.result.significand = BitsOf(stored);
      break;
    }
    case WholeNumber: {
      long double value = a;
      long long whole;
      asm("frndint" : "+t"(value));
      asm volatile("fistpll %0" : "=m"(whole) : "t"(value) : "st");
      outcome.result.significand = static_cast<std::uint64_t>(whole);
      break;
    }
    case Compare: outcome.result.significand = Order<long double>(a, b); break;
    case FromDouble:
      outcome.result = FieldsOf<long double>(static_cast<long double>(DoubleOf(c.a.significand)));
      break;
    case FromInt:
      outcome.result =
          FieldsOf<long double>(static_cast<long double>(static_cast<int>(c.a.significand)));
      break;
    case OperationCount: break;
  }
  const unsigned short flags = Flags();
  outcome.code = runtime::TrappedExceptionCode(flags, ProgramsControlWord);
  outcome.inexact = (flags & InexactFlag) != 0;
  return outcome;
}

// Where a trap of the software type returns to.
sigjmp_buf trapReturn;
bool trapReturnSet = false;
int trappedCode = 0;

void RunSoft(const Case& c, Outcome& outcome) {
  const SoftExtended a = SoftValue(c.a);
  const SoftExtended b = SoftValue(c.b);
  switch (c.operation) {
    case Add: outcome.result = FieldsOf(a + b); break;
    case Subtract: outcome.result = FieldsOf(a - b); break;
    case Multiply: outcome.result = FieldsOf(a * b); break;
    case Divide: outcome.result = FieldsOf(a / b); break;
    case SquareRoot: outcome.result = FieldsOf(runtime::SquareRoot(a)); break;
    case ToDouble: outcome.result.significand = BitsOf(a.ToDouble()); break;
    case WholeNumber:
      outcome.result.significand = static_cast<std::uint64_t>(a.NearestWholeNumber());
      break;
    case Compare: outcome.result.significand = Order(a, b); break;
    case FromDouble: outcome.result = FieldsOf(SoftExtended(DoubleOf(c.a.significand))); break;
    case FromInt: outcome.result = FieldsOf(SoftExtended(static_cast<int>(c.a.significand))); break;
    case OperationCount: break;
  }
}

Outcome InSoftware(const Case& c) {
  Outcome outcome;
  trapReturnSet = true;
  if (sigsetjmp(trapReturn, 0) == 0) {
    RunSoft(c, outcome);
  } else {
    outcome = {};
    outcome.code = trappedCode;
  }
  trapReturnSet = false;
  return outcome;
}

// The generated table.
class Table {
 public:
  std::vector<Case> cases;

  Table() {
    Specials();
    for (int i = 0; i < 80000; ++i) Sum(i % 2 == 0 ? Add : Subtract);
    for (int i = 0; i < 24000; ++i) Tie(i % 2 == 0 ? Add : Subtract);
    for (int i = 0; i < 100000; ++i) ProductOrQuotient(i % 2 == 0 ? Multiply : Divide);
    for (int i = 0; i < 60000; ++i) Root();
    for (int i = 0; i < 60000; ++i) Store();
    for (int i = 0; i < 40000; ++i) Whole();
    for (int i = 0; i < 30000; ++i) Order();
    for (int i = 0; i < 16000; ++i) Loads();
  }

 private:
  std::mt19937_64 random_{20240611};

  std::uint64_t Bits() { return random_(); }
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Coin() { return (random_() & 1) != 0; }

  // A significand (top bit set) of one of the shapes that reach the hard cases.
  std::uint64_t Significand() {
    switch (Uniform(0, 6)) {
      case 0:
      case 1: return Bits() | IntegerBit;
      case 2: {  // few bits: products and quotients exact, ties, sticky bits far down
        std::uint64_t bits = IntegerBit;
        for (int k = Uniform(0, 3); k > 0; --k) bits |= std::uint64_t{1} << Uniform(0, 62);
        return bits;
      }
      case 3: {  // few holes
        std::uint64_t bits = ~std::uint64_t{0};
        for (int k = Uniform(0, 3); k > 0; --k) bits &= ~(std::uint64_t{1} << Uniform(0, 62));
        return bits;
      }
      case 4: {  // a run of ones below the top bit
        const int low = Uniform(0, 62);
        const int high = Uniform(low, 62);
        return IntegerBit | ((~std::uint64_t{0} >> (63 - high)) & (~std::uint64_t{0} << low));
      }
      case 5: return IntegerBit | static_cast<std::uint64_t>(Uniform(0, 7));  // next to a power
      default: return ~std::uint64_t{0} - static_cast<std::uint64_t>(Uniform(0, 7));
    }
  }

  // An exponent: mostly near 1, else near either end of the range, or in the subnormals.
  int Exponent() {
    switch (Uniform(0, 5)) {
      case 0: return MaxExponent - Uniform(0, 3);
      case 1: return MinExponent + Uniform(-70, 3);
      default: return Uniform(-70, 70);
    }
  }

  Fields Any() { return Number(Coin(), Exponent(), Significand()); }

  void Push(Operation operation, Fields a, Fields b = {}) { cases.push_back({operation, a, b}); }

  // Every pair of the special values, for every operation of two operands, and each alone for the
  // others.
  void Specials() {
    std::vector<Fields> values;
    for (const bool negative : {false, true}) {
      for (const Fields f : {
               Zero(negative), Infinity(negative), Fields{1, 0},  // the smallest subnormal
               Fields{IntegerBit - 1, 0},                         // the largest one
               Number(false, MinExponent, IntegerBit),            // the smallest normal
               Number(false, MaxExponent, ~std::uint64_t{0}),     // the largest finite
               Number(false, 0, IntegerBit),                      // 1
               Number(false, 0, IntegerBit | IntegerBit >> 1),    // 1.5
               Number(false, -1, IntegerBit),                     // 0.5
               Number(false, 1, IntegerBit | IntegerBit >> 2),    // 2.5
               Number(false, 63, IntegerBit),                     // 2^63
               Number(false, 62, ~std::uint64_t{0}),              // 2^63 - 1/2
               Number(false, 1023, ~std::uint64_t{0} << 11),      // the largest double
               Number(false, 1023, ~std::uint64_t{0} << 10),      // halfway past it
               Number(false, -1022, IntegerBit),                  // the smallest normal double
               Number(false, -1074, IntegerBit),                  // the smallest subnormal double
               Number(false, -1075, IntegerBit),                  // half of it
               Number(false, -1075, IntegerBit | 1),              // just over half of it
           }) {
        Fields signed_ = f;
        if (negative) signed_.signAndExponent |= 0x8000;
        values.push_back(signed_);
      }
    }
    for (const Fields a : values) {
      for (const Fields b : values) {
        for (const Operation operation : {Add, Subtract, Multiply, Divide, Compare}) {
          Push(operation, a, b);
        }
      }
      for (const Operation operation : {SquareRoot, ToDouble, WholeNumber}) Push(operation, a);
    }
  }

  // Sums of numbers whose exponents differ by 0 to 140, around the whole range: aligned bits that
  // cancel, a smaller number reaching just to the rounding point or far below it.
  void Sum(Operation operation) {
    const int exponent = Exponent();
    const int apart = Uniform(0, 2) == 0 ? Uniform(60, 70) : Uniform(0, 140);
    Fields a = Number(Coin(), exponent, Significand());
    Fields b = Number(Coin(), exponent - apart, Significand());
    if (Uniform(0, 7) == 0) {  // a neighbour of a: the difference cancels all but a few bits
      b = a;
      b.significand += static_cast<std::uint64_t>(Uniform(-3, 3));
      if ((b.significand & IntegerBit) == 0 && (b.signAndExponent & 0x7FFF) != 0) b = a;
    }
    if (Coin()) std::swap(a, b);
    Push(operation, a, b);
  }

  // x plus half a unit of its last place, or a hair more or less: exactly a tie, or a sticky bit
  // far below the kept ones deciding it.
  void Tie(Operation operation) {
    const int exponent = Exponent();
    const bool negative = Coin();
    const Fields a = Number(negative, exponent, Significand());
    Fields half;
    switch (Uniform(0, 2)) {
      case 0: half = Number(negative, exponent - 64, IntegerBit); break;
      case 1: half = Number(negative, exponent - 64, IntegerBit | Bits() >> Uniform(1, 63)); break;
      default: half = Number(negative, exponent - 65, ~std::uint64_t{0} << Uniform(0, 8)); break;
    }
    if (operation == Subtract) half.signAndExponent ^= 0x8000;
    Push(operation, a, half);
  }

  // Products and quotients whose exponents land in the middle, next to the largest finite number
  // (overflowing or not), next to the smallest normal one, in the subnormals and below them.
  void ProductOrQuotient(Operation operation) {
    int target;
    switch (Uniform(0, 4)) {
      case 0: target = MaxExponent + Uniform(-2, 1); break;
      case 1: target = MinExponent + Uniform(-66, 2); break;
      case 2: target = MinExponent - Uniform(60, 70); break;
      default: target = Uniform(-100, 100); break;
    }
    int first = Uniform(-8000, 8000);
    int second = operation == Multiply ? target - first : first - target;
    if (second > MaxExponent || second < MinExponent) {
      second = Uniform(-200, 200);
      first = operation == Multiply ? target - second : target + second;
    }
    Push(operation, Number(Coin(), first, Significand()), Number(Coin(), second, Significand()));
  }

  // Squares and their neighbours (roots exact, or a hair off), squares of halfway points rounded
  // to the format (roots next to a tie), and any radicand, both parities of exponent.
  void Root() {
    const int exponent = Coin() ? Uniform(-70, 70) : Exponent();
    const Fields any = Number(false, exponent, Significand());
    if (Coin()) {
      Push(SquareRoot, any);
      return;
    }
    // (2k + 1)^2 for a k of up to 63 bits: its top 64 bits, moved by a few units.
    const std::uint64_t k = Significand() >> Uniform(1, 40);
    const unsigned __int128 odd = (static_cast<unsigned __int128>(k) << 1) | 1;
    unsigned __int128 square =
        Uniform(0, 1) == 0 ? odd * odd : static_cast<unsigned __int128>(k) * k;
    int shift = 0;
    while ((square >> 127) == 0) {
      square <<= 1;
      ++shift;
    }
    const auto top =
        static_cast<std::uint64_t>(square >> 64) + static_cast<std::uint64_t>(Uniform(-2, 2));
    Push(SquareRoot, Number(false, (exponent & ~1) + Uniform(0, 1) - shift % 2, top));
  }

  // Significands whose bits past the 53rd are a tie, a hair above or below one, with the last kept
  // bit even or odd; exponents over the double's range, its subnormals, and past both ends.
  void Store() {
    std::uint64_t significand = Significand();
    switch (Uniform(0, 3)) {
      case 0: significand = (significand & ~std::uint64_t{0x7FF}) | 0x400; break;
      case 1: significand = (significand & ~std::uint64_t{0x7FF}) | 0x400 | (Bits() & 0x3FF); break;
      case 2: significand = (significand & ~std::uint64_t{0x7FF}) | (Bits() & 0x3FF); break;
      default: break;
    }
    int exponent;
    switch (Uniform(0, 4)) {
      case 0: exponent = 1023 + Uniform(-2, 1); break;
      case 1: exponent = -1022 - Uniform(-2, 56); break;
      case 2: exponent = Exponent(); break;
      default: exponent = Uniform(-1100, 1100); break;
    }
    if (Uniform(0, 3) == 0) significand |= ~std::uint64_t{0} << 11;  // carries up to a power of two
    Push(ToDouble, Number(Coin(), exponent, significand));
  }

  // Half whole numbers and their neighbours, any number up to 2^64, and those next to 2^63.
  void Whole() {
    const bool negative = Coin();
    switch (Uniform(0, 3)) {
      case 0: {                               // k + 1/2, or a unit off
        const int exponent = Uniform(0, 62);  // (1/2 itself is among the special values)
        std::uint64_t significand = Significand();
        const int fractionBits = 63 - exponent;
        significand &= ~std::uint64_t{0} << fractionBits;
        significand |= std::uint64_t{1} << (fractionBits - 1);
        significand += static_cast<std::uint64_t>(Uniform(-1, 1));
        Push(WholeNumber, Number(negative, exponent, significand));
        break;
      }
      case 1:
        Push(WholeNumber, Number(negative, 62 + Uniform(0, 1),
                                 Uniform(0, 1) == 0
                                     ? ~std::uint64_t{0} - static_cast<std::uint64_t>(Uniform(0, 3))
                                     : IntegerBit + static_cast<std::uint64_t>(Uniform(0, 3))));
        break;
      default: Push(WholeNumber, Number(negative, Uniform(-3, 66), Significand())); break;
    }
  }

  // A number against itself, its neighbours, the same with another sign or exponent.
  void Order() {
    const Fields a = Any();
    Fields b = a;
    switch (Uniform(0, 3)) {
      case 0: b.significand += static_cast<std::uint64_t>(Uniform(-1, 1)); break;
      case 1: b.signAndExponent ^= 0x8000; break;
      case 2:
        b.signAndExponent = static_cast<std::uint16_t>(b.signAndExponent + Uniform(-1, 1));
        break;
      default: b = Any(); break;
    }
    const bool canonical =
        (b.signAndExponent & 0x7FFF) == 0
            ? (b.significand & IntegerBit) == 0
            : (b.signAndExponent & 0x7FFF) != 0x7FFF && (b.significand & IntegerBit) != 0;
    Push(Compare, a, canonical ? b : a);
  }

  // Any double that is not a NaN (subnormals, both zeros, infinities) and any int.
  void Loads() {
    std::uint64_t bits = Bits();
    if (Uniform(0, 3) == 0) bits &= 0x800FFFFFFFFFFFFF;  // a subnormal or zero
    if (((bits >> 52) & 0x7FF) == 0x7FF) bits &= 0xFFF0000000000000;
    Push(FromDouble, {bits, 0});
    // Any int, or one next to 0 or to either end of the range (the bits wrap round).
    const std::int64_t near = std::int64_t{Uniform(-3, 3)} + (Coin() ? INT32_MIN : 0);
    Push(FromInt, {Uniform(0, 1) == 0 ? Bits() & 0xFFFFFFFF : static_cast<std::uint32_t>(near), 0});
  }
};

std::string Hex(Fields f) {
  char text[40];
  std::snprintf(text, sizeof text, "%04X:%016llX", f.signAndExponent,
                static_cast<unsigned long long>(f.significand));
  return text;
}

std::string Describe(const Case& c, const Outcome& unit, const Outcome& soft) {
  return std::string(OperationNames[c.operation]) + " of " + Hex(c.a) + ", " + Hex(c.b) +
         ": the unit gives " + Hex(unit.result) + " code " + std::to_string(unit.code) +
         ", the software type " + Hex(soft.result) + " code " + std::to_string(soft.code);
}

// What came up for an operation, so that the table is seen to reach what it was built for.
struct Seen {
  int exact = 0;
  int inexact = 0;
  int subnormal = 0;
  int codes[3] = {0, 0, 0};  // DivisionByZero, FloatingPointOverflow, InvalidOperation
};

TEST(SoftExtended, AgreesWithTheX87UnitOnEveryOperationOfAHardTable) {
  const Table table;
  std::vector<std::string> differences;
  Seen seen[OperationCount] = {};
  const unsigned short savedControlWord = ControlWord();
  LoadControlWord(MaskedControlWord);
  for (const Case& c : table.cases) {
    const Outcome unit = OnTheUnit(c);
    const Outcome soft = InSoftware(c);
    if (!(unit == soft) && differences.size() < 20) differences.push_back(Describe(c, unit, soft));
    Seen& count = seen[c.operation];
    if (unit.code == 0) {
      (unit.inexact ? count.inexact : count.exact) += 1;
      if (c.operation <= SquareRoot && IsSubnormal(unit.result)) ++count.subnormal;
      if (c.operation == ToDouble && unit.result.significand << 1 >> 53 == 0 &&
          unit.result.significand << 1 != 0) {
        ++count.subnormal;
      }
    } else {
      count.codes[unit.code == runtime::DivisionByZero          ? 0
                  : unit.code == runtime::FloatingPointOverflow ? 1
                                                                : 2] += 1;
    }
  }
  LoadControlWord(savedControlWord);
  for (const std::string& difference : differences) ADD_FAILURE() << difference;

  // Each operation met what it can meet: [exact, inexact, subnormal, /0, overflow, invalid].
  const bool expected[OperationCount][6] = {
      {true, true, true, false, true, true},      // add
      {true, true, true, false, true, true},      // subtract
      {true, true, true, false, true, true},      // multiply
      {true, true, true, true, true, true},       // divide
      {true, true, false, false, false, true},    // sqrt
      {true, true, true, false, true, false},     // to double
      {true, true, false, false, false, true},    // whole
      {true, false, false, false, false, false},  // compare
      {true, false, false, false, false, false},  // from double
      {true, false, false, false, false, false},  // from int
  };
  for (int op = 0; op < OperationCount; ++op) {
    const Seen& s = seen[op];
    const int counts[6] = {s.exact, s.inexact, s.subnormal, s.codes[0], s.codes[1], s.codes[2]};
    const char* names[6] = {"exact", "inexact", "subnormal", "/0", "overflow", "invalid"};
    for (int k = 0; k < 6; ++k) {
      if (expected[op][k]) {
        EXPECT_GT(counts[k], 0) << OperationNames[op] << ": no " << names[k] << " result";
      }
    }
  }
}

}  // namespace

// This test's trap hook: back to the case that trapped.
namespace runtime {

void ExtendedTrap(int code, const void*) {
  if (!trapReturnSet) std::abort();
  trappedCode = code;
  siglongjmp(trapReturn, 1);
}

}  // namespace runtime
