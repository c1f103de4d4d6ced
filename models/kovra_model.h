// An exact model of kovra's arithmetic, written with MPFR from the rules alone and sharing no code
// or constant with the program, so that the tests and fuzzers can compare the program's values with
// it bit for bit instead of within a tolerance.
//
// Every value of the model is an MPFR number of 64 bits. An extended step is computed at precision
// 64 in the extended exponent range, with subnormals and round to nearest, ties to even; a rounding
// to double rounds to 53 bits in the double range, subnormals included. No host floating-point type
// takes part: the model's roundings are MPFR's own, so a rounding the program moves from one step
// to the next shows as a difference in the last bit.
//
// The model traps as the floating-point environment of a run does: an overflow of the extended
// range or of a double store throws Trap{FloatingPointOverflow}, an invalid operation (infinity
// minus infinity, zero times infinity) throws Trap{InvalidOperation}. The model's functions take
// doubles as Reals holding double values.
#pragma once

#include <mpfr.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/failure_codes.h"

namespace kovra_model {

// Thrown where a run would end with the floating-point environment's report.
struct Trap {
  int code;
};

// One MPFR number of 64 bits.
class Real {
 public:
  Real();  // +0
  Real(const Real& other);
  Real& operator=(const Real& other);
  ~Real();

  mpfr_ptr get() { return value_; }
  mpfr_srcptr get() const { return value_; }

 private:
  mpfr_t value_;
};

// The double nearest to a decimal text, rounded once: the values of the examples.
Real NearestDouble(const char* decimal);
// An integer, exactly.
Real Integer(long value);
// Same value and same sign, zeros included; infinities compare equal to themselves.
bool SameValue(const Real& a, const Real& b);
// The value in hexadecimal and in decimal, for failure messages.
std::string Describe(const Real& value);

// Reading a real: the extended value of a text of the real grammar, accumulated digit by digit and
// scaled by a power of ten in up to three steps; false for text outside the grammar. Throws
// Trap{FloatingPointOverflow} when the scaling leaves the extended range.
bool ReadRealText(std::string_view text, Real& value);
// The scaling steps on their own, for 0 <= u < 5120.
Real MultiplyByPowerOfTen(const Real& value, int u);
Real DivideByPowerOfTen(const Real& value, int u);
// The store of a real into a double; an infinity is stored as it is. Throws
// Trap{FloatingPointOverflow} past the double range.
Real StoreAsDouble(const Real& value);

// The volume model: the slant length L and the radius d of the given base, both doubles.
struct Shape {
  Real L;
  Real d;
};

Real Height(const Shape& shape, const Real& a);
Real Volume(const Shape& shape, const Real& a);

// What one pass did: the sample indices where a descent fired, the index of the convergence (0
// when the pass did not converge), the range it left, and its 1001 samples.
struct Pass {
  std::vector<int> descents;
  int convergedAt = 0;
  Real lo;
  Real hi;
  std::vector<Real> samples;
};

// One pass of the grid search over [lo, hi]; true when it converged.
bool RefinePass(const Shape& shape, Real& lo, Real& hi, Pass* record = nullptr);

// The start of the search from L and D: d = D / 2 and the range lo = d, hi = L + d.
struct SearchStart {
  Shape shape;
  Real lo;
  Real hi;
};
SearchStart StartSearch(const Real& L, const Real& D);

// The whole search as the program runs it from L and D: passes from the start until one converges,
// then Volume(lo). The passes are recorded when recordPasses is set.
struct SearchResult {
  Shape shape;
  Real answer;
  std::vector<Pass> passes;
};
SearchResult Search(const Real& L, const Real& D, bool recordPasses = false);

// The writer's digit layer: the decimal exponent e and the lead digit (position 0) with the 18
// digits of the scaled value (positions 1 to 18), before any rounding at a position.
struct DigitString {
  int exponent = 0;
  int digits[19] = {};
};
DigitString MakeDigitString(const Real& value);

// The answer's text with ten decimals, fixed or exponential, without its line end.
std::string WriteWithTenDecimals(const Real& answer);

// A whole run on the bytes of kovra.in: the exit code, and the line written (without its line end)
// when the code is 0.
struct RunResult {
  int code = 0;
  std::string line;
};
RunResult RunKovra(std::string_view input);

// The two halves of a run: reading L and D from kovra.in (InvalidNumber for invalid text,
// FloatingPointOverflow for a real past the double range), and the search and the answer's text
// from them.
struct Input {
  int code = 0;
  Real L;
  Real D;
};
Input ReadInput(std::string_view input);
RunResult RunFrom(const Input& input);

}  // namespace kovra_model
