// The output text channel: bytes held in the 128-byte buffer until it fills or the file closes,
// creating or truncating, refusals recorded, and a character device's lines.
#include "common/text_output.h"

#include <gtest/gtest.h>

#include <string>

#include "common/failure.h"
#include "tests/support/program_run.h"

namespace {

using namespace runtime;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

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

TEST(OutputChannel, CreatingRecordsTheFailureCode) {
  TempDir dir;
  TextOutput output;
  output.Create((dir / "no-such-dir/out").c_str());
  EXPECT_EQ(TakeRecordedFailure(), PathNotFound);
  output.Create(dir.path().c_str());
  EXPECT_EQ(TakeRecordedFailure(), AccessDenied);
  EXPECT_FALSE(output.IsOpen());
}

// A write that fills the buffer exactly leaves it held: the file gets it when the next byte comes,
// or at the close. Pieces of any size land in order across the 128-byte boundaries.
TEST(OutputChannel, AFullBufferWaitsForTheNextByte) {
  TempDir dir;
  TextOutput output;
  output.Create((dir / "out").c_str());
  ASSERT_TRUE(output.IsOpen());
  const std::string block(BufferSize, 'b');
  output.Write(block.data(), block.size());
  EXPECT_EQ(ReadFile(dir / "out"), "");
  output.Write("c", 1);
  EXPECT_EQ(ReadFile(dir / "out"), block);
  std::string expected = block + "c";
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, BufferSize - 2, std::size_t{300}}) {
    const std::string piece(length, static_cast<char>('d' + length % 20));
    output.Write(piece.data(), piece.size());
    expected += piece;
  }
  output.Close();
  EXPECT_EQ(TakeRecordedFailure(), 0);
  EXPECT_EQ(ReadFile(dir / "out"), expected);
}

#ifndef _WIN32
// A character device's reader expects whole lines: each line end hands the buffer to the device,
// whose refusal is then recorded at once.
TEST(OutputChannel, CharacterDeviceGetsEachLineAtItsEnd) {
  TextOutput output;
  output.Create("/dev/full");
  ASSERT_TRUE(output.IsOpen());
  output.Write("1", 1);
  EXPECT_EQ(TakeRecordedFailure(), 0);  // still held in the buffer
  output.WriteLineEnd();
  EXPECT_EQ(TakeRecordedFailure(), DiskFull);
  output.CloseQuietly();
}
#endif

}  // namespace
