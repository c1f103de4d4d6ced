// Reading in batches of blocks, seen from both sides.
//
// In process: a channel that reads a large file in batches hands out the same bytes in the same
// order as one that reads block by block, whatever the mix of its readers, stops at byte 26, and
// lets go of the file and the queue when closed early.
//
// Through the process boundary, every case runs quorl on each of its paths: in batches as it starts
// (with a reader thread where it may run on two processors), in batches on its own thread alone
// (the run pinned to one processor), and block by block with io_uring_setup refused
// (tests/support/refuse_io_uring); it compares the runs outcome for outcome (quorl.out, the
// report, the exit code) and with the model of the bytes the run is to see (a flood fill of the
// grid they hold, or the report of the failed read):
// - On this machine's own file system, tests/support/read_faults gives the reads of the input,
//   made by read or inside io_uring, the answers of a file system that misbehaves: short counts,
//   error numbers a chosen number of times, a file that shrinks or grows at a chosen read, queue
//   entries the kernel refuses, a kernel without the read operation. Its log shows which reads went
//   through the queue, so each case also checks that the batched run did read in batches.
// - tests/support/logging_fs.py serves the input through FUSE with direct I/O, logs every read as
//   the kernel makes it and misbehaves the same ways. FUSE gets no batches, so both runs make the
//   same reads: every block at most 128 bytes, read once, in file order, nothing past the block
//   that holds the end of the data.
// - Refusals of io_uring_setup and of a later io_uring_enter (strace), and io_uring calls a
//   seccomp filter traps (tests/support/trap_calls), read on block by block.
// - As root: io_uring with no room for a kernel worker (a pids cgroup) on the build's file system,
//   tmpfs and overlays; overlays whose layers do and do not qualify for batches, one over FUSE
//   with faults that come once.
#include "common/reading/batched_reads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/failure.h"
#include "common/failure_codes.h"
#include "common/reading/io_uring_queue.h"
#include "common/text_input.h"
#include "models/quorl_grids.h"
#include "tests/support/program_run.h"
#include "tests/support/quorl_paths.h"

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
const std::string& Earlier = testing_support::EarlierQuorlOutput;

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
      const std::size_t take = std::min(bytes.size(), static_cast<std::size_t>(1 + step % 200));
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
  const std::string text = TextWithoutControlBytes(1'500'000, 1);
  for (const std::size_t at : {std::size_t{0}, std::size_t{127}, std::size_t{128}, Batch - 1, Batch,
                               std::size_t{150'000}, std::size_t{1'499'999}}) {
    std::string bytes = text;
    bytes[at] = 26;
    input.Open(Write(bytes).c_str());
    input.ReadInBatches();
    EXPECT_EQ(ReadAll(input), text.substr(0, at)) << at;
    EXPECT_TRUE(input.Buffered().empty());
    input.Close();
  }
}

// Long enough for a reader thread, which lets go of its own queue once it sees the stop, by
// itself: nobody waits for it, so its descriptor may outlive the close for a moment, never for
// good.
TEST_F(BatchedChannel, ClosingEarlyLetsGoOfTheFileAndTheQueue) {
  const std::string text = TextWithoutControlBytes(1'200'000, 2);
  const std::string path = Write(text);
  const std::size_t descriptors = OpenDescriptors();
  for (int round = 0; round < 20; ++round) {
    input.Open(path.c_str());
    input.ReadInBatches();
    for (int i = 0; i < round * 997; ++i) input.Advance(), input.Peek();
    input.Close();
    ASSERT_EQ(runtime::TakeRecordedFailure(), 0) << round;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (OpenDescriptors() != descriptors && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

// Two queues open at once, each on a thread of its own, read the same file into their own
// buffers: every read lands in its own buffer with its result at its own tag, whatever the other
// queue does meanwhile. A queue the system refuses here is no failure of the queue.
TEST(ReadQueue, QueuesOnTwoThreadsReadApart) {
  TempDir dir;
  const std::string text = TextWithoutControlBytes(64 * Block + 50, 7);
  const std::string path = dir / "in";
  WriteFile(path, text);
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  constexpr unsigned Reads = 64;
  // Per queue: the bytes each read brought and its result, queued in an order of the queue's own.
  const auto readAll = [&](bool backwards, std::string& got, std::vector<int>& results) {
    runtime::ReadQueue queue;
    if (!queue.Open(Reads)) return false;
    std::vector<char> buffers(Reads * Block, '\0');
    results.assign(Reads + 1, -1);  // the last place is never a read's
    for (int round = 0; round < 20; ++round) {
      for (unsigned i = 0; i < Reads; ++i) {
        const unsigned block = backwards ? Reads - 1 - i : i;
        // The last read is of the file's last 50 bytes, a block further on: a short count.
        const std::uint64_t at = (block == Reads - 1 ? Reads : block) * std::uint64_t{Block};
        queue.QueueRead(fd, at, buffers.data() + block * Block, Block, block);
      }
      if (!queue.SubmitAndWait(Reads, results)) return false;
    }
    queue.Close();
    got.clear();
    for (unsigned block = 0; block < Reads; ++block) {
      got.append(buffers.data() + block * Block,
                 static_cast<std::size_t>(std::max(0, results[block])));
    }
    return true;
  };
  std::string forwards;
  std::string backwards;
  std::vector<int> forwardResults;
  std::vector<int> backwardResults;
  bool forwardOpened = false;
  std::thread other([&] { forwardOpened = readAll(false, forwards, forwardResults); });
  const bool backwardOpened = readAll(true, backwards, backwardResults);
  other.join();
  close(fd);
  if (!forwardOpened && !backwardOpened) GTEST_SKIP() << "the system refuses io_uring here";
  ASSERT_TRUE(forwardOpened && backwardOpened);
  // Blocks 0 to 62 at their offsets, then the 50 bytes of block 64 where block 63 was asked.
  const std::string expected = text.substr(0, (Reads - 1) * Block) + text.substr(Reads * Block);
  for (const auto* results : {&forwardResults, &backwardResults}) {
    for (unsigned block = 0; block + 1 < Reads; ++block) EXPECT_EQ((*results)[block], int{Block});
    EXPECT_EQ((*results)[Reads - 1], 50);
    EXPECT_EQ((*results)[Reads], -1);
  }
  EXPECT_EQ(forwards, expected);
  EXPECT_EQ(backwards, expected);
}

// One read as the file system saw it.
struct LoggedRead {
  std::size_t offset;
  std::size_t size;
};

// The ways quorl reads its rows: in batches as it starts, with a reader thread beside it where two
// processors are free; in batches on its own thread, pinned to one processor; block by block.
enum class Path { Batched, BlockByBlock, OneProcessor };

std::string PathName(const testing::TestParamInfo<Path>& info) {
  switch (info.param) {
    case Path::Batched: return "Batched";
    case Path::OneProcessor: return "OneProcessor";
    default: return "BlockByBlock";
  }
}

// The words that start a command on the path given: pinned to the first processor this test may
// run on, or under a filter that refuses io_uring_setup.
std::vector<std::string> PathLauncher(Path path) {
  if (path == Path::BlockByBlock) return {REFUSE_IO_URING_PATH, std::to_string(ENOSYS)};
  if (path == Path::Batched) return {};
  return testing_support::OnOneProcessor();
}

// A mount of logging_fs.py serving one input, in a directory of its own; the program's directory
// links its input there, so the program opens the served file under its usual name.
class LoggingMount {
 public:
  LoggingMount(const std::string& bytes, const std::string& error,
               const std::vector<std::size_t>& failing,
               const std::vector<std::string>& options = {}) {
    WriteFile(dir_ / "source", bytes);
    std::filesystem::create_directory(mountPoint_);
    std::vector<std::string> words = {"/usr/bin/python3", LOGGING_FS_PATH};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {dir_ / "source", mountPoint_, dir_ / "log", error});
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

// A run of quorl on input served by the logging file system.
struct ServedOutcome {
  ProgramResult result;
  std::string output;  // quorl.out afterwards
  std::vector<LoggedRead> reads;
};

// Runs quorl on the path given, on input served by the file system, the reads covering failing
// failed with error. nullopt, with whyNot said, when there is no FUSE here.
std::optional<ServedOutcome> RunServed(Path path, const std::string& input,
                                       const std::string& error,
                                       const std::vector<std::size_t>& failing,
                                       const std::vector<std::string>& options,
                                       std::string& whyNot) {
  LoggingMount mount(input, error, failing, options);
  if (!mount.mounted()) {
    whyNot = mount.whyNot();
    return std::nullopt;
  }
  TempDir dir;
  std::filesystem::create_symlink(mount.file(), dir / "quorl.in");
  WriteFile(dir / "quorl.out", Earlier);
  std::vector<std::string> command = PathLauncher(path);
  command.push_back(QUORL_PATH);
  ServedOutcome outcome;
  outcome.result = RunCommand(command, dir.path(), {.timeoutSeconds = 60});
  outcome.output = ReadFile(dir / "quorl.out");
  outcome.reads = mount.reads();
  return outcome;
}

class ServedQuorl : public ::testing::TestWithParam<Path> {
 protected:
  using Outcome = ServedOutcome;

  // Runs quorl on input served by the file system, on the path of the test or on the one given.
  std::optional<Outcome> Run(const std::string& input, const std::string& error = "EIO",
                             const std::vector<std::size_t>& failing = {}) {
    return RunOn(GetParam(), input, error, failing);
  }

  std::optional<Outcome> RunOn(Path path, const std::string& input, const std::string& error,
                               const std::vector<std::size_t>& failing) {
    return RunServed(path, input, error, failing, {}, whyNot_);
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

// FUSE gets no batches: on both paths the last read is the block that holds the end of the data.
TEST_P(ServedQuorl, ReadsNothingPastTheBlockThatHoldsTheEndOfTheData) {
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
    EXPECT_EQ(outcome->reads.back().offset, endBlock) << c.name;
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
      {"middle of a batch", Block + Batch / 2 + 17 * Block, "EINVAL", runtime::GeneralFailure},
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

INSTANTIATE_TEST_SUITE_P(EveryPath, ServedQuorl,
                         testing::Values(Path::Batched, Path::OneProcessor, Path::BlockByBlock),
                         PathName);

// 11,000 random rows of 100 cells: 1.1 MB, 33 batches and more after the header's block, long
// enough for quorl to read it with its reader thread where two processors are free.
const std::string FaultInput = [] {
  std::mt19937 random(23);
  std::string text = "11000 100\n";
  for (const std::string& row : quorl_model::RandomGrid(random, 11000, 100, 0.55))
    text += row + "\n";
  return text;
}();

// What quorl is to write for these bytes: the regions of the grid they hold, by a flood fill. The
// data ends at byte 26; rows past it, or short of m cells, have unset cells.
std::string ModelLine(const std::string& bytes) {
  const std::string data = bytes.substr(0, bytes.find('\x1a'));
  std::istringstream header(data);
  std::size_t n = 0;
  std::size_t m = 0;
  header >> n >> m;
  std::size_t at = std::min(data.find('\n'), data.size());
  quorl_model::Grid grid;
  for (std::size_t row = 0; row < n; ++row) {
    const std::size_t start = std::min(at + 1, data.size());
    at = std::min(data.find('\n', start), data.size());
    std::string cells = data.substr(start, at - start).substr(0, m);
    cells.resize(m, '0');
    grid.push_back(cells);
  }
  const quorl_model::Regions regions = quorl_model::FloodFill(grid);
  return std::to_string(regions.count) + " " + std::to_string(regions.largest) + "\r\n";
}

// What a run is to end with: the model's line, or the report of a failed read with the earlier
// output untouched.
struct Expected {
  std::string line;  // empty: the report of code
  int code = 0;
};

Expected Answer(const std::string& bytes) { return {ModelLine(bytes), 0}; }
Expected Report(int code) { return {"", code}; }

void ExpectOutcome(const ProgramResult& result, const std::string& output, const Expected& expected,
                   const std::string& name) {
  EXPECT_FALSE(result.timedOut) << name;
  if (expected.line.empty()) {
    EXPECT_EQ(result.exitCode, expected.code % 256) << name;
    EXPECT_TRUE(IsReport(result.standardOutput, expected.code))
        << name << ": " << result.standardOutput;
    EXPECT_EQ(output, Earlier) << name;
  } else {
    EXPECT_EQ(result.exitCode, 0) << name << ": " << result.standardOutput;
    EXPECT_EQ(output, expected.line) << name;
  }
}

void ExpectSameOutcome(const ProgramResult& batched, const std::string& batchedOutput,
                       const ProgramResult& blockByBlock, const std::string& blockByBlockOutput,
                       const std::string& name) {
  EXPECT_EQ(batched.exitCode, blockByBlock.exitCode) << name;
  EXPECT_EQ(batched.standardOutput, blockByBlock.standardOutput) << name;
  EXPECT_EQ(batchedOutput, blockByBlockOutput) << name;
}

// The block that holds offset, where it starts: the blocks are read from the start of the file.
constexpr std::size_t BlockStart(std::size_t offset) { return offset / Block * Block; }

// Batches begin after the header's block, which quorl reads itself.
constexpr std::size_t SecondBatch = Block + Batch;
constexpr std::size_t MiddleOfABatch = SecondBatch + 100 * Block + 5;
constexpr std::size_t LastOfABatch = SecondBatch + Batch - Block + 7;

// A file system that misbehaves as network and user-space ones may, served through FUSE, which
// gets no batches: both runs make the same reads, each answered the same way.
TEST(MisbehavingFileSystem, BothPathsMakeTheSameReadsAndEndAlike) {
  const std::string& input = FaultInput;
  const std::size_t shrunk = 40 * Block + 77;
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::optional<Expected> expected;  // nullopt: as the block-by-block run
  };
  const auto at = [](std::size_t offset, const char* answer, int times) {
    return std::vector<std::string>{
        "--answer", std::to_string(offset) + ":" + answer + ":" + std::to_string(times)};
  };
  const Case cases[] = {
      {"short once at a batch's first block", at(SecondBatch, "64", 1), Answer(input)},
      {"short once in a batch", at(MiddleOfABatch, "1", 1), Answer(input)},
      {"short once at a batch's last block", at(LastOfABatch, "127", 1), Answer(input)},
      {"every read capped", {"--cap", "100"}, Answer(input)},
      {"size at open larger", {"--size", std::to_string(input.size() + 5000)}, Answer(input)},
      {"size at open smaller", {"--size", std::to_string(input.size() - 20'000)}, std::nullopt},
      {"shrinks after the 20th read",
       {"--resize-after", "20:" + std::to_string(shrunk)},
       Answer(input.substr(0, shrunk))},
      {"EINTR twice", at(MiddleOfABatch, "EINTR", 2), Answer(input)},
      {"EAGAIN 300 times", at(MiddleOfABatch, "EAGAIN", 300), Answer(input)},
      {"ECANCELED once", at(MiddleOfABatch, "ECANCELED", 1), Report(runtime::GeneralFailure)},
      {"EPIPE once", at(MiddleOfABatch, "EPIPE", 1),
       Answer(input.substr(0, BlockStart(MiddleOfABatch)))},
  };
  for (const Case& c : cases) {
    std::string whyNot;
    const std::optional<ServedOutcome> batched =
        RunServed(Path::Batched, input, "EIO", {}, c.options, whyNot);
    if (!batched) GTEST_SKIP() << "no FUSE file system could be mounted: " << whyNot;
    const std::optional<ServedOutcome> blockByBlock =
        RunServed(Path::BlockByBlock, input, "EIO", {}, c.options, whyNot);
    if (!blockByBlock) GTEST_SKIP() << "no FUSE file system could be mounted: " << whyNot;
    ExpectSameOutcome(batched->result, batched->output, blockByBlock->result, blockByBlock->output,
                      c.name);
    if (c.expected) ExpectOutcome(batched->result, batched->output, *c.expected, c.name);
    ASSERT_EQ(batched->reads.size(), blockByBlock->reads.size()) << c.name;
    for (std::size_t i = 0; i < batched->reads.size(); ++i) {
      EXPECT_EQ(batched->reads[i].offset, blockByBlock->reads[i].offset)
          << c.name << ", read " << i;
      EXPECT_LE(batched->reads[i].size, Block) << c.name << ", read " << i;
    }
  }
}

// A run of quorl on a plain file of this machine's under tests/support/read_faults.
struct FaultedRun {
  ProgramResult result;
  std::string output;
  std::size_t queued = 0;         // reads made inside io_uring
  std::size_t queuedByOther = 0;  // of those, the ones a thread other than the program's made
  std::size_t queuedAgain = 0;    // reads inside io_uring of a block already read there
  std::size_t furthestRead = 0;   // the end of the furthest read, either way
};

FaultedRun RunWithFaults(Path path, const std::string& input, std::size_t initialBytes,
                         std::vector<std::string> options) {
  TempDir dir;
  WriteFile(dir / "source", input);
  WriteFile(dir / "quorl.in", input.substr(0, initialBytes));
  WriteFile(dir / "quorl.out", Earlier);
  for (std::string& option : options) {
    if (const auto at = option.find("SOURCE"); at != std::string::npos) {
      option.replace(at, 6, dir / "source");
    }
  }
  // The leak checker cannot run under a tracer.
  std::vector<std::string> command = {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0",
                                      READ_FAULTS_PATH, "--log", dir / "log"};
  command.insert(command.end(), options.begin(), options.end());
  const std::vector<std::string> launcher = PathLauncher(path);
  command.insert(command.end(), launcher.begin(), launcher.end());
  command.push_back(QUORL_PATH);
  FaultedRun run;
  run.result = RunCommand(command, dir.path(), {.timeoutSeconds = 120});
  run.output = ReadFile(dir / "quorl.out");
  std::istringstream log(ReadFile(dir / "log"));
  std::string how;
  std::string thread;
  std::set<std::size_t> queuedOffsets;
  for (std::size_t offset, count; log >> how >> offset >> count >> thread;) {
    if (how == "queue") {
      ++run.queued;
      if (thread == "other") ++run.queuedByOther;
      if (!queuedOffsets.insert(offset).second) ++run.queuedAgain;
    }
    run.furthestRead = std::max(run.furthestRead, offset + count);
  }
  return run;
}

struct FaultCase {
  const char* name;
  std::vector<std::string> options;
  Expected expected;
  bool batches = true;           // whether the run is to read in batches at all
  std::size_t initialBytes = 0;  // of the input at the start; 0: all of it
};

std::vector<std::string> Fail(std::size_t offset, int result, int times) {
  return {"--fail",
          std::to_string(offset) + ":" + std::to_string(result) + ":" + std::to_string(times)};
}

std::vector<std::string> Also(std::vector<std::string> options, const std::string& more) {
  options.insert(options.begin(), more);
  return options;
}

const std::size_t Shrunk = LastOfABatch + 50;
const std::size_t ShrunkEarly = 40 * Block + 77;
const std::size_t Truncated = MiddleOfABatch + 20 * Block + 50;

// Short counts and error numbers at the first, a middle and the last block of a batch, once or a
// number of times, on both paths (a file system's answers); the same only inside the queue (the
// queue's own: an interrupted or refused entry); a kernel without the read operation; a file that
// shrinks to a length no multiple of 128, or grows, while it is read.
const FaultCase FaultCases[] = {
    {"ShortAtAFirstBlock", Fail(SecondBatch, 64, 1), Answer(FaultInput)},
    {"ShortInABatch", Fail(MiddleOfABatch, 1, 1), Answer(FaultInput)},
    {"ShortAtALastBlock", Fail(LastOfABatch, 127, 1), Answer(FaultInput)},
    {"EveryReadCapped", {"--cap", "100"}, Answer(FaultInput)},
    {"InterruptedTwice", Fail(MiddleOfABatch, -EINTR, 2), Answer(FaultInput)},
    {"NotReady300Times", Fail(MiddleOfABatch, -EAGAIN, 300), Answer(FaultInput)},
    {"EndOfFileEveryTime", Fail(MiddleOfABatch, 0, 1000),
     Answer(FaultInput.substr(0, BlockStart(MiddleOfABatch)))},
    {"CancelledEveryTime", Fail(MiddleOfABatch, -ECANCELED, 1000), Report(runtime::GeneralFailure)},
    {"BrokenPipeEveryTime", Fail(MiddleOfABatch, -EPIPE, 1000),
     Answer(FaultInput.substr(0, BlockStart(MiddleOfABatch)))},
    {"IoErrorEveryTime", Fail(LastOfABatch, -EIO, 1000), Report(runtime::IoDeviceError)},
    {"InvalidEveryTime", Fail(SecondBatch, -EINVAL, 1000), Report(runtime::GeneralFailure)},
    {"NoMemoryEveryTime", Fail(MiddleOfABatch, -ENOMEM, 1000), Report(runtime::NotEnoughMemory)},
    // Whatever the queue alone answers short of a full block, read reads the block again.
    {"QueueEndOfFileOnce", Also(Fail(MiddleOfABatch, 0, 1), "--queue-only"), Answer(FaultInput)},
    {"QueueCancelledOnce", Also(Fail(MiddleOfABatch, -ECANCELED, 1), "--queue-only"),
     Answer(FaultInput)},
    {"QueueBrokenPipeOnce", Also(Fail(MiddleOfABatch, -EPIPE, 1), "--queue-only"),
     Answer(FaultInput)},
    {"QueueIoErrorOnce", Also(Fail(LastOfABatch, -EIO, 1), "--queue-only"), Answer(FaultInput)},
    {"QueueNoMemoryOnce", Also(Fail(SecondBatch, -ENOMEM, 1), "--queue-only"), Answer(FaultInput)},
    {"QueueInterruptedTwice", Also(Fail(MiddleOfABatch, -EINTR, 2), "--queue-only"),
     Answer(FaultInput)},
    {"QueueRefusesAnEntry", Also(Fail(SecondBatch, -EINVAL, 1), "--queue-only"),
     Answer(FaultInput)},
    {"QueueShortOnce", Also(Fail(MiddleOfABatch, 3, 1), "--queue-only"), Answer(FaultInput)},
    {"KernelWithoutTheReadOperation", {"--opcode", "250"}, Answer(FaultInput)},
    {"ProbeWithoutTheReadOperation", {"--probe-without-read"}, Answer(FaultInput), false},
    {"ShrinksInABatch",
     {"--resize-at", std::to_string(MiddleOfABatch) + ":" + std::to_string(Shrunk) + ":SOURCE"},
     Answer(FaultInput.substr(0, Shrunk))},
    {"ShrinksBeforeTheFirstBatch",
     {"--resize-at", "200:" + std::to_string(ShrunkEarly) + ":SOURCE"},
     Answer(FaultInput.substr(0, ShrunkEarly))},
    {"GrowsInABatch",
     {"--resize-at",
      std::to_string(MiddleOfABatch) + ":" + std::to_string(FaultInput.size()) + ":SOURCE"},
     Answer(FaultInput),
     true,
     LastOfABatch + 3 * Batch + 1},
    // Cut once the batch that holds the offset is in, before its size is checked: the blocks of
    // that batch past the new end were read in full, and only read sees that they are gone.
    {"TruncatedBeforeTheSizeCheck",
     {"--truncate-at", std::to_string(MiddleOfABatch) + ":" + std::to_string(Truncated)},
     Answer(FaultInput.substr(0, Truncated))},
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class FaultedQuorl : public ::testing::TestWithParam<FaultCase> {};

// On every path: with the reader thread, on one processor, block by block.
TEST_P(FaultedQuorl, EndsAsReadingBlockByBlockAndAsTheModel) {
  const FaultCase& c = GetParam();
  const std::size_t initial = c.initialBytes == 0 ? FaultInput.size() : c.initialBytes;
  const FaultedRun batched = RunWithFaults(Path::Batched, FaultInput, initial, c.options);
  const FaultedRun oneProcessor = RunWithFaults(Path::OneProcessor, FaultInput, initial, c.options);
  const FaultedRun blockByBlock = RunWithFaults(Path::BlockByBlock, FaultInput, initial, c.options);
  ASSERT_NE(batched.result.exitCode, 125) << "read_faults could not run the program";
  ExpectSameOutcome(batched.result, batched.output, blockByBlock.result, blockByBlock.output,
                    c.name);
  ExpectSameOutcome(oneProcessor.result, oneProcessor.output, blockByBlock.result,
                    blockByBlock.output, std::string(c.name) + " on one processor");
  ExpectOutcome(batched.result, batched.output, c.expected, c.name);
  EXPECT_EQ(batched.queued > 0, c.batches) << c.name;
  EXPECT_EQ(oneProcessor.queued > 0, c.batches) << c.name;
  EXPECT_EQ(blockByBlock.queued, 0u) << c.name;
  // Each block is read inside io_uring once at most, whichever thread claims its batch; on one
  // processor there is no other thread.
  EXPECT_EQ(batched.queuedAgain, 0u) << c.name;
  EXPECT_EQ(oneProcessor.queuedByOther, 0u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultedQuorl, testing::ValuesIn(FaultCases),
                         [](const testing::TestParamInfo<FaultCase>& test) {
                           return std::string(test.param.name);
                         });

// Nothing is read more than a batch past the end of the data on one processor, and no more than
// the reader thread's ring past that with the thread: after the last of ten rows over 20,000, and
// after byte 26. Rows of 100 cells: a ring of the fewest batches.
TEST(BatchedQuorl, ReadsNoFurtherThanABatchPastTheEndOfTheData) {
  const std::string tenRows = "10 100\n" + Rows(std::string(100, '1'), 20'000);
  std::string cut = FaultInput;
  const std::size_t at = 9 + 1200 * 101 + 50;
  cut[at] = 26;
  const std::size_t ring = runtime::RingBatchesFor(102) * Batch;
  using Case = std::pair<const std::string*, std::size_t>;  // the input, its last needed byte
  for (const auto& [input, end] : {Case{&tenRows, 7 + 10 * 101 - 1}, Case{&cut, at}}) {
    const FaultedRun oneProcessor = RunWithFaults(Path::OneProcessor, *input, input->size(), {});
    ExpectOutcome(oneProcessor.result, oneProcessor.output, Answer(*input),
                  "end at " + std::to_string(end));
    EXPECT_GT(oneProcessor.queued, 0u);
    EXPECT_LE(oneProcessor.furthestRead, BlockStart(end) + Batch + Block) << end;
    const FaultedRun batched = RunWithFaults(Path::Batched, *input, input->size(), {});
    ExpectOutcome(batched.result, batched.output, Answer(*input), "end at " + std::to_string(end));
    EXPECT_LE(batched.furthestRead, BlockStart(end) + Batch + Block + ring) << end;
  }
}

// A refused io_uring_enter after the first batch (of each thread), with every reason a system
// gives and with the calls that are made again (EINTR and EAGAIN every time): the run reads on
// block by block and ends as the model, with the reader thread and on one processor.
TEST(RefusedQueue, ARefusalAtALaterBatchReadsOnBlockByBlock) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  WriteFile(dir / "quorl.in", FaultInput);
  for (const Path path : {Path::Batched, Path::OneProcessor}) {
    for (const char* refusal : {"ENOMEM", "EPERM", "EOPNOTSUPP", "EBADF", "EAGAIN", "EINTR"}) {
      WriteFile(dir / "quorl.out", Earlier);
      const std::string trace = dir / "trace";
      std::vector<std::string> command = PathLauncher(path);
      command.insert(command.end(),
                     {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-qq", "-e",
                      "trace=io_uring_enter", "-e",
                      std::string("inject=io_uring_enter:error=") + refusal + ":when=2+", "-o",
                      trace, QUORL_PATH});
      const ProgramResult result = RunCommand(command, dir.path(), {.timeoutSeconds = 60});
      const std::string name = std::string(refusal) + (path == Path::Batched ? "" : ", one");
      ExpectOutcome(result, ReadFile(dir / "quorl.out"), Answer(FaultInput), name);
      EXPECT_NE(ReadFile(trace).find("io_uring_enter"), std::string::npos) << name;
    }
  }
}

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
  // 0: the filter answers the setup as done without doing it, so that no ring can be mapped.
  for (const int refusal : {ENOSYS, EPERM, ENOMEM, EINVAL, 0}) {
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
// A seccomp filter that traps io_uring calls (SIGSYS) instead of answering them with an error
// number: each trapped call counts as a refusal, and the run reads on block by block to the
// answer of the run that never asks for io_uring; a trapped call of the reader thread's name
// leaves it unnamed, with the same answer. A trapped call of
// another kind still ends the run with SIGSYS, as it did before io_uring calls were caught.
TEST(TrappedQueue, ATrappedCallReadsOnBlockByBlock) {
  TempDir dir;
  WriteFile(dir / "quorl.in", FaultInput);
  WriteFile(dir / "quorl.out", Earlier);
  const ProgramResult blockByBlock =
      RunCommand({REFUSE_IO_URING_PATH, "38", QUORL_PATH}, dir.path(), {.timeoutSeconds = 60});
  const std::string blockByBlockOutput = ReadFile(dir / "quorl.out");
  ExpectOutcome(blockByBlock, blockByBlockOutput, Answer(FaultInput), "block by block");
  const std::string setup = std::to_string(__NR_io_uring_setup);
  const std::string enter = std::to_string(__NR_io_uring_enter);
  const std::string registers = std::to_string(__NR_io_uring_register);
  const std::string readersName = std::to_string(__NR_prctl);
  for (const std::string& calls :
       {setup, registers, enter, setup + "," + enter + "," + registers, readersName}) {
    WriteFile(dir / "quorl.out", Earlier);
    // The sanitizers' leak checker stops the program's threads from a thread of its own with every
    // signal blocked, and a trapped prctl there hangs it: the program does without the checker.
    const ProgramResult trapped = RunCommand(
        {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", TRAP_CALLS_PATH, calls, QUORL_PATH},
        dir.path(), {.timeoutSeconds = 60});
    ASSERT_NE(trapped.exitCode, 125) << "trap_calls could not install its filter";
    const std::string output = ReadFile(dir / "quorl.out");
    ExpectSameOutcome(trapped, output, blockByBlock, blockByBlockOutput, "trapped " + calls);
    ExpectOutcome(trapped, output, Answer(FaultInput), "trapped " + calls);
  }
  WriteFile(dir / "quorl.out", Earlier);
  const ProgramResult closeTrapped =
      RunCommand({TRAP_CALLS_PATH, std::to_string(__NR_close), QUORL_PATH}, dir.path(),
                 {.timeoutSeconds = 60});
  EXPECT_EQ(closeTrapped.signal, SIGSYS) << closeTrapped.exitCode;
}

// Where io_uring can start no kernel worker, the reads it hands to a worker (tmpfs's and an
// overlay's) complete cancelled, and read reads those blocks again; ext4's need no worker. Two ways
// in: a pids cgroup with room for the program alone (root), and a user at its process limit
// (RLIMIT_NPROC 1: root runs the program as nobody, anyone else as themselves). Every place ends as
// the run that reads block by block under the same limit, and as the model.
class WorkerlessQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=nobody",
                                               "--regid=nogroup", "--clear-groups"};
    if (access("/usr/bin/prlimit", X_OK) != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
      std::cout << "no /usr/bin/prlimit and /usr/bin/setpriv: no run at the process limit\n";
    } else if (geteuid() != 0) {
      confinements_.push_back({"/usr/bin/prlimit", "--nproc=1"});
    } else if (!MayRun(asNobody)) {
      // A build under a directory closed to others (a home of mode 0700) cannot be run as nobody.
      std::cout << "nobody may not run " << QUORL_PATH << ": no run at the process limit\n";
    } else {
      std::vector<std::string> confinement = asNobody;
      confinement.insert(confinement.end(), {"/usr/bin/prlimit", "--nproc=1"});
      confinements_.push_back(confinement);
    }
    if (geteuid() != 0) {
      std::cout << "not root: no pids cgroup\n";
    } else if (mkdir(cgroup_.c_str(), 0755) != 0) {
      std::cout << "cannot make a pids cgroup at " << cgroup_ << ": " << std::strerror(errno)
                << "\n";
    } else {
      made_ = true;
      WriteFile(cgroup_ + "/pids.max", "1");
      confinements_.push_back(
          {"/bin/sh", "-c", "echo $$ > " + cgroup_ + "/cgroup.procs && exec \"$@\"", "sh"});
    }
    if (confinements_.empty()) GTEST_SKIP() << "neither a pids cgroup nor prlimit here";
  }
  // Whether the programs of the build may be run as the user the launcher gives.
  static bool MayRun(std::vector<std::string> asUser) {
    asUser.insert(asUser.end(),
                  {"/usr/bin/test", "-x", QUORL_PATH, "-a", "-x", REFUSE_IO_URING_PATH});
    return RunCommand(asUser, "/", {.timeoutSeconds = 60}).exitCode == 0;
  }

  // A cgroup stays busy until its last task is released, which may come a little after the wait
  // for the program has returned.
  void TearDown() override {
    for (int wait = 0; made_ && rmdir(cgroup_.c_str()) != 0 && errno == EBUSY && wait < 250;
         ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Runs quorl (through the refusing launcher when block by block) in dir, under each limit. The
  // directory and its files are open to the user the program runs as.
  void ExpectBothPathsAsTheModel(const std::string& dir, const std::string& where) {
    chmod(dir.c_str(), 0777);
    chmod((dir + "/quorl.in").c_str(), 0644);
    for (const std::vector<std::string>& confinement : confinements_) {
      const std::string name = where + " under " + confinement[confinement.size() > 4 ? 4 : 0];
      for (const Path path : {Path::Batched, Path::OneProcessor, Path::BlockByBlock}) {
        WriteFile(dir + "/quorl.out", Earlier);
        chmod((dir + "/quorl.out").c_str(), 0666);
        // The leak checker's thread cannot start at the process limit; the program's can do
        // without it.
        std::vector<std::string> command = {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0"};
        command.insert(command.end(), confinement.begin(), confinement.end());
        const std::vector<std::string> launcher = PathLauncher(path);
        command.insert(command.end(), launcher.begin(), launcher.end());
        command.push_back(QUORL_PATH);
        results_[static_cast<int>(path)] = RunCommand(command, dir, {.timeoutSeconds = 60});
        outputs_[static_cast<int>(path)] = ReadFile(dir + "/quorl.out");
      }
      const int blockByBlock = static_cast<int>(Path::BlockByBlock);
      for (const Path path : {Path::Batched, Path::OneProcessor}) {
        ExpectSameOutcome(results_[static_cast<int>(path)], outputs_[static_cast<int>(path)],
                          results_[blockByBlock], outputs_[blockByBlock],
                          name + (path == Path::Batched ? "" : ", on one processor"));
      }
      ExpectOutcome(results_[0], outputs_[0], Answer(FaultInput), name);
    }
  }

  const std::string cgroup_ = "/sys/fs/cgroup/pids/batched_reads_test_" + std::to_string(getpid());
  bool made_ = false;
  std::vector<std::vector<std::string>> confinements_;
  ProgramResult results_[3];
  std::string outputs_[3];
};

bool IsTmpfs(const std::string& path) {
  struct statfs fileSystem;
  return statfs(path.c_str(), &fileSystem) == 0 && fileSystem.f_type == 0x01021994;
}

// An overlay mounted over directories of its own, removed with them.
class OverlayMount {
 public:
  // The layers' directories under base; the merged view at merged().
  OverlayMount(const std::string& base, const std::string& lower) {
    for (const char* name : {"/upper", "/work", "/merged"}) mkdir((base + name).c_str(), 0755);
    merged_ = base + "/merged";
    const std::string options =
        "lowerdir=" + lower + ",upperdir=" + base + "/upper,workdir=" + base + "/work";
    mounted_ = mount("overlay", merged_.c_str(), "overlay", 0, options.c_str()) == 0;
    if (!mounted_) whyNot_ = std::strerror(errno);
  }
  ~OverlayMount() {
    if (mounted_) umount2(merged_.c_str(), MNT_DETACH);
  }
  OverlayMount(const OverlayMount&) = delete;
  OverlayMount& operator=(const OverlayMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& whyNot() const { return whyNot_; }
  const std::string& merged() const { return merged_; }

 private:
  std::string merged_;
  bool mounted_ = false;
  std::string whyNot_;
};

TEST_F(WorkerlessQueue, EveryPlaceEndsAsBlockByBlock) {
  TempDir local;
  WriteFile(local / "quorl.in", FaultInput);
  ExpectBothPathsAsTheModel(local.path(), "the build's own file system");

  if (!IsTmpfs("/dev/shm")) GTEST_SKIP() << "/dev/shm is no tmpfs here";
  char shm[] = "/dev/shm/batched_reads_test_XXXXXX";
  ASSERT_NE(mkdtemp(shm), nullptr);
  const std::string tmpfs = shm;
  WriteFile(tmpfs + "/quorl.in", FaultInput);
  ExpectBothPathsAsTheModel(tmpfs, "tmpfs");

  // The file in the lower layer, then in the upper one (written through the overlay).
  if (geteuid() != 0) {
    static_cast<void>(std::system(("rm -rf " + tmpfs).c_str()));
    GTEST_SKIP() << "needs root to mount an overlay";
  }
  for (const std::string& lowerBase : {local.path(), tmpfs}) {
    mkdir((lowerBase + "/lower").c_str(), 0755);
    WriteFile(lowerBase + "/lower/quorl.in", FaultInput);
    {
      OverlayMount overlay(lowerBase, lowerBase + "/lower");
      if (!overlay.mounted()) {
        static_cast<void>(std::system(("rm -rf " + tmpfs).c_str()));
        GTEST_SKIP() << "cannot mount an overlay: " << overlay.whyNot();
      }
      ExpectBothPathsAsTheModel(overlay.merged(), "overlay, lower layer on " + lowerBase);
      unlink((overlay.merged() + "/quorl.in").c_str());
      WriteFile(overlay.merged() + "/quorl.in", FaultInput);
      ExpectBothPathsAsTheModel(overlay.merged(), "overlay, upper layer on " + lowerBase);
    }
  }
  static_cast<void>(std::system(("rm -rf " + tmpfs).c_str()));
}

// An overlay whose layers are page-cache file systems reads in batches, as a container's root
// does; one over FUSE reads block by block (the queue's reads would meet the faults read is to
// meet). Under strace: whether a batch was ever submitted.
TEST(OverlayBatches, OnlyWhereEveryLayerQualifies) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount an overlay";
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  const auto submitsBatches = [](const std::string& dir) {
    const std::string trace = dir + "/../trace";
    const ProgramResult result =
        RunCommand({"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-qq", "-e",
                    "trace=io_uring_enter", "-o", trace, QUORL_PATH},
                   dir, {.timeoutSeconds = 60});
    EXPECT_EQ(result.exitCode, 0) << dir;
    return ReadFile(trace).find("io_uring_enter") != std::string::npos;
  };
  TempDir local;
  mkdir((local / "lower").c_str(), 0755);
  WriteFile(local / "lower/quorl.in", FaultInput);
  {
    OverlayMount overlay(local.path(), local / "lower");
    if (!overlay.mounted()) GTEST_SKIP() << "cannot mount an overlay: " << overlay.whyNot();
    EXPECT_TRUE(submitsBatches(overlay.merged())) << "overlay on the build's file system";
    // An overlay over that overlay: a layer that is an overlay does not qualify.
    TempDir outer;
    OverlayMount nested(outer.path(), overlay.merged());
    if (nested.mounted()) {
      EXPECT_FALSE(submitsBatches(nested.merged())) << "nested overlay";
    }
  }
  LoggingMount served(FaultInput, "EIO", {});
  if (!served.mounted())
    GTEST_SKIP() << "no FUSE file system could be mounted: " << served.whyNot();
  TempDir base;
  OverlayMount overFuse(base.path(), served.file().substr(0, served.file().rfind('/')));
  ASSERT_TRUE(overFuse.mounted()) << overFuse.whyNot();
  std::filesystem::create_directory(base / "run");
  std::filesystem::create_symlink(overFuse.merged() + "/data", base / "run/quorl.in");
  EXPECT_FALSE(submitsBatches(base / "run")) << "overlay over FUSE";
}

// An overlay over the FUSE file system: faults that come once (EINVAL, ENOMEM, EOPNOTSUPP, EIO,
// ECANCELED) and a short count, at a block a batch would hold. The overlay reads block by block,
// so the read that meets the fault is read's on both paths, and both end alike.
TEST(OverlayBatches, AnOverlayOverFuseEndsAsBlockByBlock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount an overlay";
  struct Case {
    const char* answer;
    Expected expected;
  };
  const Case cases[] = {
      {"EINVAL", Report(runtime::GeneralFailure)},     {"ENOMEM", Report(runtime::NotEnoughMemory)},
      {"EOPNOTSUPP", Report(runtime::GeneralFailure)}, {"EIO", Report(runtime::IoDeviceError)},
      {"ECANCELED", Report(runtime::GeneralFailure)},  {"64", Answer(FaultInput)},
  };
  for (const Case& c : cases) {
    ProgramResult results[2];
    std::string outputs[2];
    std::vector<LoggedRead> reads[2];
    for (const Path path : {Path::Batched, Path::BlockByBlock}) {
      LoggingMount served(FaultInput, "EIO", {},
                          {"--answer", std::to_string(MiddleOfABatch) + ":" + c.answer + ":1"});
      if (!served.mounted()) {
        GTEST_SKIP() << "no FUSE file system could be mounted: " << served.whyNot();
      }
      TempDir base;
      OverlayMount overlay(base.path(), served.file().substr(0, served.file().rfind('/')));
      if (!overlay.mounted()) GTEST_SKIP() << "cannot mount an overlay: " << overlay.whyNot();
      TempDir run;
      std::filesystem::create_symlink(overlay.merged() + "/data", run / "quorl.in");
      WriteFile(run / "quorl.out", Earlier);
      std::vector<std::string> command = {QUORL_PATH};
      if (path == Path::BlockByBlock) {
        command.insert(command.begin(), {REFUSE_IO_URING_PATH, "38"});
      }
      const int at = static_cast<int>(path);
      results[at] = RunCommand(command, run.path(), {.timeoutSeconds = 60});
      outputs[at] = ReadFile(run / "quorl.out");
      reads[at] = served.reads();
    }
    ExpectSameOutcome(results[0], outputs[0], results[1], outputs[1], c.answer);
    ExpectOutcome(results[0], outputs[0], c.expected, c.answer);
    // The same reads, each of at most a block, as the file system saw them.
    ASSERT_EQ(reads[0].size(), reads[1].size()) << c.answer;
    for (std::size_t i = 0; i < reads[0].size(); ++i) {
      EXPECT_EQ(reads[0][i].offset, reads[1][i].offset) << c.answer << ", read " << i;
      EXPECT_LE(reads[0][i].size, Block) << c.answer << ", read " << i;
    }
  }
}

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
