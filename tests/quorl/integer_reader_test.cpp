// Reading integers: the decimal and hexadecimal text rules, and reading through the 128-byte
// channel across blanks, line ends and block boundaries.
#include "quorl/integer_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/failure.h"
#include "tests/support/input_channel_test.h"

namespace {

TEST(ParseInteger, AcceptsDecimalAndHexadecimalForms) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"-007", -7},
      {"+0", 0},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"0000000000000000000000002147483647", 2147483647},  // leading zeros do not count
      {"$A", 10},
      {"$a", 10},
      {"x10", 16},
      {"X1f", 31},
      {"0x10", 16},
      {"0XfF", 255},
      {"-x1", -1},
      {"+$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},
      {"$80000000", -2147483647 - 1},
      {"-$80000000", -2147483647 - 1},
      {"-$FFFFFFFF", 1},
      {"$000000000000000000FFFFFFFF", -1},
      {"0x0", 0},
  };
  for (const Case& c : cases) {
    std::int32_t value = 12345;
    EXPECT_TRUE(quorl::ParseInteger(c.text, value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(ParseInteger, RefusesEverythingElse) {
  const char* const cases[] = {
      "",
      "+",
      "-",
      "2147483648",
      "-2147483649",
      "99999999999999999999",
      "$100000000",
      "0x1FFFFFFFF",
      "1.0",
      "1.",
      ".5",
      "1e3",
      "+-1",
      "--1",
      "$-1",
      "0x+1",
      "$",
      "0x",
      "x",
      "-0X",
      "12a",
      "0b1",
      "$G",
      "1 ",
      "0xx1",
      "00x1",
      "$$1",
      "\xEF\xBB\xBF"
      "1",
  };
  for (const char* text : cases) {
    std::int32_t value = 0;
    EXPECT_FALSE(quorl::ParseInteger(text, value)) << text;
  }
}

// The fixture of reading through an input channel, under this file's name.
class ReadIntegerTest : public testing_support::InputChannelTest {};

TEST_F(ReadIntegerTest, ReadsIntegersAcrossBlanksAndLineEnds) {
  OpenWith(
      " \t12\r\n\n-$10\x01"
      "7 " +
      std::string(40, '0') + "9");
  EXPECT_EQ(quorl::ReadInteger(input), 12);
  EXPECT_EQ(quorl::ReadInteger(input), -16);
  EXPECT_EQ(quorl::ReadInteger(input), 7);
  // A token longer than 32 bytes is cut: the next read begins with its rest.
  EXPECT_EQ(quorl::ReadInteger(input), 0);
  EXPECT_EQ(quorl::ReadInteger(input), 9);
  EXPECT_EQ(runtime::TakeRecordedFailure(), 0);
  // At the end of the data an integer reads as 0 without failure.
  EXPECT_EQ(quorl::ReadInteger(input), 0);
  EXPECT_EQ(runtime::TakeRecordedFailure(), 0);
}

// On both sides of the longest integer text: a token of 32 bytes is read whole, the 33rd byte
// begins the next read.
TEST_F(ReadIntegerTest, IntegerTextIsCutAfterItsThirtySecondByte) {
  struct Case {
    std::string bytes;
    std::vector<std::int32_t> values;
  };
  const Case cases[] = {
      {std::string(30, '0') + "7 5", {7, 5}},               // 31 bytes
      {std::string(31, '0') + "7 5", {7, 5}},               // 32 bytes
      {std::string(32, '0') + "12 5", {0, 12, 5}},          // 34 bytes: 32, then 2
      {std::string("-").append(30, '0') + "9 5", {-9, 5}},  // the sign counts among the 32
      {std::string("$").append(30, '0') + "F1", {15, 1}},
  };
  for (const Case& c : cases) {
    OpenWith(c.bytes);
    std::vector<std::int32_t> values;
    for (std::size_t i = 0; i < c.values.size(); ++i) values.push_back(quorl::ReadInteger(input));
    EXPECT_EQ(values, c.values) << c.bytes;
    EXPECT_EQ(runtime::TakeRecordedFailure(), 0) << c.bytes;
    input.CloseQuietly();
  }
}

TEST_F(ReadIntegerTest, InvalidIntegerRecordsAFailureAndReadingGoesOn) {
  OpenWith("1.5 7 \x1A 8");
  EXPECT_EQ(quorl::ReadInteger(input), 0);
  EXPECT_EQ(runtime::TakeRecordedFailure(), runtime::InvalidNumber);
  EXPECT_EQ(quorl::ReadInteger(input), 7);
  EXPECT_EQ(quorl::ReadInteger(input), 0);  // byte 26 ends the data
}

}  // namespace
