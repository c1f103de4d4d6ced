// Reading in batches of blocks, seen from both sides.
//
// In process: a channel that reads a large file in batches hands out the same bytes in the same
// order as one that reads block by block, whatever the mix of its readers, stops at byte 26, and
// lets go of the file and the queue when closed early.
//
// From the file system's side: the reads made inside io_uring never pass through the read system
// call, so no tracer sees them. tests/support/logging_fs.py serves the input through FUSE with
// direct I/O, logs every read as the kernel makes it and fails the reads covering chosen offsets.
// Each case runs twice, reading in batches and reading block by block with io_uring_setup refused
// (tests/support/refuse_io_uring): every block is at most 128 bytes, read once, in file order;
// nothing is read past the batch that holds the end of the data; a failed read anywhere gives the
// block-by-block program's report, exit code and untouched output.
#include "common/batched_reads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/failure.h"
#include "common/failure_codes.h"
#include "common/text_input.h"
#include "tests/support/program_run.h"

extern char** environ;

namespace {

using runtime::TextInput;
using testing_support::IsReport;
using testing_support::ProgramResult;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::TextWithoutControlBytes;
using testing_support::WriteFile;

constexpr std::size_t Block = 128;
constexpr std::size_t Batch = runtime::BatchBlocks * Block;
const std::string Earlier = "an earlier answer\r\n";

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

// The descriptors a process holds: a queue that was not let go of stays among them.
std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

class BatchedChannel : public ::testing::Test {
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

TEST_F(BatchedChannel, HandsOutTheFileInOrderFromWhereverTheBatchesBegin) {
  // Sizes around the smallest file read in batches, whole blocks and whole batches; batches begun
  // at the start, inside a block and after a few blocks.
  for (const std::size_t size :
       {std::size_t{runtime::BatchMinimumBytes}, std::size_t{Batch * 3}, std::size_t{Batch * 3 + 1},
        std::size_t{200'001}, std::size_t{3'000'000}}) {
    const std::string text = TextWithoutControlBytes(size, static_cast<unsigned>(size));
    for (const std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{5 * Block + 7}}) {
      input.Open(Write(text).c_str());
      std::string read;
      for (std::size_t i = 0; i < before; ++i) {
        read += static_cast<char>(input.Peek());
        input.Advance();
      }
      input.ReadInBatches();
      read += ReadAll(input);
      EXPECT_EQ(read, text) << size << " after " << before;
      EXPECT_TRUE(input.AtEndOfData());
      input.Close();
      EXPECT_EQ(runtime::TakeRecordedFailure(), 0) << size;
    }
  }
}

TEST_F(BatchedChannel, Byte26DeepInTheFileEndsTheData) {
  const std::string text = TextWithoutControlBytes(500'000, 1);
  for (const std::size_t at : {std::size_t{0}, std::size_t{127}, std::size_t{128}, Batch - 1, Batch,
                               std::size_t{150'000}, std::size_t{499'999}}) {
    std::string bytes = text;
    bytes[at] = 26;
    input.Open(Write(bytes).c_str());
    input.ReadInBatches();
    EXPECT_EQ(ReadAll(input), text.substr(0, at)) << at;
    EXPECT_TRUE(input.Buffered().empty());
    input.Close();
  }
}

TEST_F(BatchedChannel, ClosingEarlyLetsGoOfTheFileAndTheQueue) {
  const std::string text = TextWithoutControlBytes(1'000'000, 2);
  const std::string path = Write(text);
  const std::size_t descriptors = OpenDescriptors();
  for (int round = 0; round < 20; ++round) {
    input.Open(path.c_str());
    input.ReadInBatches();
    for (int i = 0; i < round * 997; ++i) input.Advance(), input.Peek();
    input.Close();
    ASSERT_EQ(runtime::TakeRecordedFailure(), 0) << round;
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  input.Open(path.c_str());
  input.ReadInBatches();
  EXPECT_EQ(ReadAll(input), text);
}

TEST_F(BatchedChannel, ASecondChannelReadsForItself) {
  const std::string first = TextWithoutControlBytes(300'000, 3);
  const std::string second = TextWithoutControlBytes(300'000, 4);
  TextInput other;
  input.Open(Write(first, "a").c_str());
  other.Open(Write(second, "b").c_str());
  input.ReadInBatches();
  other.ReadInBatches();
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

// One read as the file system saw it.
struct LoggedRead {
  std::size_t offset;
  std::size_t size;
};

// The two ways quorl reads its rows.
enum class Path { Batched, BlockByBlock };

std::string PathName(const testing::TestParamInfo<Path>& info) {
  return info.param == Path::Batched ? "Batched" : "BlockByBlock";
}

// A mount of logging_fs.py serving one input, in a directory of its own; the program's directory
// links its input there, so the program opens the served file under its usual name.
class LoggingMount {
 public:
  LoggingMount(const std::string& bytes, const std::string& error,
               const std::vector<std::size_t>& failing) {
    WriteFile(dir_ / "source", bytes);
    std::filesystem::create_directory(mountPoint_);
    std::vector<std::string> words = {"/usr/bin/python3", LOGGING_FS_PATH, dir_ / "source",
                                      mountPoint_,        dir_ / "log",    error};
    for (const std::size_t offset : failing) words.push_back(std::to_string(offset));
    std::vector<char*> arguments;
    for (std::string& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string errors = dir_ / "errors";
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT, 0644);
    const int spawned =
        posix_spawn(&server_, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      server_ = -1;
      return;
    }
    // Mounted once the served file shows, or never when the server has given up.
    for (int wait = 0; wait < 200; ++wait) {
      if (testing_support::FileExists(mountPoint_ + "/data")) {
        mounted_ = true;
        return;
      }
      if (waitpid(server_, nullptr, WNOHANG) == server_) {
        server_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~LoggingMount() {
    if (mounted_) {
      const std::string unmount = "fusermount -u '" + mountPoint_ + "' 2>/dev/null";
      static_cast<void>(std::system(unmount.c_str()));
    }
    if (server_ > 0) {
      if (!mounted_) kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }
  LoggingMount(const LoggingMount&) = delete;
  LoggingMount& operator=(const LoggingMount&) = delete;

  bool mounted() const { return mounted_; }
  std::string whyNot() const { return ReadFile(dir_ / "errors"); }
  std::string file() const { return mountPoint_ + "/data"; }

  // Every read so far, in the order the file system answered them.
  std::vector<LoggedRead> reads() const {
    std::vector<LoggedRead> reads;
    std::istringstream log(ReadFile(dir_ / "log"));
    for (LoggedRead read; log >> read.offset >> read.size;) reads.push_back(read);
    return reads;
  }

 private:
  TempDir dir_;
  std::string mountPoint_ = dir_ / "mount";
  pid_t server_ = -1;
  bool mounted_ = false;
};

class ServedQuorl : public ::testing::TestWithParam<Path> {
 protected:
  struct Outcome {
    ProgramResult result;
    std::string output;  // quorl.out afterwards
    std::vector<LoggedRead> reads;
  };

  // Runs quorl on input served by the file system, the reads covering failing failed with error,
  // on the path of the test or on the one given. nullopt when there is no FUSE here.
  std::optional<Outcome> Run(const std::string& input, const std::string& error = "EIO",
                             const std::vector<std::size_t>& failing = {}) {
    return RunOn(GetParam(), input, error, failing);
  }

  std::optional<Outcome> RunOn(Path path, const std::string& input, const std::string& error,
                               const std::vector<std::size_t>& failing) {
    LoggingMount mount(input, error, failing);
    if (!mount.mounted()) {
      whyNot_ = mount.whyNot();
      return std::nullopt;
    }
    TempDir dir;
    std::filesystem::create_symlink(mount.file(), dir / "quorl.in");
    WriteFile(dir / "quorl.out", Earlier);
    std::vector<std::string> command = {QUORL_PATH};
    if (path == Path::BlockByBlock) {
      command.insert(command.begin(), {REFUSE_IO_URING_PATH, std::to_string(ENOSYS)});
    }
    Outcome outcome;
    outcome.result = RunCommand(command, dir.path(), {.timeoutSeconds = 60});
    outcome.output = ReadFile(dir / "quorl.out");
    outcome.reads = mount.reads();
    return outcome;
  }

  std::string whyNot_;
};

#define SERVED_OR_SKIP(outcome)                                                   \
  if (!(outcome)) {                                                               \
    GTEST_SKIP() << "no FUSE file system could be mounted (needs /dev/fuse, the " \
                    "fuse3 and python3-fusepy packages): "                        \
                 << whyNot_;                                                      \
  }

std::string Rows(const std::string& row, int count) {
  std::string rows;
  for (int i = 0; i < count; ++i) rows += row + "\n";
  return rows;
}

// 3,000 rows of 100 cells; the last line has no line end, so every byte up to the end is needed.
const std::string LargeInput = [] {
  std::string text = "3000 100\n" + Rows("1" + std::string(99, '0'), 2999) + "1";
  return text;
}();
const std::string LargeLine = "1 3000\r\n";

// Blocks of at most 128 bytes, each read once, front to back, each where the one before ended
// (only the last block of a file is short).
void ExpectBlocksInFileOrder(const std::vector<LoggedRead>& reads, std::size_t fileSize) {
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads.front().offset, 0u);
  for (std::size_t i = 0; i < reads.size(); ++i) {
    EXPECT_LE(reads[i].size, Block) << "read " << i;
    if (i > 0) {
      EXPECT_EQ(reads[i].offset, std::min(reads[i - 1].offset + Block, fileSize)) << "read " << i;
    }
  }
}

TEST_P(ServedQuorl, ReadsEveryBlockOnceInFileOrder) {
  const auto outcome = Run(LargeInput);
  SERVED_OR_SKIP(outcome);
  EXPECT_EQ(outcome->result.exitCode, 0) << outcome->result.standardOutput;
  EXPECT_EQ(outcome->output, LargeLine);
  ExpectBlocksInFileOrder(outcome->reads, LargeInput.size());
  // The whole file, and at most the one read that finds its end after it.
  EXPECT_GE(outcome->reads.back().offset + Block, LargeInput.size());
  EXPECT_LE(outcome->reads.back().offset, LargeInput.size());
}

TEST_P(ServedQuorl, ReadsNothingPastTheBatchThatHoldsTheEndOfTheData) {
  // Ten rows under a header of ten over 20,000 rows; and byte 26 in the middle of the rows.
  std::string tenRows = "10 100\n" + Rows(std::string(100, '1'), 20'000);
  const std::size_t lastRowEnd = 7 + 10 * 101;
  std::string cut = LargeInput;
  const std::size_t at = 9 + 1499 * 101 + 50;
  cut[at] = 26;
  struct Case {
    const char* name;
    const std::string& input;
    std::size_t end;  // the last byte the program needs
    const char* line;
  };
  for (const Case& c : {Case{"ten rows", tenRows, lastRowEnd - 1, "1 1000\r\n"},
                        Case{"byte 26", cut, at, "1 1500\r\n"}}) {
    const auto outcome = Run(c.input);
    SERVED_OR_SKIP(outcome);
    EXPECT_EQ(outcome->output, c.line) << c.name;
    ExpectBlocksInFileOrder(outcome->reads, c.input.size());
    const std::size_t endBlock = c.end / Block * Block;
    // Block by block, the last read is the block that holds the end; in batches, at most the
    // rest of that block's batch follows it.
    const std::size_t allowed = GetParam() == Path::Batched ? Batch - Block : 0;
    EXPECT_GE(outcome->reads.back().offset, endBlock) << c.name;
    EXPECT_LE(outcome->reads.back().offset, endBlock + allowed) << c.name;
  }
}

// Failed reads at the start, in the middle and at the end of the rows, and after the last row:
// the same report, exit code and output as the block-by-block program's, and the code the error
// number gives (or the answer, for a block the program never needs).
TEST_P(ServedQuorl, AFailedReadIsReportedAsReadingBlockByBlockReportsIt) {
  // 1,000 rows under the header, 2,000 in the file: the rows after the thousandth are never needed.
  const std::string input = "1000 100\n" + Rows(std::string("1").append(99, '0'), 2000);
  const std::size_t lastRowEnd = 9 + 1000 * 101;
  struct Case {
    const char* where;
    std::size_t offset;
    const char* error;
    int code;  // 0: the normal answer
  };
  const Case cases[] = {
      {"header", 0, "EIO", runtime::IoDeviceError},
      {"first row block", Block, "EIO", runtime::IoDeviceError},
      {"middle", input.size() / 4, "EACCES", runtime::AccessDenied},
      {"middle of a batch", 5 * Batch + 17 * Block, "EINVAL", runtime::GeneralFailure},
      {"last row's block", lastRowEnd - 1, "EIO", runtime::IoDeviceError},
      {"block after the last row", lastRowEnd + Block, "EIO", 0},
      {"far after the last row", input.size() - 1, "EIO", 0},
  };
  for (const Case& c : cases) {
    const auto outcome = Run(input, c.error, {c.offset});
    SERVED_OR_SKIP(outcome);
    const auto blockByBlock = RunOn(Path::BlockByBlock, input, c.error, {c.offset});
    SERVED_OR_SKIP(blockByBlock);
    EXPECT_FALSE(outcome->result.timedOut) << c.where;
    EXPECT_EQ(outcome->result.exitCode, blockByBlock->result.exitCode) << c.where;
    EXPECT_EQ(outcome->result.standardOutput, blockByBlock->result.standardOutput) << c.where;
    EXPECT_EQ(outcome->output, blockByBlock->output) << c.where;
    if (c.code == 0) {
      EXPECT_EQ(outcome->result.exitCode, 0) << c.where;
      EXPECT_EQ(outcome->output, "1 1000\r\n") << c.where;
    } else {
      EXPECT_EQ(outcome->result.exitCode, c.code % 256) << c.where;
      EXPECT_TRUE(IsReport(outcome->result.standardOutput, c.code)) << c.where;
      EXPECT_EQ(outcome->output, Earlier) << c.where;
    }
    // No block behind the failed one is read block by block; in batches, none past its batch.
    ExpectBlocksInFileOrder(outcome->reads, input.size());
  }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, ServedQuorl, testing::Values(Path::Batched, Path::BlockByBlock),
                         PathName);

// Every way a system refuses io_uring_setup: no such call or a seccomp filter (ENOSYS),
// io_uring_disabled or a container's policy (EPERM), a memory-lock limit (ENOMEM), and one no
// system names (EINVAL). The run reads block by block, with the answer of a run that reads in
// batches: under strace, every block up to the end of the file is a read call of 128 bytes, and no
// batch is submitted.
TEST(RefusedQueue, EveryRefusalReadsBlockByBlock) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  WriteFile(dir / "quorl.in", LargeInput);
  const ProgramResult batched = testing_support::RunProgram(QUORL_PATH, dir.path());
  ASSERT_EQ(batched.exitCode, 0);
  ASSERT_EQ(ReadFile(dir / "quorl.out"), LargeLine);
  for (const int refusal : {ENOSYS, EPERM, ENOMEM, EINVAL}) {
    const std::string trace = dir / "trace";
    const ProgramResult result =
        RunCommand({"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-qq", "-e",
                    "trace=read,io_uring_enter", "-o", trace, REFUSE_IO_URING_PATH,
                    std::to_string(refusal), QUORL_PATH},
                   dir.path(), {.timeoutSeconds = 60});
    EXPECT_EQ(result.exitCode, 0) << refusal;
    EXPECT_EQ(ReadFile(dir / "quorl.out"), LargeLine) << refusal;
    const std::string calls = ReadFile(trace);
    EXPECT_EQ(calls.find("io_uring_enter"), std::string::npos) << refusal;
    std::size_t blocks = 0;
    for (std::size_t at = calls.find(", 128)"); at != std::string::npos;
         at = calls.find(", 128)", at + 1)) {
      ++blocks;
    }
    EXPECT_EQ(blocks, LargeInput.size() / Block + 2) << refusal;
  }
}

// kovra reads one line and never asks for batches: no read past that line, seen under strace.
TEST(KovraReads, NothingPastItsLine) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  // Two numbers and words on a first line of 200 bytes, then 300,000 bytes that are never needed.
  std::string text = "10 5" + std::string(195, ' ') + "\n";
  text += TextWithoutControlBytes(300'000, 7);
  WriteFile(dir / "kovra.in", text);
  const std::string command = "cd '" + dir.path() +
                              "' && ASAN_OPTIONS=detect_leaks=0 strace -qq -e trace=read,openat,"
                              "io_uring_setup -o trace " KOVRA_PATH " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string descriptor;
  int reads = 0;
  std::ifstream calls(dir / "trace");
  for (std::string line; std::getline(calls, line);) {
    EXPECT_EQ(line.rfind("io_uring_setup", 0), std::string::npos) << line;
    if (line.rfind("openat(", 0) == 0 && line.find("\"kovra.in\"") != std::string::npos) {
      descriptor = line.substr(line.rfind(" = ") + 3);
    } else if (!descriptor.empty() && line.rfind("read(" + descriptor + ", ", 0) == 0) {
      ++reads;
    }
  }
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(ReadFile(dir / "kovra.out"), "909.1110964760\r\n");
}

}  // namespace
