// The reader thread beside quorl's labelling, seen through the process boundary.
//
// - Many short runs: files around the sizes where batches, the reader thread and its ring begin and
//   end, and runs that end early at every point (byte 26, the row count, a read that fails for good
//   under tests/support/read_faults). Each runs with the reader thread, pinned to one processor (no
//   thread) and block by block (io_uring refused), and the three must end alike, byte for byte:
//   quorl.out, the report, the exit code. A run that hangs is killed by its watchdog and fails.
// The reader under a hostile environment, and with one of the threads held still:
// reader_thread_test.
#include "common/reading/read_ahead.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/failure_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/quorl_paths.h"

namespace {

using testing_support::IsReport;
using testing_support::OnOneProcessor;
using testing_support::ProgramResult;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::TwoProcessors;
using testing_support::WriteFile;

constexpr std::size_t Block = 128;
constexpr std::size_t Batch = runtime::BatchBytes;
const std::string& Earlier = testing_support::EarlierQuorlOutput;
// A run here takes milliseconds; one still going after this has hung.
constexpr int Watchdog = 20;

// The three ways to run quorl, by the launcher in front of it.
enum class Path { ReaderThread, OneProcessor, BlockByBlock };

std::vector<std::string> Launcher(Path path) {
  switch (path) {
    case Path::OneProcessor: return OnOneProcessor();
    case Path::BlockByBlock: return {REFUSE_IO_URING_PATH, std::to_string(ENOSYS)};
    default: return {};
  }
}

const char* Name(Path path) {
  switch (path) {
    case Path::OneProcessor: return "on one processor";
    case Path::BlockByBlock: return "block by block";
    default: return "with the reader thread";
  }
}

struct Outcome {
  ProgramResult result;
  std::string output;
};

// Runs quorl on input along the path, under the tracing options given (read_faults) if any.
Outcome Run(Path path, const std::string& input, const std::vector<std::string>& faults = {}) {
  TempDir dir;
  WriteFile(dir / "quorl.in", input);
  WriteFile(dir / "quorl.out", Earlier);
  std::vector<std::string> command;
  if (!faults.empty()) {
    command = {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", READ_FAULTS_PATH};
    command.insert(command.end(), faults.begin(), faults.end());
  }
  const std::vector<std::string> launcher = Launcher(path);
  command.insert(command.end(), launcher.begin(), launcher.end());
  command.push_back(QUORL_PATH);
  Outcome outcome;
  outcome.result = RunCommand(command, dir.path(), {.timeoutSeconds = Watchdog});
  outcome.output = ReadFile(dir / "quorl.out");
  return outcome;
}

// Runs every path on the input and expects them to end alike; the outcome of the run with the
// reader thread.
Outcome ExpectEveryPathAlike(const std::string& input, const std::string& name,
                             const std::vector<std::string>& faults = {}) {
  const Outcome threaded = Run(Path::ReaderThread, input, faults);
  EXPECT_FALSE(threaded.result.timedOut) << name << " hung " << Name(Path::ReaderThread);
  for (const Path path : {Path::OneProcessor, Path::BlockByBlock}) {
    const Outcome other = Run(path, input, faults);
    EXPECT_FALSE(other.result.timedOut) << name << " hung " << Name(path);
    EXPECT_EQ(threaded.result.exitCode, other.result.exitCode) << name << ", " << Name(path);
    EXPECT_EQ(threaded.result.signal, other.result.signal) << name << ", " << Name(path);
    EXPECT_EQ(threaded.result.standardOutput, other.result.standardOutput)
        << name << ", " << Name(path);
    EXPECT_EQ(threaded.output, other.output) << name << ", " << Name(path);
  }
  return threaded;
}

// A grid of rows of the width given, cut or padded with rows to exactly size bytes, its header
// asking for every row there is.
std::string GridOfSize(std::size_t size, int width, unsigned seed) {
  std::mt19937 random(seed);
  std::bernoulli_distribution set(0.55);
  const std::size_t rows = size / static_cast<std::size_t>(width + 1) + 1;
  std::string text = std::to_string(rows) + " " + std::to_string(width) + "\n";
  while (text.size() < size) {
    for (int column = 0; column < width; ++column) text += set(random) ? '1' : '0';
    text += '\n';
  }
  text.resize(size);
  return text;
}

// The tests of the reader thread, which quorl starts only where it may run on two processors.
class WithTheReader : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TwoProcessors()) GTEST_SKIP() << "one processor: quorl starts no reader thread here";
  }
};

class ShortRuns : public WithTheReader {};

// Files that end around the smallest file read in batches, the smallest read with the thread, and
// the ends of the batches after it, for rings of narrow and wide rows: short of a block, at a
// block's end, a byte after it.
TEST_F(ShortRuns, FilesEndingAroundBatchesAndRingsEndAlike) {
  const std::size_t threaded = Block + runtime::ReadAheadMinimumBytes;
  std::vector<std::size_t> sizes = {16 * 1024 - 1, 16 * 1024 + Block, threaded - 1, threaded + 1};
  for (std::size_t batches = 1; batches <= 6; ++batches) {
    for (const long delta : {-129L, -1L, 0L, 1L, 127L, 128L}) {
      sizes.push_back(
          static_cast<std::size_t>(static_cast<long>(threaded + batches * Batch) + delta));
    }
  }
  unsigned seed = 0;
  for (const std::size_t size : sizes) {
    for (const int width : {100, 40'000}) {
      const Outcome outcome =
          ExpectEveryPathAlike(GridOfSize(size, width, ++seed),
                               std::to_string(size) + " bytes of width " + std::to_string(width));
      EXPECT_EQ(outcome.result.exitCode, 0) << size << ", " << outcome.result.standardOutput;
    }
  }
}

// Runs that stop reading while the reader may still be reading ahead, or waiting for room in its
// ring: byte 26, and a header that asks for fewer rows than the file holds, at points spread over
// the first batches and past the ring; the reader must stop, and no run may hang.
TEST_F(ShortRuns, EarlyEndsAtEveryPointEndAlike) {
  const std::string grid = GridOfSize(runtime::ReadAheadMinimumBytes + 12 * Batch, 100, 7);
  for (std::size_t at = 200; at < 12 * Batch; at += 3 * Batch / 7 + 11) {
    std::string cut = grid;
    cut[at] = 26;
    ExpectEveryPathAlike(cut, "byte 26 at " + std::to_string(at));
    const std::size_t rows = (at - 10) / 101 + 1;
    ExpectEveryPathAlike(std::to_string(rows) + grid.substr(grid.find(' ')),
                         std::to_string(rows) + " rows");
  }
}

// A read that fails whenever it is made, at the first, a middle and the last block of the first
// batches and of the batch after the ring: the report of the block-by-block run on every path.
TEST_F(ShortRuns, AFailedReadAtAnyBatchEndsAlike) {
  const std::string grid = GridOfSize(runtime::ReadAheadMinimumBytes + 8 * Batch, 100, 11);
  for (const std::size_t batch : {0u, 1u, 3u, 4u, 5u}) {
    for (const std::size_t block : {0u, 100u, 255u}) {
      const std::size_t offset = Block + batch * Batch + block * Block + 5;
      const std::string fail = std::to_string(offset) + ":-5:1000";
      const Outcome outcome =
          ExpectEveryPathAlike(grid, "EIO at " + std::to_string(offset), {"--fail", fail});
      EXPECT_TRUE(IsReport(outcome.result.standardOutput, runtime::IoDeviceError))
          << offset << ": " << outcome.result.standardOutput;
      EXPECT_EQ(outcome.output, Earlier) << offset;
    }
  }
}

}  // namespace
