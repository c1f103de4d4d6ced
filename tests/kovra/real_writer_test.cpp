// Writing reals: ten decimals in fixed form, exponential form from 2^120 on, the digit string and
// its rounding, and the longest answers.
#include "kovra/real_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/extended_text.h"

namespace {

using testing_support::Hex;

std::string Written(double value) {
  char text[kovra::MaxRealTextLength];
  return {text, kovra::FormatWithTenDecimals(value, text)};
}

TEST(WriteReal, WritesTenDecimalsInFixedAndExponentialForm) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0.0000000000"},
      {-0.0, "0.0000000000"},
      {0.5, "0.5000000000"},
      {2.0 / 3.0, "0.6666666667"},
      {9.99999999999, "10.0000000000"},
      {4.9999999999e-11, "0.0000000001"},
      {12345678.87654321, "12345678.8765432108"},
      {123456789.123456789, "123456789.1234567910"},
      {1234567890.123456789, "1234567890.1234567200"},
      {1e35, "99999999999999996900000000000000000.0000000000"},
      {0x1p120, " 1.3E+0036"},
      // Just below 2^120, the longest text: ThirtySevenIntegerDigitsFitTheText.
      {32738041814.76769256591796875, "32738041814.7676926000"},
      {7766127650812548, "7766127650812548.0000000000"},
      {5e-324, "0.0000000000"},
      {1.7976931348623157e308, " 1.8E+0308"},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(c.value), c.text) << Hex(c.value);
}

TEST(DigitString, HoldsTheLeadDigitAndEighteenDigitsOfTheScaledValue) {
  kovra::DigitString string = kovra::MakeDigitString(0xBC614EE06522C47Bp-40L);  // 12345678.87654321
  EXPECT_EQ(string.exponent, 6);  // scaled to 12.345678..., so the lead digit is 1
  std::string digits;
  for (int at = 0; at <= 18; ++at) digits += static_cast<char>('0' + string.digits[at]);
  EXPECT_EQ(digits, "1234567887654321000");
}

TEST(DigitString, RoundsHalfUpWithACarryIntoTheLeadDigit) {
  kovra::DigitString string = kovra::MakeDigitString(0x9FFFFFFFFF501401p-60L);  // 9.99999999999
  EXPECT_EQ(string.digits[0], 0);
  kovra::RoundDigitString(string, 11);
  EXPECT_EQ(string.digits[0], 1);
  for (int at = 1; at < kovra::DigitString::Capacity; ++at) EXPECT_EQ(string.digits[at], 0) << at;
}

TEST(DigitString, LeavesDigitsBeforeAFourUntouched) {
  kovra::DigitString string = kovra::MakeDigitString(0xFCCE1C58255B035Cp-67L);  // 0.12344
  kovra::RoundDigitString(string, 5);
  EXPECT_EQ(string.digits[5], 4);
  EXPECT_EQ(string.digits[6], 0);
}

// The longest answers the writer can give: values from 10^36 up to just below 2^120 keep the fixed
// form with e = 35 but scale to s >= 10, so the lead digit stands before 36 more integer digits.
// The text is then 48 bytes, and the writer must be given room for all of them.

struct LongestCase {
  double value;
  const char* text;
};

// 19 significant digits (lead digit and 18), the remaining integer positions 0.
constexpr LongestCase LongestCases[] = {
    // 1000000000000000042420637374017961984
    {1e36, "1000000000000000042000000000000000000.0000000000"},
    // 1329227995784915725329854470603931648, the double just below 2^120
    {0x1.fffffffffffffp119, "1329227995784915725000000000000000000.0000000000"},
};

TEST(WriterLimits, ThirtySevenIntegerDigitsFitTheText) {
  for (const auto& [value, expected] : LongestCases) {
    // Bytes past the promised room would show up as overwritten guards.
    char text[kovra::MaxRealTextLength + 8];
    std::memset(text, '#', sizeof text);
    const std::size_t length = kovra::FormatWithTenDecimals(value, text);
    EXPECT_EQ(std::string(text, length), expected) << std::hexfloat << value;
    EXPECT_EQ(length, kovra::MaxRealTextLength);
    EXPECT_EQ(std::string(text + kovra::MaxRealTextLength, 8), "########");
  }
}

}  // namespace
