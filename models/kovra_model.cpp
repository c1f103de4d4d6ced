#include "models/kovra_model.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kovra_model {

namespace {

constexpr mpfr_prec_t ExtendedBits = 64;
constexpr mpfr_prec_t DoubleBits = 53;
// Exponent ranges in MPFR's terms (a value is m * 2^e with 1/2 <= m < 1), with emin lowered so that
// the smallest subnormal is a normal MPFR number: mpfr_subnormalize then rounds to the bits a
// subnormal keeps. Extended: largest below 2^16384, smallest subnormal 2^-16445. Double: largest
// below 2^1024, smallest subnormal 2^-1074.
constexpr mpfr_exp_t ExtendedEmin = -16444;
constexpr mpfr_exp_t ExtendedEmax = 16384;
constexpr mpfr_exp_t DoubleEmin = -1073;
constexpr mpfr_exp_t DoubleEmax = 1024;

constexpr int Subdivisions = 1000;
constexpr int InfinityExponent = 5120;
// The exponent's value stops mattering well before this: t is then past +-5120 whatever the
// number of digits after the point (fewer than 64).
constexpr long ExponentSaturation = 100000;
constexpr int FixedDecimals = 10;
constexpr int LastExponentOfFixedForm = 35;
constexpr int ExponentialRoundAt = 2;
constexpr int DigitsOfScaledValue = 18;
constexpr std::size_t LongestRealText = 64;

// Holds the model's exponent range for one public call and puts back MPFR's own afterwards.
class Range {
 public:
  Range(mpfr_exp_t emin, mpfr_exp_t emax) : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    Set(emin, emax);
  }
  ~Range() { Set(emin_, emax_); }
  Range(const Range&) = delete;
  Range& operator=(const Range&) = delete;

 private:
  static void Set(mpfr_exp_t emin, mpfr_exp_t emax) {
    // Widen first so that neither call meets an empty range.
    mpfr_set_emin(mpfr_get_emin() < emin ? mpfr_get_emin() : emin);
    mpfr_set_emax(emax);
    mpfr_set_emin(emin);
  }
  mpfr_exp_t emin_;
  mpfr_exp_t emax_;
};

// Every public call computes in the extended range, starting with no trap pending.
struct ExtendedRange : Range {
  ExtendedRange() : Range(ExtendedEmin, ExtendedEmax) { mpfr_clear_flags(); }
};

// A few numbers made once and kept for the whole process: the model's constants and the
// registers of the search, so that the inner loop allocates nothing.
struct Number {
  Number() { mpfr_init2(value, ExtendedBits); }
  ~Number() { mpfr_clear(value); }
  mpfr_t value;
};

// The result of one extended step: subnormal if it must be, and the environment's traps.
void Extended(mpfr_ptr result, int ternary) {
  // Most results lie well inside the normal range, where nothing is left to do.
  if (mpfr_regular_p(result) && mpfr_get_exp(result) > ExtendedEmin + ExtendedBits &&
      mpfr_get_exp(result) < ExtendedEmax) {
    return;
  }
  mpfr_subnormalize(result, ternary, MPFR_RNDN);
  if (mpfr_nan_p(result)) throw Trap{runtime::InvalidOperation};
  if (mpfr_overflow_p()) {
    mpfr_clear_overflow();
    throw Trap{runtime::FloatingPointOverflow};
  }
}

void Add(mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr b) { Extended(r, mpfr_add(r, a, b, MPFR_RNDN)); }
void Subtract(mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr b) {
  Extended(r, mpfr_sub(r, a, b, MPFR_RNDN));
}
void Multiply(mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr b) {
  Extended(r, mpfr_mul(r, a, b, MPFR_RNDN));
}
void Divide(mpfr_ptr r, mpfr_srcptr a, mpfr_srcptr b) {
  const int ternary = mpfr_div(r, a, b, MPFR_RNDN);
  if (mpfr_divby0_p()) {
    mpfr_clear_divby0();
    throw Trap{runtime::DivisionByZero};
  }
  Extended(r, ternary);
}
void SquareRoot(mpfr_ptr r, mpfr_srcptr a) { Extended(r, mpfr_sqrt(r, a, MPFR_RNDN)); }

// Rounds an extended value (in the extended range) to double: once to 53 bits, then into the double
// range, then to the bits a subnormal keeps, each step told the direction of the one before so that
// the value is rounded only once. An infinity stays as it is; a finite value past the largest
// double traps.
void RoundToDouble(mpfr_ptr result, mpfr_srcptr value) {
  static Number narrow;
  static std::once_flag narrowed;
  std::call_once(narrowed, [] { mpfr_set_prec(narrow.value, DoubleBits); });
  if (mpfr_inf_p(value) || mpfr_zero_p(value)) {
    mpfr_set(result, value, MPFR_RNDN);
    return;
  }
  // Well inside the normal doubles (at or above 2^-1022, below 2^1023 so that rounding up cannot
  // leave the range) the rounding to 53 bits is all there is to it.
  if (mpfr_get_exp(value) >= DoubleEmin + DoubleBits - 1 && mpfr_get_exp(value) < DoubleEmax) {
    mpfr_set(narrow.value, value, MPFR_RNDN);
    mpfr_set(result, narrow.value, MPFR_RNDN);
    return;
  }
  int ternary = mpfr_set(narrow.value, value, MPFR_RNDN);
  bool overflow = mpfr_inf_p(narrow.value);
  {
    Range doubleRange(DoubleEmin, DoubleEmax);
    ternary = mpfr_check_range(narrow.value, ternary, MPFR_RNDN);
    mpfr_subnormalize(narrow.value, ternary, MPFR_RNDN);
    overflow = overflow || mpfr_inf_p(narrow.value);
  }
  mpfr_clear_overflow();
  if (overflow) throw Trap{runtime::FloatingPointOverflow};
  mpfr_set(result, narrow.value, MPFR_RNDN);
}

// The power of ten rounded once to 64 bits, for the exponents the three scaling steps use.
class PowersOfTen {
 public:
  PowersOfTen() {
    for (int i = 0; i < 32; ++i) Make(by1_[i].value, i);
    for (int i = 0; i < 16; ++i) Make(by32_[i].value, 32 * i);
    for (int i = 0; i < 10; ++i) Make(by512_[i].value, 512 * i);
  }
  mpfr_srcptr By1(int i) const { return by1_[i].value; }
  mpfr_srcptr By32(int i) const { return by32_[i].value; }
  mpfr_srcptr By512(int i) const { return by512_[i].value; }

 private:
  static void Make(mpfr_ptr power, int exponent) {
    mpfr_ui_pow_ui(power, 10, static_cast<unsigned long>(exponent), MPFR_RNDN);
  }
  Number by1_[32], by32_[16], by512_[10];
};

const PowersOfTen& Powers() {
  static const PowersOfTen powers;
  return powers;
}

using Step = void (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr);

// By 10^(u mod 32); then by 10^(32 * ((u div 32) mod 16)) unless that is 1; then by
// 10^(512 * (u div 512)) unless that is 1. Each step rounded to extended.
void ScaleByPowerOfTen(mpfr_ptr value, int u, Step step) {
  const PowersOfTen& powers = Powers();
  step(value, value, powers.By1(u % 32));
  if ((u / 32) % 16 != 0) step(value, value, powers.By32((u / 32) % 16));
  if (u / 512 != 0) step(value, value, powers.By512(u / 512));
}

// The extended value nearest to pi / 3 and to 10^-12, each rounded once from a value exact to far
// more bits than the 64 kept.
struct SearchConstants {
  SearchConstants() {
    mpfr_t wide;
    mpfr_init2(wide, 256);
    mpfr_const_pi(wide, MPFR_RNDN);
    mpfr_div_ui(wide, wide, 3, MPFR_RNDN);
    mpfr_set(piOverThree.value, wide, MPFR_RNDN);
    mpfr_clear(wide);
    mpfr_set_str(tolerance.value, "1e-12", 10, MPFR_RNDN);
    mpfr_set_ui(subdivisions.value, Subdivisions, MPFR_RNDN);
  }
  Number piOverThree, tolerance, subdivisions;
};

const SearchConstants& Constants() {
  static const SearchConstants constants;
  return constants;
}

// The search's working numbers, kept across calls.
struct Registers {
  Number q, r, r2, t, h, u, w, product, position, difference, height;
  Number samples[Subdivisions + 1];
};

Registers& Work() {
  static Registers registers;
  return registers;
}

// Height(a) into result, using the registers q, r, r2 and t.
void HeightOf(mpfr_ptr result, const Shape& shape, mpfr_srcptr a) {
  Registers& work = Work();
  Multiply(work.q.value, shape.L.get(), shape.L.get());
  Subtract(work.r.value, a, shape.d.get());
  Multiply(work.r2.value, work.r.value, work.r.value);
  Subtract(work.t.value, work.q.value, work.r2.value);
  // Past the flat end of the range the radicand is negative: the program gives that sample the
  // flat end's height, 0.
  if (mpfr_sgn(work.t.value) < 0) {
    mpfr_set_zero(result, 1);
    return;
  }
  SquareRoot(work.t.value, work.t.value);
  RoundToDouble(result, work.t.value);
}

// Volume(a) into result: (pi/3 * h) * ((a*a + d*d) + d*a).
void VolumeOf(mpfr_ptr result, const Shape& shape, mpfr_srcptr a) {
  Registers& work = Work();
  HeightOf(work.h.value, shape, a);
  Multiply(work.u.value, Constants().piOverThree.value, work.h.value);
  Multiply(work.w.value, a, a);
  Multiply(work.product.value, shape.d.get(), shape.d.get());
  Add(work.w.value, work.w.value, work.product.value);
  Multiply(work.product.value, shape.d.get(), a);
  Add(work.w.value, work.w.value, work.product.value);
  Multiply(work.u.value, work.u.value, work.w.value);
  RoundToDouble(result, work.u.value);
}

// i * step + lo: the product rounded to extended (it is exact), the sum too, then the double.
void PositionOf(mpfr_ptr result, long i, mpfr_srcptr step, mpfr_srcptr lo) {
  Registers& work = Work();
  Extended(work.position.value, mpfr_mul_si(work.position.value, step, i, MPFR_RNDN));
  Add(work.position.value, work.position.value, lo);
  RoundToDouble(result, work.position.value);
}

bool IsBlank(unsigned char byte) { return byte <= 32; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The file's bytes as the readers see them: up to the first byte 26.
std::string_view DataOf(std::string_view input) {
  const std::size_t end = input.find('\x1A');
  return end == std::string_view::npos ? input : input.substr(0, end);
}

// One real read from data at position at: blanks skipped, then a token of at most 64 non-blank
// bytes. Reads as 0 at the end of the data; records InvalidNumber for a run outside the grammar.
Real ReadRealAt(std::string_view data, std::size_t& at, bool& invalid) {
  while (at < data.size() && IsBlank(static_cast<unsigned char>(data[at]))) ++at;
  const std::size_t start = at;
  while (at < data.size() && at - start < LongestRealText &&
         !IsBlank(static_cast<unsigned char>(data[at]))) {
    ++at;
  }
  Real value;
  if (at == start) return value;
  if (!ReadRealText(data.substr(start, at - start), value)) {
    invalid = true;
    return Real();
  }
  return StoreAsDouble(value);
}

// The digit string rounded half up at position n: the carry may run into the lead digit.
void RoundAt(DigitString& string, int n) {
  if (n >= DigitsOfScaledValue) return;
  const bool up = string.digits[n + 1] >= 5;
  for (int at = n + 1; at <= DigitsOfScaledValue; ++at) string.digits[at] = 0;
  for (int at = n; up && at >= 0; --at) {
    if (string.digits[at] < 9) {
      ++string.digits[at];
      break;
    }
    string.digits[at] = 0;
  }
}

// Position at of the digit string, 0 past the 18 digits the value gives.
char DigitAt(const DigitString& string, int at) {
  return static_cast<char>('0' + (at <= DigitsOfScaledValue ? string.digits[at] : 0));
}

std::string ExponentialForm(DigitString string) {
  RoundAt(string, ExponentialRoundAt);
  const bool leadIsFirst = string.digits[0] != 0;
  const int first = leadIsFirst ? 0 : 1;
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "%04d", string.exponent + (leadIsFirst ? 1 : 0));
  return std::string(" ") + DigitAt(string, first) + '.' + DigitAt(string, first + 1) + "E+" +
         exponent;
}

std::string FixedForm(DigitString string) {
  const int integerDigits = string.exponent + 1;
  RoundAt(string, integerDigits + FixedDecimals);
  std::string text;
  if (string.digits[0] != 0) text += DigitAt(string, 0);
  for (int at = 1; at <= integerDigits; ++at) text += DigitAt(string, at);
  text += '.';
  for (int at = integerDigits + 1; at <= integerDigits + FixedDecimals; ++at) {
    text += DigitAt(string, at);
  }
  return text;
}

}  // namespace

Real::Real() {
  mpfr_init2(value_, ExtendedBits);
  mpfr_set_zero(value_, 1);
}
Real::Real(const Real& other) {
  mpfr_init2(value_, ExtendedBits);
  mpfr_set(value_, other.value_, MPFR_RNDN);
}
Real& Real::operator=(const Real& other) {
  mpfr_set(value_, other.value_, MPFR_RNDN);
  return *this;
}
Real::~Real() { mpfr_clear(value_); }

Real NearestDouble(const char* decimal) {
  mpfr_t narrow;
  mpfr_init2(narrow, DoubleBits);
  Real value;
  {
    Range doubleRange(DoubleEmin, DoubleEmax);
    const int ternary = mpfr_set_str(narrow, decimal, 10, MPFR_RNDN);
    mpfr_subnormalize(narrow, ternary, MPFR_RNDN);
  }
  mpfr_set(value.get(), narrow, MPFR_RNDN);
  mpfr_clear(narrow);
  return value;
}

Real Integer(long value) {
  Real real;
  mpfr_set_si(real.get(), value, MPFR_RNDN);
  return real;
}

bool SameValue(const Real& a, const Real& b) {
  return mpfr_signbit(a.get()) == mpfr_signbit(b.get()) &&
         (mpfr_equal_p(a.get(), b.get()) || (mpfr_nan_p(a.get()) && mpfr_nan_p(b.get())));
}

std::string Describe(const Real& value) {
  char text[128];
  mpfr_snprintf(text, sizeof text, "%Ra (%.25Rg)", value.get(), value.get());
  return text;
}

bool ReadRealText(std::string_view text, Real& value) {
  ExtendedRange range;
  std::size_t at = 0;
  const auto next = [&] { return at < text.size() ? text[at] : '\0'; };
  const bool negative = next() == '-';
  if (next() == '+' || next() == '-') {
    ++at;
    if (at == text.size()) return false;  // a sign needs a byte after it
  }
  Number accumulated, ten;
  mpfr_set_zero(accumulated.value, 1);
  mpfr_set_ui(ten.value, 10, MPFR_RNDN);
  long digitsAfterPoint = 0;
  const auto accumulate = [&](char digit) {
    Multiply(accumulated.value, accumulated.value, ten.value);
    Extended(accumulated.value, mpfr_add_ui(accumulated.value, accumulated.value,
                                            static_cast<unsigned long>(digit - '0'), MPFR_RNDN));
  };
  for (; IsDigit(next()); ++at) accumulate(next());
  if (next() == '.') {
    for (++at; IsDigit(next()); ++at, ++digitsAfterPoint) accumulate(next());
  }
  long exponent = 0;
  if (next() == 'E' || next() == 'e') {
    ++at;
    const bool negativeExponent = next() == '-';
    if (next() == '+' || next() == '-') ++at;
    if (!IsDigit(next())) return false;
    for (; IsDigit(next()); ++at) {
      exponent = exponent * 10 + (next() - '0');
      if (exponent > ExponentSaturation) exponent = ExponentSaturation;
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (at != text.size()) return false;

  const long t = exponent - digitsAfterPoint;
  if (t >= InfinityExponent) {
    mpfr_set_inf(accumulated.value, 1);
  } else if (t <= -InfinityExponent) {
    mpfr_set_zero(accumulated.value, 1);
  } else if (t > 0) {
    ScaleByPowerOfTen(accumulated.value, static_cast<int>(t), Multiply);
  } else if (t < 0) {
    ScaleByPowerOfTen(accumulated.value, static_cast<int>(-t), Divide);
  }
  if (negative) mpfr_neg(accumulated.value, accumulated.value, MPFR_RNDN);
  mpfr_set(value.get(), accumulated.value, MPFR_RNDN);
  return true;
}

Real MultiplyByPowerOfTen(const Real& value, int u) {
  ExtendedRange range;
  Real scaled = value;
  ScaleByPowerOfTen(scaled.get(), u, Multiply);
  return scaled;
}

Real DivideByPowerOfTen(const Real& value, int u) {
  ExtendedRange range;
  Real scaled = value;
  ScaleByPowerOfTen(scaled.get(), u, Divide);
  return scaled;
}

Real StoreAsDouble(const Real& value) {
  ExtendedRange range;
  Real stored;
  RoundToDouble(stored.get(), value.get());
  return stored;
}

Real Height(const Shape& shape, const Real& a) {
  ExtendedRange range;
  Real height;
  HeightOf(height.get(), shape, a.get());
  return height;
}

Real Volume(const Shape& shape, const Real& a) {
  ExtendedRange range;
  Real volume;
  VolumeOf(volume.get(), shape, a.get());
  return volume;
}

bool RefinePass(const Shape& shape, Real& lo, Real& hi, Pass* record) {
  ExtendedRange range;
  Registers& work = Work();
  Number step;
  Subtract(step.value, hi.get(), lo.get());
  Divide(step.value, step.value, Constants().subdivisions.value);
  RoundToDouble(step.value, step.value);

  mpfr_ptr samples[Subdivisions + 1];
  for (int i = 0; i <= Subdivisions; ++i) samples[i] = work.samples[i].value;
  VolumeOf(samples[0], shape, lo.get());
  for (int i = 1; i <= Subdivisions; ++i) {
    PositionOf(work.position.value, i, step.value, lo.get());
    VolumeOf(samples[i], shape, work.position.value);
  }
  if (record != nullptr) {
    record->samples.resize(Subdivisions + 1);
    for (int i = 0; i <= Subdivisions; ++i)
      mpfr_set(record->samples[static_cast<std::size_t>(i)].get(), samples[i], MPFR_RNDN);
  }

  bool rising = true;
  bool converged = false;
  for (int i = 1; i <= Subdivisions && !converged; ++i) {
    Subtract(work.difference.value, samples[i], samples[i - 1]);
    if (mpfr_cmpabs(work.difference.value, Constants().tolerance.value) <= 0) {
      PositionOf(lo.get(), i - 1, step.value, lo.get());
      if (record != nullptr) record->convergedAt = i;
      converged = true;
      break;
    }
    if (rising && mpfr_less_p(samples[i], samples[i - 1])) {
      Real base = lo;
      PositionOf(hi.get(), i, step.value, base.get());
      if (i > 1) PositionOf(lo.get(), i - 2, step.value, base.get());
      rising = false;
      if (record != nullptr) record->descents.push_back(i);
    }
    if (mpfr_greaterequal_p(samples[i], samples[i - 1])) rising = true;
  }
  if (record != nullptr) {
    record->lo = lo;
    record->hi = hi;
  }
  return converged;
}

SearchStart StartSearch(const Real& L, const Real& D) {
  ExtendedRange range;
  SearchStart start;
  start.shape.L = L;
  Number two, d;
  mpfr_set_ui(two.value, 2, MPFR_RNDN);
  Divide(d.value, D.get(), two.value);
  RoundToDouble(start.shape.d.get(), d.value);
  start.lo = start.shape.d;
  Add(start.hi.get(), L.get(), start.shape.d.get());
  RoundToDouble(start.hi.get(), start.hi.get());
  return start;
}

SearchResult Search(const Real& L, const Real& D, bool recordPasses) {
  SearchStart start = StartSearch(L, D);
  ExtendedRange range;
  SearchResult result;
  result.shape = start.shape;
  for (;;) {
    Pass pass;
    const bool converged =
        RefinePass(result.shape, start.lo, start.hi, recordPasses ? &pass : nullptr);
    if (recordPasses) result.passes.push_back(std::move(pass));
    if (converged) break;
  }
  VolumeOf(result.answer.get(), result.shape, start.lo.get());
  return result;
}

DigitString MakeDigitString(const Real& value) {
  ExtendedRange range;
  DigitString string;
  Number s;
  mpfr_set(s.value, value.get(), MPFR_RNDN);
  if (mpfr_cmp_ui(s.value, 10) >= 0) {
    for (;;) {
      // b with 2^b <= s < 2^(b+1); k = floor(b * 19728 / 65536)
      const long b = static_cast<long>(mpfr_get_exp(s.value)) - 1;
      const long k = b * 19728 / 65536;
      if (k == 0) break;
      string.exponent += static_cast<int>(k);
      ScaleByPowerOfTen(s.value, static_cast<int>(k), Divide);
    }
  }
  Multiply(s.value, s.value, Powers().By1(17));
  mpfr_rint(s.value, s.value, MPFR_RNDN);  // to a whole number, ties to even
  // s < 16, so the whole number is below 1.6 * 10^18 and fits 64 bits.
  static_assert(sizeof(unsigned long) == 8);
  unsigned long whole = mpfr_get_ui(s.value, MPFR_RNDN);
  constexpr unsigned long TenToThe18 = 1000000000000000000UL;
  if (whole >= TenToThe18) {
    whole -= TenToThe18;
    string.digits[0] = 1;
  }
  for (int at = DigitsOfScaledValue; at >= 1; --at) {
    string.digits[at] = static_cast<int>(whole % 10);
    whole /= 10;
  }
  return string;
}

std::string WriteWithTenDecimals(const Real& answer) {
  const DigitString string = MakeDigitString(answer);
  return string.exponent > LastExponentOfFixedForm ? ExponentialForm(string) : FixedForm(string);
}

Input ReadInput(std::string_view input) {
  Input result;
  try {
    const std::string_view data = DataOf(input);
    std::size_t at = 0;
    bool invalid = false;
    result.L = ReadRealAt(data, at, invalid);
    result.D = ReadRealAt(data, at, invalid);
    if (invalid) result.code = runtime::InvalidNumber;
  } catch (const Trap& trap) {
    result.code = trap.code;
  }
  return result;
}

RunResult RunFrom(const Input& input) {
  RunResult result;
  result.code = input.code;
  if (input.code != 0) return result;
  try {
    result.line = WriteWithTenDecimals(Search(input.L, input.D).answer);
  } catch (const Trap& trap) {
    result.code = trap.code;
  }
  return result;
}

RunResult RunKovra(std::string_view input) { return RunFrom(ReadInput(input)); }

}  // namespace kovra_model
