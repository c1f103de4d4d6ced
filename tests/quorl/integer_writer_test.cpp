// Writing integers: plain decimal digits, a minus sign, the whole 64-bit range.
#include "quorl/integer_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(FormatInteger, WritesPlainDecimalDigits) {
  struct Case {
    std::int64_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {7, "7"},
      {10, "10"},
      {1234567890, "1234567890"},
      {10000000000, "10000000000"},
      {-5, "-5"},
      {INT64_MAX, "9223372036854775807"},
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    char text[quorl::MaxIntegerTextLength];
    EXPECT_EQ(std::string(text, quorl::FormatInteger(c.value, text)), c.text);
  }
}

}  // namespace
