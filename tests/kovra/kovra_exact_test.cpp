// kovra's arithmetic against the exact model, bit for bit, on seeded adversarial inputs: reading
// texts of 19 and 20 significant digits and up to 64 bytes, exponents at both ends of the double
// and extended ranges, halfway cases of the roundings, shapes with L near D and near D/2, searches
// of one pass and of many, answers on both sides of 2^120. A rounding moved from one step to the
// next changes a last bit somewhere here.
//
// The functions run in this process with the floating-point exceptions silent; where the model
// traps, the program's own flags must show the same exception. Whole runs of the built program,
// with the environment trapping, are compared with the model's run at the end.
//
// KOVRA_SWEEP_SCALE (default 1) multiplies the number of cases of every sweep for a longer run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/arithmetic/extended.h"
#include "common/run_error.h"
#include "kovra/powers_of_ten.h"
#include "kovra/real_reader.h"
#include "kovra/real_writer.h"
#include "kovra/volume_search.h"
#include "models/kovra_model.h"
#include "tests/support/extended_host.h"
#include "tests/support/program_run.h"

namespace {

using kovra_model::Real;
using runtime::Extended;

int Scale() {
  const char* scale = std::getenv("KOVRA_SWEEP_SCALE");
  return scale != nullptr && std::atoi(scale) > 0 ? std::atoi(scale) : 1;
}

Real Of(Extended value) {
  Real real;
  mpfr_set_ld(real.get(), testing_support::HostOf(value),
              MPFR_RNDN);  // exact: 64 bits hold any extended value
  return real;
}
double DoubleOf(const Real& real) { return mpfr_get_d(real.get(), MPFR_RNDN); }
Extended ExtendedOf(const Real& real) {
  return testing_support::ExtendedOf(mpfr_get_ld(real.get(), MPFR_RNDN));
}

// The model's value, or the code it trapped with.
struct ModelOutcome {
  int code = 0;
  Real value;
};

template <typename Action>
ModelOutcome FromModel(Action&& action) {
  ModelOutcome outcome;
  try {
    outcome.value = action();
  } catch (const kovra_model::Trap& trap) {
    outcome.code = trap.code;
  }
  return outcome;
}

// The exceptions the program's arithmetic raised while the environment kept them silent; with the
// environment trapping, the first of them would have ended the run.
struct ProgramFlags {
  bool overflow = false;
  bool invalid = false;
  bool Raised(int code) const {
    return (code == runtime::FloatingPointOverflow && overflow) ||
           (code == runtime::InvalidOperation && invalid);
  }
  bool Any() const { return overflow || invalid; }
};

// Where a trap of the software type returns to, while Flags below runs an action of it.
sigjmp_buf trapReturn;
bool trapReturnSet = false;
int trappedCode = 0;

#if defined(RUNTIME_X87_EXTENDED)
template <typename Action>
ProgramFlags Flags(Action&& action) {
  std::feclearexcept(FE_ALL_EXCEPT);
  action();
  ProgramFlags flags;
  flags.overflow = std::fetestexcept(FE_OVERFLOW) != 0;
  flags.invalid = std::fetestexcept(FE_INVALID) != 0;
  std::feclearexcept(FE_ALL_EXCEPT);
  return flags;
}
#else
// The software type ends the run at the failing operation, as the trapping x87 unit would: its
// report goes out, and the ending of a run below, which this test puts in place of the runtime's,
// brings the code back here. No frame in between holds an object with a destructor. The report
// goes to /dev/null meanwhile, away from the test's own output.

template <typename Action>
ProgramFlags Flags(Action&& action) {
  static const int devNull = ::open("/dev/null", O_WRONLY);
  static const int testOutput = ::dup(STDOUT_FILENO);
  std::fflush(stdout);
  ::dup2(devNull, STDOUT_FILENO);
  ProgramFlags flags;
  trapReturnSet = true;
  if (sigsetjmp(trapReturn, 1) == 0) {
    action();
  } else {
    flags.overflow = trappedCode == runtime::FloatingPointOverflow;
    flags.invalid = trappedCode == runtime::InvalidOperation;
  }
  trapReturnSet = false;
  ::dup2(testOutput, STDOUT_FILENO);
  return flags;
}
#endif

// The program's store into a double, out of line so that the flags are read around it.
[[gnu::noinline]] double StoreAsDouble(Extended value) { return runtime::RoundToDouble(value); }

// Same value and sign, or the same trap.
::testing::AssertionResult Agree(const ModelOutcome& model, const ProgramFlags& flags,
                                 const Real& program) {
  if (model.code != 0) {
    if (flags.Raised(model.code)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the model traps with " << model.code
                                         << ", the program gave " << kovra_model::Describe(program);
  }
  if (flags.Any()) {
    return ::testing::AssertionFailure()
           << "the program raised " << (flags.overflow ? "overflow" : "invalid")
           << ", the model gave " << kovra_model::Describe(model.value);
  }
  if (kovra_model::SameValue(model.value, program)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "program " << kovra_model::Describe(program) << ", model "
                                       << kovra_model::Describe(model.value);
}

struct Sweep : ::testing::Test {
  std::mt19937_64 random{20261212};
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
  bool OneIn(int n) { return Uniform(1, n) == 1; }
  std::string Digits(int count, bool leadingNonZero) {
    std::string digits;
    for (int i = 0; i < count; ++i) {
      digits += static_cast<char>('0' + (i == 0 && leadingNonZero ? Uniform(1, 9) : Uniform(0, 9)));
    }
    return digits;
  }
};

// ---- Reading ----------------------------------------------------------------------------------

// Decimal exponents where reading changes behaviour: the double's overflow and subnormals, the
// extended range's ends, the edge of t = +-5120, the plain middle.
constexpr int InterestingExponents[] = {0,     1,     18,    19,   20,   27,    28,    308,  309,
                                        -307,  -308,  -323,  -324, -325, 4931,  4932,  4933, -4931,
                                        -4950, -4951, -4952, 5119, 5120, -5119, -5120, 5200, -5200};

// A text of the real grammar: a sign or none, significant digits (19 or 20 most often), leading
// zeros and a point anywhere, an exponent that puts the value near one of the interesting decimal
// exponents. At most 64 bytes, as a run is.
std::string RealText(Sweep& sweep) {
  std::mt19937_64& random = sweep.random;
  const int significant = std::uniform_int_distribution<int>(0, 9)(random) < 6
                              ? std::uniform_int_distribution<int>(19, 20)(random)
                              : std::uniform_int_distribution<int>(1, 40)(random);
  std::string digits =
      std::string(sweep.OneIn(4)
                      ? static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 20)(random))
                      : 0,
                  '0') +
      sweep.Digits(significant, true);
  if (sweep.OneIn(4)) {
    digits += std::string(
        static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 20)(random)), '0');
  }
  const int point = sweep.OneIn(3) ? -1
                                   : std::uniform_int_distribution<int>(
                                         0, static_cast<int>(digits.size()))(random);
  const int target = InterestingExponents[std::uniform_int_distribution<std::size_t>(
                         0, std::size(InterestingExponents) - 1)(random)] +
                     std::uniform_int_distribution<int>(-2, 2)(random);
  const int integerDigits = point < 0 ? static_cast<int>(digits.size()) : point;
  const long exponent = target - integerDigits;
  std::string text = sweep.OneIn(3) ? (sweep.OneIn(2) ? "-" : "+") : "";
  if (point < 0) {
    text += digits;
  } else {
    const auto at = static_cast<std::size_t>(point);
    text += digits.substr(0, at) + "." + digits.substr(at);
  }
  if (exponent != 0 || sweep.OneIn(4)) {
    text += sweep.OneIn(2) ? 'e' : 'E';
    text += std::to_string(exponent);
  }
  if (text.size() > kovra::MaxRealLength) text = text.substr(text.size() - kovra::MaxRealLength);
  // Now and then one byte is put in that the grammar may refuse: a second sign or point, a stray
  // exponent letter, a comma.
  if (sweep.OneIn(10)) {
    text[std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random)] =
        "+-.eE,x"[sweep.Uniform(0, 6)];
  }
  return text;
}

// Integers exactly halfway between two values of 64 bits (2^64 + odd, 20 digits) or of 53 bits
// (2^53 + odd, 16 digits), so that the accumulation or the store must break a tie to even.
std::string HalfwayText(std::mt19937_64& random) {
  const bool extended = random() % 2 == 0;
  const unsigned __int128 base = static_cast<unsigned __int128>(1) << (extended ? 64 : 53);
  const unsigned __int128 odd =
      (random() % (extended ? 0x7FFFFFFFFFFFFFFFULL : (1ULL << 52))) * 2 + 1;
  unsigned __int128 value = base + odd;
  std::string digits;
  for (; value != 0; value /= 10) digits += static_cast<char>('0' + static_cast<int>(value % 10));
  std::reverse(digits.begin(), digits.end());
  switch (random() % 3) {
    case 0: return digits;
    case 1: return digits + ".000";
    default:
      return digits.substr(0, 5) + "." + digits.substr(5) + "e" + std::to_string(digits.size() - 5);
  }
}

// What a text read as, so that the sweep can show it reached every kind.
enum class Reading {
  Invalid,
  Trapped,
  Infinite,
  ExtendedSubnormal,
  DoubleSubnormal,
  Ordinary,
  Count
};

bool IsExtendedSubnormal(const Real& value) {
  return mpfr_regular_p(value.get()) && mpfr_get_exp(value.get()) < -16381;
}
bool IsDoubleSubnormal(const Real& value) {
  return mpfr_regular_p(value.get()) && mpfr_get_exp(value.get()) < -1021;
}

Reading CheckReading(const std::string& text) {
  SCOPED_TRACE(text);
  Real modelValue;
  bool modelValid = false;
  const ModelOutcome model = FromModel([&] {
    modelValid = kovra_model::ReadRealText(text, modelValue);
    return modelValue;
  });
  Extended value = 0;
  bool valid = false;
  const ProgramFlags flags = Flags([&] { valid = kovra::ParseReal(text, value); });
  // Only a text of the grammar is scaled, so a trap means one was read: the x87 unit's trap would
  // come at the next instruction, the software type's ends the reading before it returns.
  const bool accepted = valid || flags.Any();
  EXPECT_EQ(accepted, model.code != 0 || modelValid);
  if (!accepted) return Reading::Invalid;
  EXPECT_TRUE(Agree(model, flags, Of(value))) << "reading";
  if (model.code != 0) return Reading::Trapped;
  double stored = 0;
  const ProgramFlags storeFlags = Flags([&] { stored = StoreAsDouble(value); });
  const ModelOutcome modelStored =
      FromModel([&] { return kovra_model::StoreAsDouble(model.value); });
  EXPECT_TRUE(Agree(modelStored, storeFlags, Of(stored))) << "store";
  if (modelStored.code != 0) return Reading::Trapped;
  if (mpfr_inf_p(model.value.get())) return Reading::Infinite;
  if (IsExtendedSubnormal(model.value)) return Reading::ExtendedSubnormal;
  if (IsDoubleSubnormal(modelStored.value)) return Reading::DoubleSubnormal;
  return Reading::Ordinary;
}

TEST_F(Sweep, ReadingMatchesTheModel) {
  const char* const fixed[] = {
      "18446744073709551617",
      "18446744073709551619",
      "9007199254740993",
      "9007199254740995",
      "1.7976931348623157e308",
      "1.7976931348623158e308",
      "1.797693134862315807e308",
      "1.79769313486231580793728971405301e308",
      "4.9406564584124654e-324",
      "2.4703282292062327e-324",
      "2.4703282292062328e-324",
      "1.18973149535723176502e4932",
      "1.18973149535723176508e4932",
      "3.64519953188247460253e-4951",
      "1.82259976594123730126e-4951",
      "9.99999999999999999999e4931",
      "1e5119",
      "1e-5119",
      "0.000000000000000000000000000000000000000000000000000000000001e-5060",
      "1234567890123456789012345678901234567890123456789012345678901234",
      "-.5",
      "E7",
      "-.",
      "."};
  int reached[static_cast<int>(Reading::Count)] = {};
  for (const char* text : fixed) ++reached[static_cast<int>(CheckReading(text))];
  for (int i = 0; i < 4000 * Scale() && !HasFailure(); ++i)
    ++reached[static_cast<int>(CheckReading(RealText(*this)))];
  for (int i = 0; i < 1000 * Scale() && !HasFailure(); ++i) CheckReading(HalfwayText(random));
  // Every kind of outcome came up, so none of them went unchecked.
  for (int kind = 0; kind < static_cast<int>(Reading::Count); ++kind)
    EXPECT_GT(reached[kind], 10) << kind;
}

TEST_F(Sweep, ScalingByPowersOfTenMatchesTheModel) {
  int overflows = 0, subnormals = 0;
  for (int i = 0; i < 3000 * Scale(); ++i) {
    const int u = OneIn(4) ? Uniform(0, 64) : Uniform(0, kovra::MaxScaleExponent);
    const bool multiply = OneIn(2);
    // A random 64-bit significand, its exponent often placed so the result lands near an end of the
    // extended range (where the result overflows or becomes subnormal).
    Real start;
    const long shift = static_cast<long>(std::llround(u * 3.321928094887362));
    long exponent = Uniform(-200, 200);
    if (OneIn(2))
      exponent =
          multiply ? 16384 - 64 - shift + Uniform(-3, 3) : -16382 - 64 + shift + Uniform(-70, 3);
    mpfr_set_ui_2exp(start.get(), random() | (1ULL << 63), exponent, MPFR_RNDN);
    if (mpfr_get_exp(start.get()) > 16384 || mpfr_get_exp(start.get()) < -16381) continue;
    SCOPED_TRACE(kovra_model::Describe(start) + (multiply ? " * 10^" : " / 10^") +
                 std::to_string(u));
    const Extended input = ExtendedOf(start);
    Extended result = 0;
    const ProgramFlags flags = Flags([&] {
      result =
          multiply ? kovra::MultiplyByPowerOfTen(input, u) : kovra::DivideByPowerOfTen(input, u);
    });
    const ModelOutcome model = FromModel([&] {
      return multiply ? kovra_model::MultiplyByPowerOfTen(start, u)
                      : kovra_model::DivideByPowerOfTen(start, u);
    });
    ASSERT_TRUE(Agree(model, flags, Of(result)));
    overflows += model.code != 0;
    subnormals += model.code == 0 && IsExtendedSubnormal(model.value);
  }
  EXPECT_GT(overflows, 10);
  EXPECT_GT(subnormals, 10);
}

// ---- Height, Volume and the search ----------------------------------------------------------

// A double of random significand with its magnitude near 10^decade.
double Around(std::mt19937_64& random, int decade) {
  const double unit = std::pow(10.0, decade);
  return unit * std::uniform_real_distribution<double>(0.5, 5.0)(random);
}

struct ShapeCase {
  double L;
  double D;
};

// Shapes of every kind the search meets: L near D and near D/2, tiny L (one pass), falling
// volumes (negative d, many passes), decimal fractions that put the last sample past the flat
// end, huge ones near the overflow of the volumes, answers on both sides of 2^120.
ShapeCase RandomShape(Sweep& sweep) {
  std::mt19937_64& random = sweep.random;
  const int decade = sweep.Uniform(-6, 12);
  const double L = Around(random, decade);
  const double nudge = 1 + std::uniform_real_distribution<double>(-1e-6, 1e-6)(random);
  switch (sweep.Uniform(0, 8)) {
    case 0: return {L, L * nudge};                                       // L near D
    case 1: return {L, 2 * L * nudge};                                   // L near D/2
    case 2: return {L, -Around(random, decade + sweep.Uniform(-2, 1))};  // falls first
    case 3: return {L * 1e-7, Around(random, decade)};  // converges in the first pass
    case 4: return {-L, Around(random, decade)};        // samples run downwards
    case 5: {
      // Answers within a hair of 2^120 = 1.329e36: the volume at L = D = x is 1.7141 x^3.
      const double x =
          9.1925e11 * (1 + std::uniform_real_distribution<double>(-2e-4, 2e-4)(random));
      return {x, x};
    }
    case 6: return {Around(random, sweep.Uniform(100, 103)), Around(random, 102)};  // near overflow
    case 7:
      return {sweep.Uniform(1, 9999) / 10.0, sweep.Uniform(1, 9999) / 10.0};  // decimal fractions
    default: return {L, Around(random, sweep.Uniform(-6, 12))};
  }
}

TEST_F(Sweep, HeightAndVolumeMatchTheModel) {
  int overflows = 0, pastTheFlatEnd = 0;
  for (int i = 0; i < 2000 * Scale(); ++i) {
    const ShapeCase shape = RandomShape(*this);
    kovra_model::Shape model{Of(shape.L), Of(shape.D / 2)};
    const kovra::Shape program{shape.L, shape.D / 2};
    // Radii inside the range, at its ends, just past the flat end, and far outside.
    const double end = shape.L + shape.D / 2;
    const double radii[] = {
        program.d,
        end,
        std::nextafter(end, HUGE_VAL),
        std::nextafter(end, -HUGE_VAL),
        program.d + (end - program.d) * std::uniform_real_distribution<double>(0, 1)(random),
        Around(random, Uniform(-8, 14))};
    for (const double a : radii) {
      SCOPED_TRACE(::testing::Message()
                   << std::hexfloat << "L " << shape.L << " d " << program.d << " a " << a);
      double height = 0, volume = 0;
      const ProgramFlags heightFlags = Flags([&] { height = kovra::Height(program, a); });
      ASSERT_TRUE(Agree(FromModel([&] { return kovra_model::Height(model, Of(a)); }), heightFlags,
                        Of(height)));
      const ProgramFlags volumeFlags = Flags([&] { volume = kovra::Volume(program, a); });
      const ModelOutcome modelVolume = FromModel([&] { return kovra_model::Volume(model, Of(a)); });
      ASSERT_TRUE(Agree(modelVolume, volumeFlags, Of(volume)));
      overflows += modelVolume.code != 0;
      pastTheFlatEnd +=
          a == radii[2] && modelVolume.code == 0 && mpfr_zero_p(modelVolume.value.get());
    }
  }
  EXPECT_GT(overflows, 10);
  EXPECT_GT(pastTheFlatEnd, 10);
}

// Runs the program's passes beside the model's from the same range, comparing every sample and the
// range each pass leaves; returns the number of passes, or 0 when both trapped alike.
int CompareSearch(const ShapeCase& shape) {
  // The model's start (d = D / 2, hi = L + d); the flow's own roundings of them are checked by the
  // whole runs below.
  const ModelOutcome trapAtStart =
      FromModel([&] { return kovra_model::StartSearch(Of(shape.L), Of(shape.D)).hi; });
  if (trapAtStart.code != 0) return 0;
  kovra_model::SearchStart start = kovra_model::StartSearch(Of(shape.L), Of(shape.D));
  const kovra_model::Shape& model = start.shape;
  Real& lo = start.lo;
  Real& hi = start.hi;
  const kovra::Shape program{shape.L, DoubleOf(model.d)};
  double programLo = DoubleOf(lo);
  double programHi = DoubleOf(hi);
  kovra::Samples samples;
  for (int pass = 1; pass <= 100; ++pass) {
    SCOPED_TRACE(::testing::Message() << "pass " << pass);
    kovra_model::Pass record;
    bool modelConverged = false;
    const ModelOutcome modelPass = FromModel([&] {
      modelConverged = kovra_model::RefinePass(model, lo, hi, &record);
      return Real();
    });
    bool converged = false;
    const ProgramFlags flags =
        Flags([&] { converged = kovra::RefinePass(program, programLo, programHi, samples); });
    if (modelPass.code != 0) {
      EXPECT_TRUE(flags.Raised(modelPass.code)) << "the model traps with " << modelPass.code;
      return 0;
    }
    EXPECT_FALSE(flags.Any()) << "the program raised an exception the model did not";
    for (int i = 0; i <= kovra::Subdivisions; ++i) {
      if (!kovra_model::SameValue(record.samples[static_cast<std::size_t>(i)], Of(samples[i]))) {
        ADD_FAILURE() << "sample " << i << ": program " << kovra_model::Describe(Of(samples[i]))
                      << ", model "
                      << kovra_model::Describe(record.samples[static_cast<std::size_t>(i)]);
        return -1;
      }
    }
    EXPECT_EQ(converged, modelConverged);
    EXPECT_TRUE(kovra_model::SameValue(lo, Of(programLo)))
        << "lo: program " << kovra_model::Describe(Of(programLo)) << ", model "
        << kovra_model::Describe(lo);
    EXPECT_TRUE(kovra_model::SameValue(hi, Of(programHi)))
        << "hi: program " << kovra_model::Describe(Of(programHi)) << ", model "
        << kovra_model::Describe(hi);
    if (::testing::Test::HasFailure()) return -1;
    if (converged) {
      const Real answer = kovra_model::Volume(model, lo);
      EXPECT_TRUE(kovra_model::SameValue(answer, Of(kovra::Volume(program, programLo))));
      char text[kovra::MaxRealTextLength];
      EXPECT_EQ(
          std::string(text, kovra::FormatWithTenDecimals(kovra::Volume(program, programLo), text)),
          kovra_model::WriteWithTenDecimals(answer));
      return pass;
    }
  }
  ADD_FAILURE() << "no convergence after 100 passes";
  return -1;
}

TEST_F(Sweep, SearchPassesMatchTheModel) {
  int onePass = 0, manyPasses = 0;
  for (int i = 0; i < 60 * Scale(); ++i) {
    const ShapeCase shape = RandomShape(*this);
    SCOPED_TRACE(::testing::Message() << std::hexfloat << "L " << shape.L << " D " << shape.D);
    const int passes = CompareSearch(shape);
    ASSERT_GE(passes, 0);
    onePass += passes == 1;
    manyPasses += passes >= 4;
  }
  // The sweep must have reached both kinds of search.
  EXPECT_GT(onePass, 0);
  EXPECT_GT(manyPasses, 0);
}

// ---- Writing ----------------------------------------------------------------------------------

// Doubles the writer finds hard: any binade, below 10 (rounded twice), a decimal digit 5 at the
// rounding position, carries through nines, both sides of 2^120 and of powers of ten.
double WriterValue(Sweep& sweep) {
  std::mt19937_64& random = sweep.random;
  switch (sweep.Uniform(0, 6)) {
    case 0: {
      std::uint64_t bits = random() & 0x7FEFFFFFFFFFFFFFULL;
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case 1: return std::uniform_real_distribution<double>(0, 10)(random);
    case 2: {
      // k + 5 * 10^-(p+1): a 5 right after the last kept decimal.
      const int places = sweep.Uniform(0, 12);
      const double unit = std::pow(10.0, -places);
      return std::floor(std::uniform_real_distribution<double>(0, 1e6)(random) / unit) * unit +
             unit * 0.5;
    }
    case 3: {
      const double nines =
          std::pow(10.0, sweep.Uniform(-11, 30)) * (1 - std::pow(10.0, -sweep.Uniform(9, 17)));
      return std::nextafter(nines, sweep.OneIn(2) ? HUGE_VAL : 0.0);
    }
    case 4: {
      double value = 0x1p120;
      for (int steps = sweep.Uniform(-20, 20); steps != 0; steps += steps < 0 ? 1 : -1) {
        value = std::nextafter(value, steps < 0 ? 0.0 : HUGE_VAL);
      }
      return value;
    }
    case 5: {
      double value = std::pow(10.0, sweep.Uniform(-12, 40));
      for (int steps = sweep.Uniform(-3, 3); steps != 0; steps += steps < 0 ? 1 : -1) {
        value = std::nextafter(value, steps < 0 ? 0.0 : HUGE_VAL);
      }
      return value;
    }
    default: return Around(random, sweep.Uniform(-12, 37));
  }
}

TEST_F(Sweep, WritingMatchesTheModel) {
  int exponential = 0, carried = 0;
  for (int i = 0; i < 20000 * Scale(); ++i) {
    const double value = WriterValue(*this);
    SCOPED_TRACE(::testing::Message()
                 << std::hexfloat << value << std::defaultfloat << " " << value);
    const kovra::DigitString digits = kovra::MakeDigitString(value);
    const kovra_model::DigitString model = kovra_model::MakeDigitString(Of(value));
    ASSERT_EQ(digits.exponent, model.exponent);
    for (int at = 0; at <= 18; ++at)
      ASSERT_EQ(digits.digits[at], model.digits[at]) << "position " << at;
    char text[kovra::MaxRealTextLength];
    const std::string expected = kovra_model::WriteWithTenDecimals(Of(value));
    ASSERT_EQ(std::string(text, kovra::FormatWithTenDecimals(value, text)), expected);
    exponential += expected[0] == ' ';
    carried += value < 10 && expected.size() == 13;  // 10.0000000000 from below 10
  }
  EXPECT_GT(exponential, 100);
  EXPECT_GT(carried, 10);
}

// ---- Whole runs ------------------------------------------------------------------------------

TEST_F(Sweep, WholeRunsMatchTheModel) {
  std::vector<std::string> inputs = {"1e103 1e103",
                                     "1e5120 1",
                                     "1 1e5120",
                                     "-1e5120 1",
                                     "1e308 1e308",
                                     "1.7976931348623157e308 0",
                                     "8015 1",
                                     "0.1 0.4",
                                     "919250000000 919250000000",
                                     "1,5 1e400",
                                     "4.9406564584124654e-324 4.9406564584124654e-324"};
  for (int i = 0; i < 20 * Scale(); ++i) {
    const ShapeCase shape = RandomShape(*this);
    char text[128];
    std::snprintf(text, sizeof text, "%.*g %.*g", Uniform(3, 20), shape.L, Uniform(3, 20), shape.D);
    inputs.push_back(text);
  }
  for (int i = 0; i < 10 * Scale(); ++i) inputs.push_back(RealText(*this) + " " + RealText(*this));
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    testing_support::TempDir dir;
    testing_support::WriteFile(dir / "kovra.in", input);
    const testing_support::ProgramResult run = testing_support::RunProgram(KOVRA_PATH, dir.path());
    const kovra_model::RunResult model = kovra_model::RunKovra(input);
    ASSERT_EQ(run.exitCode, model.code % 256);
    if (model.code == 0) {
      EXPECT_EQ(testing_support::ReadFile(dir / "kovra.out"), model.line + "\r\n");
    }
  }
}

}  // namespace

// This test's ending of a failed run (it links no other): back to the action that trapped, or,
// outside one, the process's end as the runtime's own would make it.
namespace runtime {

void EndProcess(int exitCode) {
  if (!trapReturnSet) std::_Exit(exitCode & 0xFF);
  trappedCode = exitCode;
  siglongjmp(trapReturn, 1);
}

}  // namespace runtime
