// The exact model on its own, before it judges the program: every worked example of reading,
// writing, the search's passes and whole runs, as the rules state them.
#include "models/kovra_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kovra_model::Real;

// Rounds the decimal text to the nearest double before the model writes it, so each row checks the
// writer on the double the program would hold rather than on the exact decimal.
std::string Written(const char* decimal) {
  return kovra_model::WriteWithTenDecimals(kovra_model::NearestDouble(decimal));
}

// Compares readings by value with SameValue and checks the sign bit on its own, so the rows for
// "-." and "-0" also confirm that the reading is a negative zero.
TEST(Model, ReadsTheTextsOfTheReadingTable) {
  struct Case {
    const char* text;
    const char* value;  // exact
    bool negative;
  };
  const Case cases[] = {
      {"2.5", "2.5", false}, {"-.5", "-0.5", true}, {"3.", "3", false}, {"+1E+2", "100", false},
      {".", "0", false},     {"-.", "-0", true},    {"E7", "0", false}, {"1e27", "1e27", false},
  };
  for (const Case& c : cases) {
    Real value;
    ASSERT_TRUE(kovra_model::ReadRealText(c.text, value)) << c.text;
    Real expected;
    // mpfr_set_str in base 10 with round-to-nearest gives the expected value at Real's own
    // precision, which these short texts fit.
    mpfr_set_str(expected.get(), c.value, 10, MPFR_RNDN);
    EXPECT_TRUE(kovra_model::SameValue(value, expected))
        << c.text << ": " << kovra_model::Describe(value);
    EXPECT_EQ(mpfr_signbit(value.get()) != 0, c.negative) << c.text;
  }
  Real value;
  // After a reading, storing as a double must give the double nearest 0.001, the same value
  // NearestDouble gives for the decimal text.
  ASSERT_TRUE(kovra_model::ReadRealText("1e-3", value));
  EXPECT_TRUE(kovra_model::SameValue(kovra_model::StoreAsDouble(value),
                                     kovra_model::NearestDouble("0.001")));
  // Each invalid text must be refused; value is reused across these texts because it is not
  // inspected after a refusal.
  for (const char* text : {"1e", "1.2.3", "1,5", "0x10", "inf", "nan", "+", "-", "1e+", "--1"}) {
    EXPECT_FALSE(kovra_model::ReadRealText(text, value)) << text;
  }
}

TEST(Model, WritesEveryRowOfTheWriterTable) {
  struct Case {
    const char* value;
    const char* text;
  };
  // The 2^120 row is the one value here written in exponential form, while 1714115547185839620
  // stays in fixed form with all its integer digits.
  const Case cases[] = {
      {"0", "0.0000000000"},
      {"0.5", "0.5000000000"},
      {"0.66666666666666666666666", "0.6666666667"},
      {"9.99999999999", "10.0000000000"},
      {"4.9999999999e-11", "0.0000000001"},
      {"12345678.87654321", "12345678.8765432108"},
      {"123456789.123456789", "123456789.1234567910"},
      {"1234567890.123456789", "1234567890.1234567200"},
      {"1e35", "99999999999999996900000000000000000.0000000000"},
      {"1329227995784915872903807060280344576", " 1.3E+0036"},  // 2^120
      {"32738041814.76769256591796875", "32738041814.7676926000"},
      {"1714115547185839620", "1714115547185839620.0000000000"},
      {"0.0000000016", "0.0000000016"},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(c.value), c.text) << c.value;
}

// RunKovra runs the whole program on the input text; code is 0 for a normal end or the trap's
// number, and line is the printed line, empty whenever a trap ends the run. Empty or blank input
// reads both reals as zero and prints 0.0000000000.
TEST(Model, RunsEveryExampleOfTheProgram) {
  struct Case {
    const char* input;
    int code;
    const char* line;
  };
  const Case cases[] = {
      {"10 5", 0, "909.1110964760"},
      {"1 1", 0, "1.7141155472"},
      {"3 0", 0, "10.8827961852"},
      {"7 3", 0, "281.0508055936"},
      {"100 1", 0, "410522.4155821935"},
      {"0.001 0.001", 0, "0.0000000016"},
      {"2 -2", 0, "6.2831853072"},
      {"10 -2", 0, "274.7791742219"},
      {"0 0", 0, "0.0000000000"},
      {"", 0, "0.0000000000"},
      {" \r\n\t", 0, "0.0000000000"},
      {"602 8278", 0, "32738041814.7676926000"},
      {"1000000 1000000", 0, "1714115547185839620.0000000000"},
      {"1e12 1e12", 0, " 1.7E+0036"},
      {"78 341", 0, "7801384.4073479949"},
      {"0.0005 2", 0, "0.0015707963"},
      {"-0 -0", 0, "0.0000000000"},
      {"1e-400 1", 0, "0.0000000000"},
      {"10\n5 words\nmore", 0, "909.1110964760"},
      {"10 5\r\n", 0, "909.1110964760"},
      {"1e400 1", runtime::FloatingPointOverflow, ""},
      {"1e5000 1", runtime::FloatingPointOverflow, ""},
      {"1e5120 1", runtime::InvalidOperation, ""},
      {"1e103 1e103", runtime::FloatingPointOverflow, ""},
      {"3,5 4", runtime::InvalidNumber, ""},
      {"\xEF\xBB\xBF"
       "10 5",
       runtime::InvalidNumber, ""},
      {"1,5 1e400", runtime::FloatingPointOverflow,
       ""},  // the overflow of the second real comes before the check
  };
  for (const Case& c : cases) {
    const kovra_model::RunResult result = kovra_model::RunKovra(c.input);
    EXPECT_EQ(result.code, c.code) << c.input;
    EXPECT_EQ(result.line, c.line) << c.input;
  }
}

// descents holds the sample numbers of a pass where a fall is recorded, and convergedAt the sample
// where the pass converged, 0 when it did not.
struct PassExample {
  std::vector<int> descents;
  int convergedAt;
};

struct SearchExample {
  // L and D are decimal texts, each turned into its nearest double before the search.
  const char* L;
  const char* D;
  std::vector<PassExample> passes;
};

TEST(Model, SearchesWithThePassesOfTheExamples) {
  const SearchExample examples[] = {
      {"10", "5", {{{751}, 0}, {{501}, 0}, {{}, 494}}},
      {"1", "1", {{{684}, 0}, {{391}, 0}, {{}, 1}}},
      {"3", "0", {{{817}, 0}, {{749}, 0}, {{}, 327}}},
      {"0", "7", {{{}, 1}}},
      {"0.0005", "2", {{{}, 1}}},
      {"0.001", "0.001", {{{}, 547}}},
      {"2", "-2", {{{1}, 0}, {{1}, 0}, {{1}, 0}, {{1}, 0}, {{}, 1}}},
      {"10", "-2", {{{1, 841}, 0}, {{508}, 0}, {{}, 550}}},
      {"602", "8278", {{}, {}, {{341, 345}, 348}}},
      {"216781", "82471", {{}, {}, {{597, 599}, 0}, {{1}, 0}, {{1, 4, 6}, 7}}},
  };
  for (const SearchExample& example : examples) {
    SCOPED_TRACE(std::string(example.L) + " " + example.D);
    // The calls that inspect passes pass true as the last argument; those at the end of the next
    // test, which only check the answer, leave it out.
    const auto search = kovra_model::Search(kovra_model::NearestDouble(example.L),
                                            kovra_model::NearestDouble(example.D), true);
    ASSERT_EQ(search.passes.size(), example.passes.size());
    for (std::size_t p = 0; p < example.passes.size(); ++p) {
      const PassExample& expected = example.passes[p];
      // Empty expectations stand for passes the example does not describe.
      if (expected.descents.empty() && expected.convergedAt == 0) continue;
      EXPECT_EQ(search.passes[p].descents, expected.descents) << "pass " << p + 1;
      EXPECT_EQ(search.passes[p].convergedAt, expected.convergedAt) << "pass " << p + 1;
    }
  }
}

// The ranges are printed with mpfr_snprintf to a fixed number of decimals, so these checks hold at
// those decimals rather than to the last bit.
TEST(Model, SearchLeavesTheRangesOfTheExamples) {
  // 10 5: pass 1 from 2.5 with step 0.01; its last sample lies exactly on the flat end 12.5.
  auto search = kovra_model::Search(kovra_model::Integer(10), kovra_model::Integer(5), true);
  EXPECT_TRUE(kovra_model::SameValue(search.shape.d, kovra_model::NearestDouble("2.5")));
  // Sample 1000 sits at 2.5 + 1000 * 0.01 = 12.5 = d + L, where the height and so the volume are
  // zero.
  EXPECT_EQ(mpfr_zero_p(search.passes[0].samples[1000].get()), 1);
  char text[64];
  mpfr_snprintf(text, sizeof text, "%.6Rf %.6Rf", search.passes[0].lo.get(),
                search.passes[0].hi.get());
  // The first fall at sample 751 leaves two steps around sample 750: 2.5 + 749 * 0.01 = 9.99 and
  // 2.5 + 751 * 0.01 = 10.01.
  EXPECT_STREQ(text, "9.990000 10.010000");
  mpfr_snprintf(text, sizeof text, "%.5Rf %.5Rf", search.passes[1].lo.get(),
                search.passes[1].hi.get());
  // Pass 2's step is (10.01 - 9.99) / 1000 = 0.00002 and it falls at sample 501, so the range is
  // 9.99 + 499 * 0.00002 = 9.99998 to 9.99 + 501 * 0.00002 = 10.00002.
  EXPECT_STREQ(text, "9.99998 10.00002");
  mpfr_snprintf(text, sizeof text, "%.8Rf", search.passes[2].lo.get());
  EXPECT_STREQ(text, "9.99999972");

  // 2 -2: lo stays at -1 through every pass, and the answer is Volume(-1).
  search = kovra_model::Search(kovra_model::Integer(2), kovra_model::Integer(-2), true);
  // mpfr_cmp_si returns 0 only when lo equals -1 exactly.
  for (const auto& pass : search.passes) EXPECT_EQ(mpfr_cmp_si(pass.lo.get(), -1), 0);

  // 602 8278: both descents move lo before the convergence at 348.
  search = kovra_model::Search(kovra_model::Integer(602), kovra_model::Integer(8278), true);
  mpfr_snprintf(text, sizeof text, "%.9Rf", search.passes[2].lo.get());
  EXPECT_STREQ(text, "4224.216781832");
  EXPECT_TRUE(kovra_model::SameValue(search.answer,
                                     kovra_model::NearestDouble("32738041814.76769256591796875")));

  search = kovra_model::Search(kovra_model::Integer(216781), kovra_model::Integer(82471));
  // The answer for 216781 82471 is exactly the integer 7766127650812548, with no fraction.
  EXPECT_TRUE(kovra_model::SameValue(search.answer, kovra_model::Integer(7766127650812548)));

  // 78 341: computing pass 3's positions from its first lo would give 7801384.4073731136.
  search = kovra_model::Search(kovra_model::Integer(78), kovra_model::Integer(341), true);
  // Pass 3 records three falls and pass 4 one, converging at its third sample.
  ASSERT_EQ(search.passes.size(), 4u);
  EXPECT_EQ(search.passes[2].descents, (std::vector<int>{251, 254, 256}));
  EXPECT_EQ(search.passes[3].descents, (std::vector<int>{1}));
  EXPECT_EQ(search.passes[3].convergedAt, 3);
}

TEST(Model, LastSampleOfTheFirstPassCanPassTheFlatEnd) {
  // 8015 1: hi = 8015.5 and the rounded step carries x(1000) to the double just above it, where the
  // radicand is negative and the sample takes the flat end's height 0.
  const kovra_model::Shape shape{kovra_model::Integer(8015), kovra_model::NearestDouble("0.5")};
  Real lo = shape.d;
  // 8015.5 is exactly d + L here, so this hi matches the first pass of a search with these inputs.
  Real hi = kovra_model::NearestDouble("8015.5");
  kovra_model::Pass pass;
  kovra_model::RefinePass(shape, lo, hi, &pass);
  EXPECT_EQ(mpfr_zero_p(pass.samples[1000].get()), 1);
  Real above = kovra_model::NearestDouble("8015.5");
  // mpfr_nextabove moves to the next value at Real's own precision, which lies above 8015.5 and so
  // also has a negative radicand.
  mpfr_nextabove(above.get());
  EXPECT_EQ(mpfr_zero_p(kovra_model::Height(shape, above).get()), 1);
  // At a = d the radicand is L^2, so the height there is L itself.
  EXPECT_TRUE(
      kovra_model::SameValue(kovra_model::Height(shape, shape.d), kovra_model::Integer(8015)));
}

TEST(Model, TrapsWhereTheEnvironmentDoes) {
  // Runs the action and returns the code of the Trap it throws, or 0 when it returns normally.
  const auto codeOf = [](auto&& action) {
    try {
      action();
    } catch (const kovra_model::Trap& trap) {
      return trap.code;
    }
    return 0;
  };
  Real huge = kovra_model::NearestDouble("1e308");
  // 1e308 * 10 traps only when stored as a double, while 1e308 * 10^4700 traps already in the
  // multiplication, with no store involved.
  EXPECT_EQ(codeOf([&] { kovra_model::StoreAsDouble(kovra_model::MultiplyByPowerOfTen(huge, 1)); }),
            runtime::FloatingPointOverflow);
  EXPECT_EQ(codeOf([&] { kovra_model::MultiplyByPowerOfTen(huge, 4700); }),
            runtime::FloatingPointOverflow);
  Real infinity;
  mpfr_set_inf(infinity.get(), 1);
  // Storing an infinity traps nothing, but a search with an infinite L or D traps as an invalid
  // operation.
  EXPECT_EQ(codeOf([&] { kovra_model::StoreAsDouble(infinity); }), 0);
  EXPECT_EQ(codeOf([&] { kovra_model::Search(infinity, kovra_model::Integer(1)); }),
            runtime::InvalidOperation);
  EXPECT_EQ(codeOf([&] { kovra_model::Search(kovra_model::Integer(1), infinity); }),
            runtime::InvalidOperation);
  // The largest double, and the extended value just above it that still rounds down to it.
  Real largest = kovra_model::NearestDouble("1.7976931348623157e308");
  EXPECT_EQ(codeOf([&] { kovra_model::StoreAsDouble(largest); }), 0);
  Real justAbove = largest;
  mpfr_nextabove(justAbove.get());
  EXPECT_EQ(codeOf([&] { kovra_model::StoreAsDouble(justAbove); }), 0);
}

TEST(Model, RoundsToDoubleOnceWithSubnormalsAndTiesToEven) {
  struct Case {
    const char* exact;   // an extended value, exactly
    const char* stored;  // the double it rounds to
  };
  const Case cases[] = {
      // Halfway between 1 and the next double: to even, down; halfway above that, up.
      {"0x1.00000000000008p0", "0x1p0"},
      {"0x1.00000000000018p0", "0x1.0000000000002p0"},
      // Halfway between the two smallest subnormals: to even, down; just above, up.
      {"0x3p-1075", "0x1p-1073"},
      {"0x1p-1075", "0"},
      {"0x1.0000000000000002p-1075", "0x1p-1074"},
      // Past the largest double by less than half a unit: rounds down to it.
      {"0x1.fffffffffffff7fep1023", "0x1.fffffffffffffp1023"},
  };
  for (const Case& c : cases) {
    Real exact, expected;
    // Base 0 lets mpfr_set_str read the 0x prefix and the binary exponent, so each case is an
    // exact binary value. For example, 0x3p-1075 is 1.5 * 2^-1074, halfway between 2^-1074 and
    // 2^-1073, and the tie goes to the even 2^-1073. Likewise 0x1p-1075 lies halfway between 0 and
    // 2^-1074 and goes to 0.
    mpfr_set_str(exact.get(), c.exact, 0, MPFR_RNDN);
    mpfr_set_str(expected.get(), c.stored, 0, MPFR_RNDN);
    EXPECT_TRUE(kovra_model::SameValue(kovra_model::StoreAsDouble(exact), expected))
        << c.exact << " -> " << kovra_model::Describe(kovra_model::StoreAsDouble(exact));
  }
}

}  // namespace
