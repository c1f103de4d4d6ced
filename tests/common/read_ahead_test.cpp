// The reader thread beside quorl's labelling, seen through the process boundary.
//
// - Many short runs: files around the sizes where batches, the reader thread and its ring begin and
//   end, and runs that end early at every point (byte 26, the row count, a read that fails for good
//   under tests/support/read_faults). Each runs with the reader thread, pinned to one processor (no
//   thread) and block by block (io_uring refused), and the three must end alike, byte for byte:
//   quorl.out, the report, the exit code. A run that hangs is killed by its watchdog and fails.
// - Signals with the reader alive: the reader blocks every asynchronous signal and none of the
//   faults; a fault on either thread ends the run with one report and its code, the earlier
//   quorl.out untouched; a signal to the process ends it as it ends a run without the thread.
#include "common/read_ahead.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/failure_codes.h"
#include "tests/support/program_run.h"

namespace {

using testing_support::IsReport;
using testing_support::ProgramResult;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr std::size_t Block = 128;
constexpr std::size_t Batch = 256 * Block;
const std::string Earlier = "an earlier answer\r\n";
// A run here takes milliseconds; one still going after this has hung.
constexpr int Watchdog = 20;

bool TwoProcessors() {
  cpu_set_t processors;
  CPU_ZERO(&processors);
  return sched_getaffinity(0, sizeof processors, &processors) == 0 && CPU_COUNT(&processors) > 1;
}

std::size_t FirstProcessor() {
  cpu_set_t processors;
  CPU_ZERO(&processors);
  std::size_t first = 0;
  if (sched_getaffinity(0, sizeof processors, &processors) == 0) {
    while (first + 1 < CPU_SETSIZE && !CPU_ISSET(first, &processors)) ++first;
  }
  return first;
}

// The three ways to run quorl, by the launcher in front of it.
enum class Path { ReaderThread, OneProcessor, BlockByBlock };
constexpr Path Paths[] = {Path::ReaderThread, Path::OneProcessor, Path::BlockByBlock};

std::vector<std::string> Launcher(Path path) {
  switch (path) {
    case Path::OneProcessor:
      return {"/usr/bin/taskset", "--cpu-list", std::to_string(FirstProcessor())};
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

// A quorl run started in the background, standard output to a file, so that a test can reach its
// threads while it runs.
class BackgroundRun {
 public:
  // launcher: a command that runs quorl (its path appended), such as a seccomp filter's.
  explicit BackgroundRun(const std::string& input, std::vector<std::string> launcher = {}) {
    WriteFile(dir_ / "quorl.in", input);
    WriteFile(dir_ / "quorl.out", Earlier);
    launcher.push_back(QUORL_PATH);
    std::vector<char*> arguments;
    for (std::string& argument : launcher) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir_.path().c_str()) != 0) _exit(126);
      const std::string report = dir_ / "report";
      if (freopen(report.c_str(), "w", stdout) == nullptr) _exit(126);
      execv(arguments[0], arguments.data());
      _exit(127);
    }
  }
  ~BackgroundRun() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // The reader thread's id once the program has two threads, stopped there with SIGSTOP; 0 when
  // the run ended first.
  // The reader is caught once it has run a while: a thread just started may not have its own
  // signal mask yet.
  pid_t StopWithTheReader() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Watchdog);
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    bool seen = false;
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code error;
      for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        const pid_t id = std::stoi(task.path().filename().string());
        // A sanitizer's own thread is no reader.
        if (id == pid_ || Name(task.path()) != runtime::ReaderThreadName) continue;
        if (!seen) {
          seen = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          break;
        }
        if (!Stop()) return 0;
        // Still there once the process has stopped: the reader, caught alive.
        if (std::filesystem::exists(task.path())) return id;
        kill(pid_, SIGCONT);
      }
      if (error) return 0;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 0;
  }

  // False when the run ended before it could be stopped.
  bool Stop() {
    kill(pid_, SIGSTOP);
    int status = 0;
    if (waitpid(pid_, &status, WUNTRACED) != pid_ || !WIFSTOPPED(status)) {
      waited_ = true;
      return false;
    }
    return true;
  }

  // A thread's name, or nothing once it has gone.
  static std::string Name(const std::filesystem::path& task) {
    std::ifstream comm(task / "comm");
    std::string name;
    std::getline(comm, name);
    return name;
  }

  // A field of a thread's status in /proc ("SigBlk:", "Cpus_allowed_list:"), its value as given.
  std::string Status(pid_t thread, const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(thread) +
                         "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind(field, 0) == 0) return line.substr(field.size());
    }
    return "";
  }

  // The blocked signals of a thread of the run.
  std::uint64_t BlockedSignals(pid_t thread) const {
    const std::string mask = Status(thread, "SigBlk:");
    return mask.empty() ? 0 : std::stoull(mask, nullptr, 16);
  }

  pid_t pid() const { return pid_; }

  // Lets the stopped run go on and waits for its end, with a watchdog.
  int Finish() {
    kill(pid_, SIGCONT);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Watchdog);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        waited_ = true;
        ADD_FAILURE() << "the run hung";
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waited_ = true;
    return status;
  }

  std::string report() const { return ReadFile(dir_ / "report"); }
  std::string output() const { return ReadFile(dir_ / "quorl.out"); }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

constexpr std::uint64_t Bit(int signal) { return std::uint64_t{1} << (signal - 1); }

// Large enough for the reader to be caught alive: 24 MB of rows.
const std::string& LargeGrid() {
  static const std::string grid = GridOfSize(24'000'000, 2000, 3);
  return grid;
}

class ReaderSignals : public WithTheReader {};

TEST_F(ReaderSignals, TheReaderBlocksTheAsynchronousSignalsAndNoFault) {
  BackgroundRun run(LargeGrid());
  const pid_t reader = run.StopWithTheReader();
  ASSERT_NE(reader, 0) << "the reader thread was never seen";
  const std::uint64_t readerBlocks = run.BlockedSignals(reader);
  const std::uint64_t programBlocks = run.BlockedSignals(run.pid());
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGCHLD, SIGPIPE}) {
    EXPECT_NE(readerBlocks & Bit(signal), 0u) << strsignal(signal);
  }
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS}) {
    EXPECT_EQ(readerBlocks & Bit(signal), 0u) << strsignal(signal);
  }
  EXPECT_EQ(programBlocks, 0u);
  const int status = run.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The reader is started on another processor than the program's, so that it need not wait for the
// program's turn there; once running, it may go wherever the program may.
TEST_F(ReaderSignals, TheReaderOnceRunningMayRunWhereverTheProgramMay) {
  BackgroundRun run(LargeGrid());
  const pid_t reader = run.StopWithTheReader();
  ASSERT_NE(reader, 0) << "the reader thread was never seen";
  const std::string program = run.Status(run.pid(), "Cpus_allowed_list:");
  ASSERT_NE(program, "");
  EXPECT_EQ(run.Status(reader, "Cpus_allowed_list:"), program);
  const int status = run.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Where a seccomp filter traps the placement's call (sched_setaffinity), the reader still starts,
// where the system puts it, and the run ends as any other.
TEST_F(ReaderSignals, AReaderWhosePlacementIsRefusedStillReads) {
  BackgroundRun run(LargeGrid(), {TRAP_CALLS_PATH, std::to_string(__NR_sched_setaffinity)});
  ASSERT_NE(run.StopWithTheReader(), 0) << "the reader thread was never seen";
  const int status = run.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(run.output(), ::Run(Path::OneProcessor, LargeGrid()).output);
}

// A fault on either thread, or a signal to the process, while the reader is alive.
TEST_F(ReaderSignals, AFaultOnEitherThreadEndsTheRunWithOneReport) {
  struct Case {
    const char* name;
    bool toReader;  // to the reader thread, or to the program's
    int signal;
  };
  for (const Case& c :
       {Case{"SIGSEGV to the reader", true, SIGSEGV}, Case{"SIGBUS to the reader", true, SIGBUS},
        Case{"SIGSEGV to the program's thread", false, SIGSEGV}}) {
    BackgroundRun run(LargeGrid());
    const pid_t reader = run.StopWithTheReader();
    ASSERT_NE(reader, 0) << c.name << ": the reader thread was never seen";
    syscall(SYS_tgkill, run.pid(), c.toReader ? reader : run.pid(), c.signal);
    const int status = run.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == runtime::AccessViolation % 256)
        << c.name << ": " << status;
    EXPECT_TRUE(IsReport(run.report(), runtime::AccessViolation)) << c.name << ": " << run.report();
    EXPECT_EQ(run.output(), Earlier) << c.name;
  }
}

TEST_F(ReaderSignals, ASignalToTheProcessEndsItAsWithoutTheReader) {
  BackgroundRun run(LargeGrid());
  ASSERT_NE(run.StopWithTheReader(), 0) << "the reader thread was never seen";
  kill(run.pid(), SIGTERM);
  const int status = run.Finish();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(run.report(), "");
  EXPECT_EQ(run.output(), Earlier);
}

}  // namespace
