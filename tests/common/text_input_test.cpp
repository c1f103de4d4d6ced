// The input text channel: byte 26, blocks, blanks, runs, line skips and a refused open, on every
// platform.
#include "common/text_input.h"

#include <gtest/gtest.h>

#include <string>

#include "common/failure.h"
#include "tests/support/input_channel_test.h"

namespace {

using namespace runtime;

// The fixture every test of reading through an input channel shares, under this file's name.
class TextInputChannel : public testing_support::InputChannelTest {};

TEST_F(TextInputChannel, Byte26EndsTheDataForEveryRead) {
  // The literal is split because a hex escape is greedy and would take "cd" into it; the length of
  // 6 counts a, b, byte 26, c, d and the line feed.
  OpenWith(
      std::string("ab\x1A"
                  "cd\n",
                  6));
  EXPECT_EQ(Remaining(), "ab");
  // Nothing after byte 26 stays in the buffer.
  EXPECT_TRUE(input.Buffered().empty());
  EXPECT_FALSE(SkipBlanks(input));
}

TEST_F(TextInputChannel, Byte26InALaterBlockEndsTheDataThere) {
  const std::string before(300, 'x');
  OpenWith(before + "\x1A" + "tail");
  EXPECT_EQ(Remaining(), before);
}

TEST_F(TextInputChannel, ReadsAcrossBlockBoundariesInOrder) {
  std::string bytes;
  // The repeating a–z pattern makes any lost, repeated or reordered byte show in the comparison.
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>('a' + i % 26);
  OpenWith(bytes);
  EXPECT_EQ(Remaining(), bytes);
}

TEST_F(TextInputChannel, BlanksAreBytesUpTo32AcrossLineEnds) {
  std::string blanks;
  for (int b = 0; b <= 32; ++b) {
    // Byte 26 is left out because it would end the data instead of counting as a blank.
    if (b != 26) blanks += static_cast<char>(b);
  }
  OpenWith(blanks + "\r\n  7");
  ASSERT_TRUE(SkipBlanks(input));
  EXPECT_EQ(input.Peek(), '7');
}

TEST_F(TextInputChannel, HighBytesAreNotBlanks) {
  // The literal is split so that the hex escape does not take the digit 1 into it.
  OpenWith(
      "\xEF\xBB\xBF"
      "1");
  ASSERT_TRUE(SkipBlanks(input));
  // Peek gives the byte as an unsigned value, 239 rather than -17.
  EXPECT_EQ(input.Peek(), 0xEF);
}

TEST_F(TextInputChannel, TokenStopsBeforeTheBlankAndIsCutAtItsLimit) {
  OpenWith("abcdefgh ij");
  char text[8];
  ASSERT_TRUE(SkipBlanks(input));
  // ReadToken writes at most the limit of 5 bytes and returns their count; the rest of the token
  // waits for the next call.
  EXPECT_EQ(std::string(text, ReadToken(input, text, 5)), "abcde");
  EXPECT_EQ(std::string(text, ReadToken(input, text, 5)), "fgh");
  EXPECT_EQ(input.Peek(), ' ');
  ASSERT_TRUE(SkipBlanks(input));
  EXPECT_EQ(std::string(text, ReadToken(input, text, 5)), "ij");
  EXPECT_EQ(ReadToken(input, text, 5), 0u);
}

TEST_F(TextInputChannel, SkipLineConsumesTheLineFeedOnly) {
  const std::string longLine(500, 'w');
  // A lone carriage return does not end a line, so the first skip passes all of "one\r two\r\n".
  OpenWith("one\r two\r\n" + longLine + "\nthree\n");
  SkipLine(input);
  EXPECT_EQ(input.Peek(), 'w');
  SkipLine(input);
  EXPECT_EQ(input.Peek(), 't');
  SkipLine(input);
  SkipLine(input);  // at the end of the data a skip simply stops
  EXPECT_EQ(input.Peek(), TextInput::EndOfData);
}

TEST_F(TextInputChannel, OpeningRecordsTheFailureCode) {
  input.Open((dir / "missing").c_str());
  EXPECT_EQ(TakeRecordedFailure(), FileNotFound);
  input.Open(dir.path().c_str());
  // A directory fails with AccessDenied rather than FileNotFound.
  EXPECT_EQ(TakeRecordedFailure(), AccessDenied);
  EXPECT_FALSE(input.IsOpen());
  // A channel whose open failed reads as the end of the data.
  EXPECT_EQ(input.Peek(), TextInput::EndOfData);
}

}  // namespace
