// Reading large files ahead on a thread of their own: the channel hands out the same bytes in the
// same order whatever the mix of its readers, stops at byte 26, lets go of the file when closed
// early, and (seen from outside, under strace) the program makes the same 128-byte reads, in
// order, as it would reading the file itself.
#include "common/read_ahead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/text_input.h"
#include "tests/support/program_run.h"

namespace {

using runtime::TextInput;
using testing_support::TempDir;
using testing_support::WriteFile;

// Bytes that are never 26, so that only the byte a test places ends the data.
std::string LargeText(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text(size, ' ');
  for (char& c : text) c = static_cast<char>(27 + random() % 229);
  return text;
}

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
    const std::string text = LargeText(size, static_cast<unsigned>(size));
    input.Open(Write(text).c_str());
    if (size > 1'000'000) input.ReadAheadUpTo(2'000'000);
    EXPECT_EQ(ReadAll(input), text) << size;
    EXPECT_TRUE(input.AtEndOfData());
    input.Close();
    EXPECT_EQ(runtime::TakeRecordedFailure(), 0) << size;
  }
}

TEST_F(ReadAheadTest, AWindowSetAfterReadingBeganKeepsTheOrder) {
  // Blocks read with the first window stay where they are; the wider window takes over after them.
  const std::string text = LargeText(2'000'000, 6);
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
  const std::string text = LargeText(500'000, 1);
  for (const std::size_t at : {std::size_t{0}, std::size_t{127}, std::size_t{128},
                               std::size_t{150'000}, std::size_t{499'999}}) {
    std::string bytes = text;
    bytes[at] = 26;
    input.Open(Write(bytes).c_str());
    EXPECT_EQ(ReadAll(input), text.substr(0, at)) << at;
    EXPECT_TRUE(input.Buffered().empty());
    input.Close();
  }
}

TEST_F(ReadAheadTest, ClosingEarlyLetsGoOfTheFileAndTheRing) {
  const std::string text = LargeText(1'000'000, 2);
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
  const std::string first = LargeText(300'000, 3);
  const std::string second = LargeText(300'000, 4);
  TextInput other;
  input.Open(Write(first, "a").c_str());
  other.Open(Write(second, "b").c_str());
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

// The read calls of a run of quorl on its input (descriptor 3): their requested and returned sizes.
struct ReadCall {
  int requested;
  int returned;
};

// strace -ff writes each thread's calls to a file of its own, so no call is split by another's.
// The thread that opens quorl.in counts its reads from the open on (before it, the descriptor
// was the loader's); a thread it starts counts all its reads of the descriptor.
std::vector<ReadCall> InputReadsOfQuorl(const TempDir& dir) {
  const std::string command = "cd '" + dir.path() +
                              "' && strace -ff -qq -e trace=read,openat -o trace " + QUORL_PATH +
                              " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  static const std::regex opened(R"(openat\(.*"quorl.in".* = (\d+))");
  std::vector<std::string> threadFiles;
  std::string descriptor;
  std::smatch match;
  std::string line;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename();
    if (name.rfind("trace.", 0) != 0) continue;
    threadFiles.push_back(entry.path());
    for (std::ifstream calls(entry.path()); std::getline(calls, line);) {
      if (std::regex_search(line, match, opened)) descriptor = match[1];
    }
  }
  const std::regex read("^read\\(" + descriptor + ", .*, (\\d+)\\) += (-?\\d+)");
  std::vector<ReadCall> reads;
  for (const std::string& file : threadFiles) {
    bool opensTheInput = false;
    for (std::ifstream calls(file); std::getline(calls, line);) {
      opensTheInput = opensTheInput || std::regex_search(line, opened);
    }
    bool counting = !opensTheInput;
    for (std::ifstream calls(file); std::getline(calls, line);) {
      if (std::regex_search(line, opened)) counting = true;
      if (counting && std::regex_search(line, match, read)) {
        reads.push_back({std::stoi(match[1]), std::stoi(match[2])});
      }
    }
  }
  return reads;
}

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

TEST(ReadAheadReads, AreTheSame128ByteReadsUpToByte26) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  // 3,000 rows of 100 cells (303,008 bytes) with byte 26 in row 1,500.
  std::string text = "3000 100\n";
  const std::string row = LargeText(100, 5);
  for (int i = 0; i < 3000; ++i) text += row + "\n";
  const std::size_t at = 9 + 1499 * 101 + 50;
  text[at] = 26;
  WriteFile(dir / "quorl.in", text);
  const auto reads = InputReadsOfQuorl(dir);
  ASSERT_FALSE(reads.empty());
  // Every read asks for 128 bytes and gets them, and the last one is the block holding byte 26.
  EXPECT_EQ(reads.size(), at / 128 + 1);
  for (const ReadCall& call : reads) {
    EXPECT_EQ(call.requested, 128);
    EXPECT_EQ(call.returned, 128);
  }
}

TEST(ReadAheadReads, StopSoonAfterTheLastRow) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  // A header of 10 rows over a file of 20,000 rows: the run reads about 10 rows and stops.
  std::string text = "10 100\n";
  const std::string row = std::string(100, '1') + "\n";
  for (int i = 0; i < 20'000; ++i) text += row;
  WriteFile(dir / "quorl.in", text);
  const auto reads = InputReadsOfQuorl(dir);
  ASSERT_FALSE(reads.empty());
  EXPECT_LE(reads.size(), 9 + runtime::ReadAheadMaxBlocks);
  EXPECT_LT(reads.size() * 128, text.size());
  EXPECT_EQ(testing_support::ReadFile(dir / "quorl.out"), "1 1000\r\n");
}

}  // namespace
