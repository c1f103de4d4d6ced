// The shared runtime: the report line, the decoding of a trapped exception, and the text channels'
// rules for data files (byte 26, blocks, blanks, runs, line skips, buffered output), on every
// platform.
#include <gtest/gtest.h>

#include <string>

#include "common/extended.h"
#include "common/failure.h"
#include "common/run_error.h"
#include "common/text_input.h"
#include "common/text_output.h"
#include "tests/support/input_channel_test.h"
#include "tests/support/program_run.h"

namespace {

using namespace runtime;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(Report, WritesCodeRightAlignedAndPlaceInHex) {
  struct Case {
    int code;
    std::uint32_t place;
    const char* line;
  };
  const Case cases[] = {
      {FileNotFound, 0x1A2B, "Runtime error   2 at 00001A2B"},
      {InvalidNumber, 0, "Runtime error 106 at 00000000"},
      {IoDeviceError, 0xFFFFFFFF, "Runtime error1117 at FFFFFFFF"},
      {FloatingPointOverflow, 0xDEADBEEF, "Runtime error 205 at DEADBEEF"},
  };
  for (const Case& c : cases) {
    char line[ReportLength];
    FormatReport(c.code, c.place, line);
    EXPECT_EQ(std::string(line, ReportLength), std::string(c.line, 29) + '\0') << c.code;
  }
}

TEST(TrappedException, DecodesTheFirstPendingExceptionIntoItsCode) {
  // Status-word flags and control-word masks share bits: 0x01 invalid, 0x04 zero divide, 0x08
  // overflow; 0x10 underflow and 0x20 precision never trap.
  struct Case {
    unsigned short status;
    unsigned short control;
    int code;
  };
  constexpr unsigned short Trapping = 0x0372;  // the programs' control word
  constexpr unsigned short Masked = 0x037F;
  const Case cases[] = {
      {0x0001, Trapping, InvalidOperation},
      {0x0004, Trapping, DivisionByZero},
      {0x0008, Trapping, FloatingPointOverflow},
      {0x0008 | 0x0020, Trapping, FloatingPointOverflow},  // an overflow is inexact too
      {0x0001 | 0x0004 | 0x0008, Trapping, InvalidOperation},
      {0x0004 | 0x0008, Trapping, DivisionByZero},
      {0x0030 | 0x0002, Trapping, 0},  // underflow, precision and denormal stay silent
      {0x000D, Masked, 0},             // flagged but masked: nothing trapped
      {0x000D, Masked & ~0x0008, FloatingPointOverflow},
      {0x3800 | 0x0080 | 0x0008, Trapping, FloatingPointOverflow},  // stack top and summary bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrappedExceptionCode(c.status, c.control), c.code) << std::hex << c.status;
  }
}

using ChannelTest = testing_support::InputChannelTest;

TEST_F(ChannelTest, Byte26EndsTheDataForEveryRead) {
  OpenWith(
      std::string("ab\x1A"
                  "cd\n",
                  6));
  EXPECT_EQ(Remaining(), "ab");
  EXPECT_TRUE(input.Buffered().empty());
  EXPECT_FALSE(SkipBlanks(input));
}

TEST_F(ChannelTest, Byte26InALaterBlockEndsTheDataThere) {
  const std::string before(300, 'x');
  OpenWith(before + "\x1A" + "tail");
  EXPECT_EQ(Remaining(), before);
}

TEST_F(ChannelTest, ReadsAcrossBlockBoundariesInOrder) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>('a' + i % 26);
  OpenWith(bytes);
  EXPECT_EQ(Remaining(), bytes);
}

TEST_F(ChannelTest, BlanksAreBytesUpTo32AcrossLineEnds) {
  std::string blanks;
  for (int b = 0; b <= 32; ++b) {
    if (b != 26) blanks += static_cast<char>(b);
  }
  OpenWith(blanks + "\r\n  7");
  ASSERT_TRUE(SkipBlanks(input));
  EXPECT_EQ(input.Peek(), '7');
}

TEST_F(ChannelTest, HighBytesAreNotBlanks) {
  OpenWith(
      "\xEF\xBB\xBF"
      "1");
  ASSERT_TRUE(SkipBlanks(input));
  EXPECT_EQ(input.Peek(), 0xEF);
}

TEST_F(ChannelTest, RunStopsBeforeTheBlankAndIsCutAtItsLimit) {
  OpenWith("abcdefgh ij");
  char text[8];
  ASSERT_TRUE(SkipBlanks(input));
  EXPECT_EQ(std::string(text, ReadRun(input, text, 5)), "abcde");
  EXPECT_EQ(std::string(text, ReadRun(input, text, 5)), "fgh");
  EXPECT_EQ(input.Peek(), ' ');
  ASSERT_TRUE(SkipBlanks(input));
  EXPECT_EQ(std::string(text, ReadRun(input, text, 5)), "ij");
  EXPECT_EQ(ReadRun(input, text, 5), 0u);
}

TEST_F(ChannelTest, SkipLineConsumesTheLineFeedOnly) {
  const std::string longLine(500, 'w');
  OpenWith("one\r two\r\n" + longLine + "\nthree\n");
  SkipLine(input);
  EXPECT_EQ(input.Peek(), 'w');
  SkipLine(input);
  EXPECT_EQ(input.Peek(), 't');
  SkipLine(input);
  SkipLine(input);  // at the end of the data a skip simply stops
  EXPECT_EQ(input.Peek(), TextInput::EndOfData);
}

TEST_F(ChannelTest, OpeningRecordsTheErrorNumber) {
  input.Open((dir / "missing").c_str());
  EXPECT_EQ(TakeRecordedFailure(), FileNotFound);
  input.Open(dir.path().c_str());
  EXPECT_EQ(TakeRecordedFailure(), AccessDenied);
  EXPECT_FALSE(input.IsOpen());
  EXPECT_EQ(input.Peek(), TextInput::EndOfData);
}

TEST(OutputChannel, CollectsBytesUntilCloseAndCreatesOrTruncates) {
  TempDir dir;
  WriteFile(dir / "out", "old content that is longer than the new one");
  TextOutput output;
  output.Create((dir / "out").c_str());
  ASSERT_TRUE(output.IsOpen());
  EXPECT_EQ(ReadFile(dir / "out"), "");  // truncated at once
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += static_cast<char>('A' + i % 26);
  // A line shorter than the buffer stays in it, line end included: a disk file gets nothing yet.
  output.Write(expected.data(), 100);
  output.WriteLineEnd();
  EXPECT_EQ(ReadFile(dir / "out"), "");
  // Each time the 128 bytes fill, they go to the file together; the rest waits for the close.
  output.Write(expected.data() + 100, 200);
  const std::string written = expected.substr(0, 100) + "\r\n" + expected.substr(100);
  EXPECT_EQ(ReadFile(dir / "out"), written.substr(0, 2 * BufferSize));
  output.Close();
  EXPECT_EQ(TakeRecordedFailure(), 0);
  EXPECT_EQ(ReadFile(dir / "out"), written);
}

TEST(OutputChannel, CreatingRecordsTheErrorNumber) {
  TempDir dir;
  TextOutput output;
  output.Create((dir / "no-such-dir/out").c_str());
  EXPECT_EQ(TakeRecordedFailure(), PathNotFound);
  output.Create(dir.path().c_str());
  EXPECT_EQ(TakeRecordedFailure(), AccessDenied);
  EXPECT_FALSE(output.IsOpen());
}

}  // namespace
