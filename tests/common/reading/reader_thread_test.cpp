// quorl's reader thread where the environment takes away what only the thread needs, and with one
// of the two threads held still, seen through the process boundary.
//
// - Every call the threaded run declares (reader_thread.h, io_uring_queue.h), trapped by a seccomp
//   filter or refused with EPERM or ENOSYS: the run ends as the same run pinned to one processor
//   (no thread) ends under the same filter. A traced run makes no call beyond the pinned run's
//   that is not declared.
// - A memory cgroup's limit between the peaks of the run without and with the thread: the run
//   answers.
// - The reader held still from its start (tests/support/hold_threads): the program reads every
//   batch itself. The program held once it has made the reader: the reader fills the ring. Signals
//   sent to either thread at that moment act as signals to the process, and so do the C library's
//   own signals (32, 33) once the program reads its first batch.
// - The reader's every futex call refused: it gives up and, done, sleeps without spinning.
#include "common/reading/reader_thread.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/failure_codes.h"
#include "common/reading/io_uring_queue.h"
#include "common/reading/read_ahead.h"
#include "models/quorl_grids.h"
#include "tests/support/program_run.h"
#include "tests/support/quorl_paths.h"

namespace {

using testing_support::EarlierQuorlOutput;
using testing_support::IsReport;
using testing_support::OnOneProcessor;
using testing_support::QuorlOutcome;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::RunQuorlThrough;
using testing_support::TempDir;
using testing_support::TwoProcessors;
using testing_support::WriteFile;

// A run here takes well under a second; one still going after this has hung.
constexpr int Watchdog = 30;

struct Grid {
  std::string name;
  int width;
  std::string text;
  std::string answer;  // quorl.out of a run that reads it all
};

Grid MakeGrid(const std::string& name, int rows, int width, unsigned seed) {
  std::mt19937 random(seed);
  const quorl_model::Grid cells = quorl_model::RandomGrid(random, rows, width, 0.55);
  std::string text = std::to_string(rows) + " " + std::to_string(width) + "\n";
  for (const std::string& row : cells) text += row + "\n";
  const quorl_model::Regions regions = quorl_model::FloodFill(cells);
  return {name, width, text,
          std::to_string(regions.count) + " " + std::to_string(regions.largest) + "\r\n"};
}

// Narrow rows: a ring of the fewest batches, which the reader fills and waits on again and again
// (futex calls on both sides). Wide rows: a ring of a huge page (madvise), and the row tables' own
// huge pages.
const std::vector<Grid>& Grids() {
  static const std::vector<Grid> grids = {MakeGrid("2 MB of 1,000-wide rows", 2000, 1000, 36),
                                          MakeGrid("3 rows of 1,000,000", 3, 1'000'000, 37)};
  return grids;
}

std::vector<long> DeclaredCalls() {
  std::vector<long> calls(std::begin(runtime::ReaderThreadCalls),
                          std::end(runtime::ReaderThreadCalls));
  calls.insert(calls.end(), std::begin(runtime::QueueCalls), std::end(runtime::QueueCalls));
  return calls;
}

// The declared calls, and calls a thread's end or its stack would make (a thread that ends, a
// stack mapped for it) that the reader must do without.
std::vector<long> CallsToTakeAway() {
  std::vector<long> calls = DeclaredCalls();
  calls.insert(calls.end(), {SYS_exit, SYS_mmap, SYS_munmap});
  return calls;
}

void ExpectSameEnd(const QuorlOutcome& threaded, const QuorlOutcome& pinned,
                   const std::string& name) {
  EXPECT_FALSE(threaded.result.timedOut) << name << " hung";
  EXPECT_EQ(threaded.result.exitCode, pinned.result.exitCode) << name;
  EXPECT_EQ(threaded.result.signal, pinned.result.signal) << name;
  EXPECT_EQ(threaded.result.standardOutput, pinned.result.standardOutput) << name;
  EXPECT_EQ(threaded.output, pinned.output) << name;
}

void ExpectAnswer(const QuorlOutcome& outcome, const Grid& grid, const std::string& name) {
  EXPECT_EQ(outcome.result.exitCode, 0) << name << ": " << outcome.result.standardOutput;
  EXPECT_EQ(outcome.output, grid.answer) << name;
}

class WithTheReader : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TwoProcessors()) GTEST_SKIP() << "one processor: quorl starts no reader thread here";
  }
};

// Not under a sanitizer, whose own run-time makes the calls taken away (futex, clone, mmap) and
// holds memory of its own.
class WithTheReaderAlone : public WithTheReader {
 protected:
  void SetUp() override {
#ifdef PROGRAMS_SANITIZED
    GTEST_SKIP() << "the sanitizer's run-time needs what these tests take away";
#endif
    WithTheReader::SetUp();
  }
};

class DeclaredCallsTaken : public WithTheReaderAlone {};

// Each declared call refused with an error number: the run answers, as the pinned run does.
// Trapped: the fault handler refuses it alike, and the run ends as the pinned run ends (calls the
// C library makes at the start of every process, such as rseq, end both before the program runs).
TEST_F(DeclaredCallsTaken, EachRefusedOrTrappedEndsAsOnOneProcessor) {
  for (const Grid& grid : Grids()) {
    for (const long call : CallsToTakeAway()) {
      for (const int refusal : {EPERM, ENOSYS, 0}) {
        std::vector<std::string> filter = {TRAP_CALLS_PATH};
        if (refusal != 0) filter.insert(filter.end(), {"--errno", std::to_string(refusal)});
        filter.push_back(std::to_string(call));
        std::vector<std::string> pinnedFilter = OnOneProcessor();
        pinnedFilter.insert(pinnedFilter.end(), filter.begin(), filter.end());
        const std::string name = grid.name + ", call " + std::to_string(call) + " " +
                                 (refusal == 0 ? "trapped" : strerrorname_np(refusal));
        const QuorlOutcome threaded = RunQuorlThrough(filter, QUORL_PATH, grid.text, Watchdog);
        const QuorlOutcome pinned = RunQuorlThrough(pinnedFilter, QUORL_PATH, grid.text, Watchdog);
        ExpectSameEnd(threaded, pinned, name);
        // The queue's mappings refused, the run reads block by block; any other refusal of these
        // leaves the answer to be given.
        if (refusal != 0) ExpectAnswer(threaded, grid, name);
      }
    }
  }
}

// Every call of every thread of a run, traced: those the pinned run does not make are declared.
std::set<long> CallsOf(const std::vector<std::string>& launcher, const std::string& input) {
  TempDir dir;
  std::vector<std::string> command = launcher;
  command.insert(command.begin(), {HOLD_THREADS_PATH, "--calls", dir / "calls"});
  const QuorlOutcome outcome = RunQuorlThrough(command, QUORL_PATH, input, Watchdog);
  EXPECT_EQ(outcome.result.exitCode, 0) << outcome.result.standardOutput;
  std::set<long> calls;
  std::istringstream lines(ReadFile(dir / "calls"));
  std::string thread;
  for (long number = 0; lines >> thread >> number;) calls.insert(number);
  EXPECT_FALSE(calls.empty());
  return calls;
}

TEST_F(DeclaredCallsTaken, ARunMakesNoUndeclaredCallBeyondThePinnedRuns) {
  const std::vector<long> declared = DeclaredCalls();
  for (const Grid& grid : Grids()) {
    const std::set<long> pinned = CallsOf(OnOneProcessor(), grid.text);
    for (const long call : CallsOf({}, grid.text)) {
      if (pinned.count(call) != 0) continue;
      EXPECT_NE(std::find(declared.begin(), declared.end(), call), declared.end())
          << grid.name << ": call " << call << " is made only with the reader thread and is not "
          << "declared beside it";
    }
  }
}

// The threads of a run under hold_threads, and what they did.
struct HeldRun {
  QuorlOutcome outcome;
  std::map<std::string, int> queueEntries;    // io_uring_enter calls by "main" and "other"
  std::vector<long> readerCalls;              // the other thread's calls, in order
  std::map<std::string, std::string> status;  // "main SigBlk:" and the like, to their values
};

HeldRun RunHolding(const std::vector<std::string>& options, const std::string& input) {
  TempDir dir;
  // The leak checker cannot run under a tracer.
  std::vector<std::string> command = {"/usr/bin/env",    "ASAN_OPTIONS=detect_leaks=0",
                                      HOLD_THREADS_PATH, "--calls",
                                      dir / "calls",     "--status",
                                      dir / "status"};
  command.insert(command.end(), options.begin(), options.end());
  HeldRun run;
  run.outcome = RunQuorlThrough(command, QUORL_PATH, input, Watchdog);
  std::istringstream calls(ReadFile(dir / "calls"));
  std::string thread;
  for (long number = 0; calls >> thread >> number;) {
    if (number == SYS_io_uring_enter) ++run.queueEntries[thread];
    if (thread == "other") run.readerCalls.push_back(number);
  }
  std::istringstream status(testing_support::FileExists(dir / "status") ? ReadFile(dir / "status")
                                                                        : "");
  for (std::string who, field, value; status >> who >> field && std::getline(status, value);) {
    run.status[who + " " + field] = value.substr(value.find_first_not_of(" \t"));
  }
  return run;
}

// A memory cgroup (version 1's controller, made here as root), which the runs enter before quorl
// starts; removed with the test.
class MemoryCgroup {
 public:
  explicit MemoryCgroup(const std::string& name)
      : path_("/sys/fs/cgroup/memory/" + name + "-" + std::to_string(getpid())) {
    made_ = mkdir(path_.c_str(), 0755) == 0;
  }
  ~MemoryCgroup() {
    if (made_) rmdir(path_.c_str());
  }
  MemoryCgroup(const MemoryCgroup&) = delete;
  MemoryCgroup& operator=(const MemoryCgroup&) = delete;

  bool made() const { return made_; }
  void Limit(std::uint64_t bytes) const {
    WriteFile(path_ + "/memory.limit_in_bytes", std::to_string(bytes));
  }
  std::uint64_t Peak() const { return std::stoull(ReadFile(path_ + "/memory.max_usage_in_bytes")); }
  // The words that start a command inside the cgroup.
  std::vector<std::string> Launcher() const {
    return {"/bin/sh", "-c", "echo $$ > " + path_ + "/cgroup.procs && exec \"$@\"", "sh"};
  }

 private:
  std::string path_;
  bool made_ = false;
};

std::vector<std::string> Then(std::vector<std::string> first,
                              const std::vector<std::string>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// 20 rows of 1,000,000: the run with the thread holds more memory than the pinned run (its ring
// is a huge page); under a limit half way between the two peaks the thread does not start, and
// the run answers instead of being killed.
TEST_F(WithTheReaderAlone, UnderAMemoryCgroupLimitBetweenThePeaksTheRunAnswers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a memory cgroup";
  const Grid grid = MakeGrid("20 rows of 1,000,000", 20, 1'000'000, 38);
  MemoryCgroup pinnedGroup("kq-pinned");
  MemoryCgroup threadedGroup("kq-threaded");
  MemoryCgroup limitedGroup("kq-limited");
  if (!pinnedGroup.made() || !threadedGroup.made() || !limitedGroup.made()) {
    GTEST_SKIP() << "no memory cgroup (version 1) can be made here";
  }
  const QuorlOutcome pinned = RunQuorlThrough(Then(pinnedGroup.Launcher(), OnOneProcessor()),
                                              QUORL_PATH, grid.text, Watchdog);
  const QuorlOutcome threaded =
      RunQuorlThrough(threadedGroup.Launcher(), QUORL_PATH, grid.text, Watchdog);
  ExpectAnswer(pinned, grid, "pinned");
  ExpectAnswer(threaded, grid, "with the thread");
  const std::uint64_t pinnedPeak = pinnedGroup.Peak();
  const std::uint64_t threadedPeak = threadedGroup.Peak();
  ASSERT_GT(threadedPeak, pinnedPeak + 512 * 1024) << "the thread took no memory of its own";
  EXPECT_LE(threadedPeak, pinnedPeak + runtime::ReadAheadExtraBytes + 512 * 1024)
      << "more than the manual page says, beside the run's noise";
  limitedGroup.Limit((pinnedPeak + threadedPeak) / 2);
  const QuorlOutcome limited =
      RunQuorlThrough(limitedGroup.Launcher(), QUORL_PATH, grid.text, Watchdog);
  ExpectAnswer(limited, grid, "under a limit between the peaks");
}

// hold_threads takes the program's second thread for the reader: not under ThreadSanitizer,
// whose run-time starts a thread of its own first.
class HeldThreads : public WithTheReader {
 protected:
  void SetUp() override {
#ifdef PROGRAMS_SANITIZED_THREADS
    GTEST_SKIP() << "the sanitizer's own thread comes before the reader";
#endif
    WithTheReader::SetUp();
  }
};

// The reader never runs: the program reads every batch itself and ends as on one processor,
// without waiting for the reader.
TEST_F(HeldThreads, WithTheReaderHeldTheProgramReadsEveryBatchItself) {
  for (const Grid& grid : Grids()) {
    const HeldRun run = RunHolding({"--hold", "other"}, grid.text);
    ExpectAnswer(run.outcome, grid, grid.name);
    EXPECT_GT(run.queueEntries.count("main") ? run.queueEntries.at("main") : 0, 0) << grid.name;
    EXPECT_EQ(run.queueEntries.count("other"), 0u) << grid.name;
  }
}

// The program held from the reader's start until the reader sleeps: the reader has claimed and
// read the whole ring; then the program takes the batches from it. The reader blocks no signal the
// program does not, and may run wherever the program may.
TEST_F(HeldThreads, WithTheProgramHeldTheReaderFillsTheRing) {
  for (const Grid& grid : Grids()) {
    const HeldRun run = RunHolding({"--hold", "main"}, grid.text);
    ExpectAnswer(run.outcome, grid, grid.name);
    // The ring for the row's line (m cells and a line end), but no more than the file's batches.
    const std::uint64_t batches =
        (grid.text.size() + runtime::BatchBytes - 1) / runtime::BatchBytes;
    const auto ring = static_cast<int>(std::min<std::uint64_t>(
        runtime::RingBatchesFor(static_cast<std::uint64_t>(grid.width) + 2), batches - 1));
    EXPECT_GE(run.queueEntries.count("other") ? run.queueEntries.at("other") : 0, ring)
        << grid.name;
    // The program, held inside the C library's making of the thread, blocks everything then; it
    // blocks nothing of its own, and neither does the reader.
    ASSERT_EQ(run.status.count("other SigBlk:"), 1u) << grid.name << ": no status taken";
    EXPECT_EQ(run.status.at("other SigBlk:"), "0000000000000000") << grid.name;
    EXPECT_EQ(run.status.at("other Cpus_allowed_list:"), run.status.at("main Cpus_allowed_list:"))
        << grid.name;
  }
}

// A signal to either thread while both are alive, the reader asleep on its full ring: a
// terminating signal ends the run by that signal, with no report and quorl.out untouched, as a
// signal to the process does; a fault signal on either thread ends it with one report of 216.
TEST_F(HeldThreads, ASignalToEitherThreadActsAsOneToTheProcess) {
  const Grid& grid = Grids().front();
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
    for (const char* thread : {"other", "main"}) {
      const std::string name = std::string(strsignal(signal)) + " to " + thread;
      const HeldRun run = RunHolding(
          {"--hold", "main", "--signal", std::string(thread) + ":" + std::to_string(signal)},
          grid.text);
      EXPECT_EQ(run.outcome.result.signal, signal) << name;
      EXPECT_EQ(run.outcome.result.standardOutput, "") << name;
      EXPECT_EQ(run.outcome.output, EarlierQuorlOutput) << name;
    }
  }
  for (const auto& [thread, signal] :
       {std::pair{"other", SIGSEGV}, std::pair{"other", SIGBUS}, std::pair{"main", SIGSEGV}}) {
    const std::string name = std::string(strsignal(signal)) + " to " + thread;
    const HeldRun run = RunHolding(
        {"--hold", "main", "--signal", std::string(thread) + ":" + std::to_string(signal)},
        grid.text);
    EXPECT_EQ(run.outcome.result.exitCode, runtime::AccessViolation % 256) << name;
    EXPECT_TRUE(IsReport(run.outcome.result.standardOutput, runtime::AccessViolation))
        << name << ": " << run.outcome.result.standardOutput;
    EXPECT_EQ(run.outcome.output, EarlierQuorlOutput) << name;
  }
}

// The signals the C library takes over when it makes a thread (32, 33), sent at the program's
// first batch, when the reader has started: to the process, to the program's thread, or to the
// reader running or held still. Each ends the run as it ends the run on one processor, by the
// signal, with no report and quorl.out untouched.
TEST_F(HeldThreads, TheCLibrarysOwnSignalsActAsOnOneProcessor) {
  const Grid& grid = Grids().front();
  for (const int signal : {32, 33}) {
    const std::string process = "process:" + std::to_string(signal);
    const HeldRun pinned = RunHolding(Then({"--signal", process}, OnOneProcessor()), grid.text);
    EXPECT_EQ(pinned.outcome.result.signal, signal) << "on one processor";
    const std::vector<std::vector<std::string>> threaded = {
        {"--signal", process},
        {"--hold", "other", "--signal", process},
        {"--hold", "other", "--signal", "main:" + std::to_string(signal)},
        {"--signal", "other:" + std::to_string(signal)}};
    for (const std::vector<std::string>& options : threaded) {
      std::string name = "signal " + std::to_string(signal);
      for (const std::string& word : options) name += " " + word;
      const HeldRun run = RunHolding(options, grid.text);
      ExpectSameEnd(run.outcome, pinned.outcome, name);
      EXPECT_GT(run.queueEntries.count("main"), 0u) << name << ": no batch read";
    }
  }
}

// Every futex call of the reader refused (hold_threads), the program held from the reader's making
// until the reader sleeps by a call that is not refused or ends: the reader fills the ring, meets
// the refusal where it would sleep for room, gives up and, done, sleeps by the clock. A reader that
// spun would never sleep, and the run would hang. The program then reads the rest itself.
TEST_F(HeldThreads, AReaderThatCannotSleepOnTheFutexSleepsWithoutSpinning) {
  for (const Grid& grid : Grids()) {
    const HeldRun run = RunHolding({"--hold", "main", "--refuse", "futex"}, grid.text);
    EXPECT_FALSE(run.outcome.result.timedOut) << grid.name << ": the reader never slept";
    ExpectAnswer(run.outcome, grid, grid.name);
    ASSERT_FALSE(run.readerCalls.empty()) << grid.name << ": no reader thread started";
    // Its sleep, or the same sleep taken up again after the tracer stopped the thread.
    EXPECT_TRUE(run.readerCalls.back() == SYS_clock_nanosleep ||
                run.readerCalls.back() == SYS_restart_syscall)
        << grid.name << ": the reader's last call is " << run.readerCalls.back();
    const auto refused = std::find(run.readerCalls.begin(), run.readerCalls.end(), long{SYS_futex});
    ASSERT_NE(refused, run.readerCalls.end()) << grid.name << ": the reader never waited";
    EXPECT_LT(run.readerCalls.end() - refused, 20)
        << grid.name << ": the reader made a call again and again once refused";
  }
}

}  // namespace
