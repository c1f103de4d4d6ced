// The reads a run makes on a large input, seen from outside under strace: for quorl the same
// 128-byte reads, in order, as it would make reading the file on its own thread, ending with the
// block that holds byte 26, and few reads past the last row; for kovra, which never asks for
// reading ahead, no read past the line that holds its two numbers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/read_ahead.h"
#include "tests/support/program_run.h"

namespace {

using testing_support::TempDir;
using testing_support::TextWithoutControlBytes;
using testing_support::WriteFile;

// The read calls of a run of a program on its input: their requested and returned sizes.
struct ReadCall {
  int requested;
  int returned;
};

// strace -ff writes each thread's calls to a file of its own, so no call is split by another's.
// (The leak checker of a sanitizer build cannot work under strace; it is left out of the run.)
// The thread that opens the input counts its reads from the open on (before it, the descriptor
// was the loader's); a thread it starts counts all its reads of the descriptor.
// strace's line for the open of the input ends in " = DESCRIPTOR"; empty for any other line.
std::string OpenedInput(const std::string& line, const std::string& input) {
  if (line.rfind("openat(", 0) != 0 || line.find('"' + input + '"') == std::string::npos) return "";
  const std::size_t result = line.rfind(" = ");
  return result == std::string::npos ? "" : line.substr(result + 3);
}

// A line "read(FD, "..."..., REQUESTED) = RETURNED" of the descriptor, or nothing.
std::optional<ReadCall> ReadOf(const std::string& line, const std::string& descriptor) {
  if (descriptor.empty() || line.rfind("read(" + descriptor + ", ", 0) != 0) return std::nullopt;
  const std::size_t result = line.rfind(") = ");
  const std::size_t requested = line.rfind(", ", result);
  if (result == std::string::npos || requested == std::string::npos) return std::nullopt;
  return ReadCall{std::stoi(line.substr(requested + 2, result - requested - 2)),
                  std::stoi(line.substr(result + 4))};
}

std::vector<ReadCall> InputReads(const TempDir& dir, const std::string& program,
                                 const std::string& input) {
  const std::string command =
      "cd '" + dir.path() +
      "' && ASAN_OPTIONS=detect_leaks=0 strace -ff -qq -e trace=read,openat -o trace " + program +
      " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  std::vector<std::string> threadFiles;
  std::string descriptor;
  std::string line;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("trace.", 0) != 0) continue;
    threadFiles.push_back(entry.path().string());
    for (std::ifstream calls(entry.path()); std::getline(calls, line);) {
      if (const std::string opened = OpenedInput(line, input); !opened.empty()) descriptor = opened;
    }
  }
  std::vector<ReadCall> reads;
  for (const std::string& file : threadFiles) {
    bool opensTheInput = false;
    for (std::ifstream calls(file); std::getline(calls, line);) {
      opensTheInput = opensTheInput || !OpenedInput(line, input).empty();
    }
    bool counting = !opensTheInput;
    for (std::ifstream calls(file); std::getline(calls, line);) {
      if (!OpenedInput(line, input).empty()) counting = true;
      if (const auto read = ReadOf(line, descriptor); counting && read) reads.push_back(*read);
    }
  }
  return reads;
}

std::vector<ReadCall> InputReadsOfQuorl(const TempDir& dir) {
  return InputReads(dir, QUORL_PATH, "quorl.in");
}

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

TEST(ReadAheadReads, AreTheSame128ByteReadsUpToByte26) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  // 3,000 rows of 100 cells (303,008 bytes) with byte 26 in row 1,500.
  std::string text = "3000 100\n";
  const std::string row = TextWithoutControlBytes(100, 5);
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

TEST(ReadAheadReads, KovraReadsNothingPastItsLine) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  // Two numbers and words on a first line of 200 bytes, then 300,000 bytes that are never needed.
  std::string text = "10 5" + std::string(195, ' ') + "\n";
  text += TextWithoutControlBytes(300'000, 7);
  WriteFile(dir / "kovra.in", text);
  const auto reads = InputReads(dir, KOVRA_PATH, "kovra.in");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[1].requested, 128);
  EXPECT_EQ(testing_support::ReadFile(dir / "kovra.out"), "909.1110964760\r\n");
}

}  // namespace
