// Reading rows: the first m characters of a line kept, lone carriage returns dropped, the line end
// found across 128-byte blocks, byte 26 ending the data.
#include "quorl/row_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/failure.h"
#include "common/text_input.h"
#include "tests/support/input_channel_test.h"

namespace {

// The fixture of reading through an input channel, under this file's name.
class ReadRowTest : public testing_support::InputChannelTest {};

std::vector<std::string> ReadRows(runtime::TextInput& input, std::size_t capacity, int count) {
  std::vector<std::string> rows;
  std::string text(capacity, '?');
  for (int i = 0; i < count; ++i) {
    rows.emplace_back(quorl::ReadRow(input, text.data(), capacity));
    runtime::SkipLine(input);
  }
  return rows;
}

TEST_F(ReadRowTest, ReadsRowsUpToTheirLineEnds) {
  struct Case {
    std::string bytes;
    std::size_t capacity;
    std::vector<std::string> rows;
  };
  const std::string wide = std::string(127, '1') + "\r\n" + std::string(300, '0');
  const Case cases[] = {
      {"1011\n0110\r\n\n111", 10, {"1011", "0110", "", "111", ""}},
      {"  1 \t\n", 10, {"  1 \t", ""}},          // blanks are cells
      {"1\r01\r\r\n1\r", 10, {"101", "1", ""}},  // lone carriage returns dropped
      {"1011\x1A"
       "11\n11",
       10,
       {"1011", "", ""}},                     // byte 26 ends the data
      {"1234567\n89", 3, {"123", "89", ""}},  // only the capacity is kept
      {"1\r2\r3\r4\r5\n", 3, {"123", ""}},
      {"111\n", 0, {"", ""}},
      // The line end straddles a 128-byte block: the carriage return ends the first block.
      {wide, 200, {std::string(127, '1'), std::string(200, '0'), ""}},
      {std::string(127, '1') + "\r0\n", 200, {std::string(127, '1') + "0", ""}},
      {std::string(1000, '1') + "\n1", 5, {"11111", "1"}},
  };
  for (const Case& c : cases) {
    OpenWith(c.bytes);
    EXPECT_EQ(ReadRows(input, c.capacity, static_cast<int>(c.rows.size())), c.rows)
        << c.bytes.substr(0, 20);
    EXPECT_EQ(runtime::TakeRecordedFailure(), 0);
    input.CloseQuietly();
  }
}

}  // namespace
