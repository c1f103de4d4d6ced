// Reading reals: the text rules, the extended-precision values, and reading through the channel.
#include "kovra/real_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/failure.h"
#include "tests/support/extended_host.h"
#include "tests/support/extended_text.h"
#include "tests/support/input_channel_test.h"

namespace {

using runtime::Extended;
using testing_support::Hex;
using testing_support::HostOf;

TEST(ParseReal, ReadsTheValidForms) {
  struct Case {
    const char* text;
    Extended expected;
    bool negative;
  };
  const Case cases[] = {
      {"2.5", 2.5L, false},
      {"-.5", -0.5L, true},
      {"3.", 3, false},
      {"+1E+2", 100, false},
      {".", 0, false},
      {"-.", -0.0L, true},
      {"E7", 0, false},
      {"e-0", 0, false},
      {"+.", 0, false},
      {"007", 7, false},
      {"-0", -0.0L, true},
      {"1e27", 1e27L, false},
      {"65536e-16", 0xE69594BEC44DE15Bp-101L, false},
      {"12.50e-1", 1.25L, false},
      {".5e1", 5, false},
      {"1e-5000", 0, false},  // far below the extended range: silently 0
      {"0e5119", 0, false},   // the last exponent that is scaled rather than read as infinity
      {"0.0e5120", 0, false},
      {"1e-99999999999999999999", 0, false},  // an exponent of any length
      {"1e-5120", 0, false},
      // Thirty digits accumulate with a rounding at every step, which here ends one unit in the
      // last place below the correctly rounded 0xC77487FB61B9F077p+33.
      {"123456789012345678901234567890", 0xC77487FB61B9F076p+33L, false},
  };
  for (const Case& c : cases) {
    Extended value = 99;
    ASSERT_TRUE(kovra::ParseReal(c.text, value)) << c.text;
    EXPECT_EQ(value, c.expected) << c.text << ": " << Hex(value);
    EXPECT_EQ(std::signbit(HostOf(value)), c.negative) << c.text;
  }
}

TEST(ParseReal, ExponentOf5120OrMoreIsInfinityWhateverTheDigits) {
  for (const char* text : {"1e5120", "0e5120", "-2E99999999999999999999", "E5120"}) {
    Extended value = 0;
    ASSERT_TRUE(kovra::ParseReal(text, value)) << text;
    EXPECT_TRUE(std::isinf(HostOf(value))) << text;
  }
}

TEST(ParseReal, RefusesInvalidText) {
  for (const char* text : {"1e", "1.2.3", "1,5", "0x10", "inf", "nan", "+", "-", "1e+", "--1",
                           "+-1", "1e1.5", "1E2E3", "1d5",
                           "\xEF\xBB\xBF"
                           "1",
                           "e", "1e--2", "$10", "1 "}) {
    Extended value = 0;
    EXPECT_FALSE(kovra::ParseReal(text, value)) << text;
  }
}

// The fixture of reading through an input channel, under this file's name.
class ReadRealTest : public testing_support::InputChannelTest {};

// On both sides of the longest real text: a token of 64 bytes is read whole, the 65th byte begins
// the next read.
TEST_F(ReadRealTest, ARunLongerThan64BytesIsCutAndResumed) {
  struct Case {
    std::string bytes;
    std::vector<double> values;
  };
  const Case cases[] = {
      {std::string(62, '0') + "7 5", {7, 5}},                // 63 bytes
      {std::string(63, '0') + "7 5", {7, 5}},                // 64 bytes
      {std::string("-").append(62, '0') + "7 5", {-7, 5}},   // 64 bytes with the sign
      {std::string(60, '0') + "7e+0 5", {7, 5}},             // 64 bytes with an exponent
      {std::string(64, '0') + "12 5", {0, 12, 5}},           // 66 bytes: 64, then 2
      {"1." + std::string(62, '0') + "1e5 5", {1, 1e5, 5}},  // the cut falls inside a text
  };
  for (const Case& c : cases) {
    OpenWith(c.bytes);
    std::vector<double> values;
    for (std::size_t i = 0; i < c.values.size(); ++i) values.push_back(kovra::ReadReal(input));
    EXPECT_EQ(values, c.values) << c.bytes;
    EXPECT_EQ(runtime::TakeRecordedFailure(), 0) << c.bytes;
    input.CloseQuietly();
  }
}

TEST_F(ReadRealTest, EndOfDataReadsAsZeroWithoutFailure) {
  OpenWith(
      " \r\n\t 7 \x1A"
      "9");
  EXPECT_EQ(kovra::ReadReal(input), 7.0);
  EXPECT_EQ(kovra::ReadReal(input), 0.0);
  EXPECT_EQ(runtime::TakeRecordedFailure(), 0);
}

TEST_F(ReadRealTest, InvalidTextRecords106AndTheNextReadGoesOn) {
  OpenWith("3,5 4");
  EXPECT_EQ(kovra::ReadReal(input), 0.0);
  EXPECT_EQ(runtime::TakeRecordedFailure(), runtime::InvalidNumber);
  EXPECT_EQ(kovra::ReadReal(input), 4.0);
}

}  // namespace
