// Reading large files ahead on a thread of their own: the channel hands out the same bytes in the
// same order whatever the mix of its readers and whenever its window is set, stops at byte 26, and
// lets go of the file and the ring when closed early. (read_ahead_reads_test.cpp looks at the read
// calls themselves.)
#include "common/read_ahead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/failure.h"
#include "common/text_input.h"
#include "tests/support/program_run.h"

namespace {

using runtime::TextInput;
using testing_support::TempDir;
using testing_support::TextWithoutControlBytes;
using testing_support::WriteFile;

// Everything left, taken by Peek/Advance, Buffered/Consume and line skips in turn.
std::string ReadAll(TextInput& input) {
  std::string text;
  for (int step = 0;; ++step) {
    if (step % 3 == 0) {
      const int byte = input.Peek();
      if (byte == TextInput::EndOfData) break;
      text += static_cast<char>(byte);
      input.Advance();
    } else {
      const auto bytes = input.Buffered();
      if (bytes.empty()) break;
      const std::size_t take = std::min<std::size_t>(bytes.size(), 1 + step % 200);
      text.append(reinterpret_cast<const char*>(bytes.data()), take);
      input.Consume(take);
    }
  }
  return text;
}

class ReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override { runtime::TakeRecordedFailure(); }
  void TearDown() override { input.CloseQuietly(); }

  std::string Write(const std::string& bytes, const char* name = "in") {
    const std::string path = dir / name;
    WriteFile(path, bytes);
    return path;
  }

  TempDir dir;
  TextInput input;
};

TEST_F(ReadAheadTest, HandsOutALargeFileInOrder) {
  // Sizes around whole blocks and around the window's edges, and one past the largest window.
  for (const std::size_t size : {std::size_t{64 * 1024}, std::size_t{200'000 + 1},
                                 std::size_t{128 * 1000}, std::size_t{3'000'000}}) {
    const std::string text = TextWithoutControlBytes(size, static_cast<unsigned>(size));
    input.Open(Write(text).c_str());
    input.ReadAheadUpTo(size > 1'000'000 ? 2'000'000 : 0);
    EXPECT_EQ(ReadAll(input), text) << size;
    EXPECT_TRUE(input.AtEndOfData());
    input.Close();
    EXPECT_EQ(runtime::TakeRecordedFailure(), 0) << size;
  }
}

TEST_F(ReadAheadTest, AWindowSetAfterReadingBeganKeepsTheOrder) {
  // Blocks read with the first window stay where they are; the wider window takes over after them.
  const std::string text = TextWithoutControlBytes(2'000'000, 6);
  for (const std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{5000},
                                   std::size_t{64 * 128}, std::size_t{100'000}}) {
    input.Open(Write(text).c_str());
    std::string read;
    for (std::size_t i = 0; i < before; ++i) {
      read += static_cast<char>(input.Peek());
      input.Advance();
    }
    input.ReadAheadUpTo(before % 2 == 0 ? 1'000'000 : 20'000);
    read += ReadAll(input);
    EXPECT_EQ(read, text) << before;
    input.Close();
  }
}

TEST_F(ReadAheadTest, Byte26DeepInALargeFileEndsTheData) {
  const std::string text = TextWithoutControlBytes(500'000, 1);
  for (const std::size_t at : {std::size_t{0}, std::size_t{127}, std::size_t{128},
                               std::size_t{150'000}, std::size_t{499'999}}) {
    std::string bytes = text;
    bytes[at] = 26;
    input.Open(Write(bytes).c_str());
    input.ReadAheadUpTo(0);
    EXPECT_EQ(ReadAll(input), text.substr(0, at)) << at;
    EXPECT_TRUE(input.Buffered().empty());
    input.Close();
  }
}

TEST_F(ReadAheadTest, ClosingEarlyLetsGoOfTheFileAndTheRing) {
  const std::string text = TextWithoutControlBytes(1'000'000, 2);
  const std::string path = Write(text);
  for (int round = 0; round < 20; ++round) {
    input.Open(path.c_str());
    input.ReadAheadUpTo(static_cast<std::size_t>(round) * 50'000);
    for (int i = 0; i < round * 997; ++i) input.Advance(), input.Peek();
    input.Close();
    ASSERT_EQ(runtime::TakeRecordedFailure(), 0) << round;
  }
  input.Open(path.c_str());
  EXPECT_EQ(ReadAll(input), text);
}

TEST_F(ReadAheadTest, ASecondChannelReadsForItself) {
  const std::string first = TextWithoutControlBytes(300'000, 3);
  const std::string second = TextWithoutControlBytes(300'000, 4);
  TextInput other;
  input.Open(Write(first, "a").c_str());
  other.Open(Write(second, "b").c_str());
  input.ReadAheadUpTo(0);
  other.ReadAheadUpTo(0);
  std::string readFirst;
  std::string readSecond;
  for (bool more = true; more;) {
    more = false;
    for (auto [channel, text] : {std::pair{&input, &readFirst}, std::pair{&other, &readSecond}}) {
      const auto bytes = channel->Buffered();
      text->append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      channel->Consume(bytes.size());
      more = more || !bytes.empty();
    }
  }
  other.Close();
  EXPECT_EQ(readFirst, first);
  EXPECT_EQ(readSecond, second);
}

}  // namespace
