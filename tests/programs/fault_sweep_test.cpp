// Every file call of a run, failed in turn with every error number the programs report.
//
// A normal run of each program is traced with strace to list the calls it makes on its data files.
// Then, for each of those calls and each error number of the table below (and EINTR, EAGAIN and a
// write that takes nothing), the program runs again with strace making exactly that call fail. Each
// run must end with the code the table gives and exactly one report, or with the normal answer for
// a call that is merely interrupted; an earlier output file must be left byte for byte as it was
// when the failure comes before the output is created; never a signal death, never a hang, never a
// report in a data file. The same sweep with descriptor 1 closed checks that the report never finds
// its way into a data file. Reads and writes cut to one byte each must give the normal answer.
//
// Reads made inside io_uring are no read calls that strace could fail, so every traced run has
// io_uring_setup refused (tests/support/refuse_io_uring) and reads block by block: this sweeps the
// read path. batched_reads_test fails the batched reads through a FUSE file system instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/failure_codes.h"
#include "tests/support/call_trace.h"
#include "tests/support/program_run.h"

namespace {

using namespace runtime;
using testing_support::IsReport;
using testing_support::ProgramResult;
using testing_support::ReadCallTrace;
using testing_support::ReadFile;
using testing_support::RunCommand;
using testing_support::RunOptions;
using testing_support::StandardOutput;
using testing_support::TempDir;
using testing_support::TracedCall;
using testing_support::WriteFile;

// Generous: a run takes milliseconds; only a run that hangs comes near it.
constexpr int HangSeconds = 60;

const std::string Earlier = "an earlier answer\r\n";

struct Program {
  const char* name;  // also the stem of its data files
  const char* path;
  std::string input;  // spans several 128-byte blocks, so that reads fail at several positions
  const char* line;
  std::string invalidInput;  // a number that is not one, read one byte at a time: 106
  // An input of about a thousand blocks, which quorl would read in batches. Its last line has no
  // line end, so the program needs every read up to the end of the file.
  std::string largeInput;
  const char* largeLine;
};

std::string Rows(const std::string& row, int count) {
  std::string rows;
  for (int i = 0; i < count; ++i) rows += row + "\n";
  return rows;
}

const Program Kovra{
    "kovra",
    KOVRA_PATH,
    "10" + std::string(150, ' ') + "\n5 and the rest" + std::string(150, '.') + "\nnever read\n",
    "909.1110964760\r\n",
    std::string(200, ' ') + "3,5 4\n",
    "10" + std::string(130'000, ' ') + "5",
    "909.1110964760\r\n"};
const Program Quorl{"quorl",
                    QUORL_PATH,
                    "3 4 and words\n1001" + std::string(150, '0') + "\n1001" +
                        std::string(150, 'x') + "\n1111" + std::string(150, ' ') + "\nnever read\n",
                    "1 8\r\n",
                    std::string(200, ' ') + "x 1000002\n1\n",
                    "2000 64\n" + Rows("1" + std::string(63, '0'), 1999) + "1",
                    "1 2000\r\n"};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

// What a call does for the run, which decides the code a refusal gives and whether the output file
// had been touched when it failed.
// Opening the input takes its open and its classification (an input that is a directory is
// refused there); the output's classification comes after it has been created.
enum class Step { OpenInput, ClassifyInput, UseInput, CreateOutput, UseOutput };

bool IsOpen(const TracedCall& call) { return call.name.rfind("open", 0) == 0; }

// The injections: an error number and the code docs/formats.md's table gives it. ENOENT depends on
// the step.
struct Fault {
  const char* name;
  std::string injection;    // what follows the call's name in strace's -e inject=
  int code;                 // 0: the run must give its normal answer
  bool fromThenOn = false;  // every later call of the name fails too, not only the one
};

const std::vector<Fault>& ErrorNumberFaults() {
  static const std::vector<Fault> faults = {
      {"ENOTDIR", "error=ENOTDIR", PathNotFound},
      {"EMFILE", "error=EMFILE", TooManyOpenFiles},
      {"ENFILE", "error=ENFILE", TooManyOpenFiles},
      {"EACCES", "error=EACCES", AccessDenied},
      {"EPERM", "error=EPERM", AccessDenied},
      {"EISDIR", "error=EISDIR", AccessDenied},
      {"EROFS", "error=EROFS", AccessDenied},
      {"EBADF", "error=EBADF", InvalidHandle},
      {"ENOMEM", "error=ENOMEM", NotEnoughMemory},
      {"ETXTBSY", "error=ETXTBSY", SharingViolation},
      {"EBUSY", "error=EBUSY", SharingViolation},
      {"ENOSPC", "error=ENOSPC", DiskFull},
      {"EDQUOT", "error=EDQUOT", DiskFull},
      {"EFBIG", "error=EFBIG", FileTooLarge},
      {"ENAMETOOLONG", "error=ENAMETOOLONG", FilenameTooLong},
      {"EIO", "error=EIO", IoDeviceError},
      {"ELOOP", "error=ELOOP", CantResolveFilename},
      {"EINVAL (any other)", "error=EINVAL", GeneralFailure},
      {"EINTR", "error=EINTR", 0},
  };
  return faults;
}

// The faults a call gets, with the code each must end the run with.
std::vector<Fault> FaultsFor(const TracedCall& call, Step step) {
  std::vector<Fault> faults = ErrorNumberFaults();
  const bool opensInput = step == Step::OpenInput || step == Step::ClassifyInput;
  faults.push_back({"ENOENT", "error=ENOENT", opensInput ? FileNotFound : PathNotFound});
  // A descriptor that is not ready is waited for, when the call moves data; elsewhere EAGAIN has no
  // meaning of its own and is one of the other refusals.
  const bool movesData = call.name == "read" || call.name == "write";
  faults.push_back({"EAGAIN", "error=EAGAIN", movesData ? 0 : GeneralFailure});
  // A device that takes nothing takes nothing however often it is asked: retried, it would hang.
  if (call.name == "write") {
    faults.push_back({"writes taking nothing", "retval=0", DiskFull, true});
  }
  return faults;
}

class FaultSweep : public ::testing::TestWithParam<Program> {
 protected:
  const Program& program() const { return GetParam(); }
  std::string InName() const { return std::string(program().name) + ".in"; }
  std::string OutName() const { return std::string(program().name) + ".out"; }

  // A fresh directory with the input and an earlier output file.
  void Prepare(const TempDir& dir, const std::string& input) const {
    WriteFile(dir / InName(), input);
    WriteFile(dir / OutName(), Earlier);
  }

  // strace with the calls on the data files as the only ones it lists and counts: the loader's
  // reads and the report's writes are neither listed nor failed.
  std::vector<std::string> Strace(const TempDir& dir, const std::string& listing) const {
    return {"/usr/bin/env", "strace", "-f",           "-qq", "-y",      "-o", listing,        "-P",
            InName(),       "-P",     dir / InName(), "-P",  OutName(), "-P", dir / OutName()};
  }
  // What follows strace's options: the program, reading block by block.
  static void AppendBlockByBlock(std::vector<std::string>& command) {
    command.push_back(REFUSE_IO_URING_PATH);
    command.push_back(std::to_string(ENOSYS));
  }

  std::vector<TracedCall> TraceNormalRun(const std::string& input, const std::string& line) const {
    TempDir dir;
    Prepare(dir, input);
    const std::string listing = dir / "calls";
    std::vector<std::string> command = Strace(dir, listing);
    AppendBlockByBlock(command);
    command.push_back(program().path);
    const std::string errors = dir / "strace-errors";
    const ProgramResult result = RunCommand(
        command, dir.path(), {.standardError = errors.c_str(), .timeoutSeconds = HangSeconds});
    EXPECT_EQ(result.exitCode, 0) << "is strace installed? " << ReadFile(errors);
    EXPECT_EQ(ReadFile(dir / OutName()), line);
    return ReadCallTrace(ReadFile(listing));
  }

  Step StepOf(const TracedCall& call) const {
    const bool input = call.file == InName();
    if (IsOpen(call)) return input ? Step::OpenInput : Step::CreateOutput;
    if (!input) return Step::UseOutput;
    return call.name == "read" || call.name == "close" ? Step::UseInput : Step::ClassifyInput;
  }

  // Runs the program with the position-th call of its thread named call.name failed as fault says,
  // and with descriptor 1 closed when closedOutput.
  ProgramResult RunFailing(const TempDir& dir, const TracedCall& call, const Fault& fault,
                           bool closedOutput) const {
    std::vector<std::string> command = Strace(dir, "/dev/null");
    command.push_back("-e");
    command.push_back("inject=" + call.name + ":" + fault.injection +
                      ":when=" + std::to_string(call.position) + (fault.fromThenOn ? "+" : ""));
    AppendBlockByBlock(command);
    // strace would give the program /dev/null for a closed descriptor: the shell closes it last.
    if (closedOutput) {
      for (const char* word : {"/bin/sh", "-c", "exec >&- \"$0\""}) command.push_back(word);
    }
    command.push_back(program().path);
    const std::string errors = dir / "strace-errors";
    return RunCommand(command, dir.path(),
                      {.standardError = errors.c_str(), .timeoutSeconds = HangSeconds});
  }

  // The output file after a failed run: untouched when the failure came before it was created (its
  // own failed creation included), otherwise the line or a part of it, never anything else.
  void ExpectOutputAfterFailure(const TempDir& dir, Step step, const std::string& line,
                                const std::string& what) const {
    const std::string output = ReadFile(dir / OutName());
    if (step != Step::UseOutput) {
      EXPECT_EQ(output, Earlier) << what;
    } else {
      EXPECT_EQ(line.substr(0, output.size()), output) << what;
    }
  }

  // Runs the program on input with call failed as fault says and checks the outcome: the normal
  // answer for a fault it must ride out, otherwise the code and exactly one report.
  void ExpectFaultOutcome(const TracedCall& call, const Fault& fault, const std::string& input,
                          const std::string& line) const {
    const std::string what = call.name + " #" + std::to_string(call.position) + " on " + call.file +
                             " failed with " + fault.name;
    TempDir dir;
    Prepare(dir, input);
    const ProgramResult result = RunFailing(dir, call, fault, false);
    EXPECT_FALSE(result.timedOut) << what << ": hung";
    EXPECT_EQ(result.signal, 0) << what;
    EXPECT_EQ(ReadFile(dir / InName()), input) << what;
    if (fault.code == 0) {
      EXPECT_EQ(result.exitCode, 0) << what << ": " << result.standardOutput;
      EXPECT_EQ(result.standardOutput, "") << what;
      EXPECT_EQ(ReadFile(dir / OutName()), line) << what;
      return;
    }
    EXPECT_EQ(result.exitCode, fault.code % 256) << what << ": " << result.standardOutput;
    EXPECT_TRUE(IsReport(result.standardOutput, fault.code))
        << what << ": " << testing::PrintToString(result.standardOutput);
    ExpectOutputAfterFailure(dir, StepOf(call), line, what);
  }
};

TEST_P(FaultSweep, EveryFailedCallEndsTheRunWithItsCode) {
  const std::vector<TracedCall> calls = TraceNormalRun(program().input, program().line);
  std::set<std::string> names;
  for (const TracedCall& call : calls) names.insert(call.name);
  // The sweep is only as good as the listing: it must hold every kind of call on both files.
  for (const char* expected : {"read", "write", "close"}) {
    EXPECT_TRUE(names.count(expected)) << "no " << expected << " in the listing";
  }
  ASSERT_GE(std::count_if(calls.begin(), calls.end(), IsOpen), 2);
  EXPECT_GE(std::count_if(calls.begin(), calls.end(),
                          [](const TracedCall& call) { return call.name == "read"; }),
            3)
      << "the input should take several blocks";

  // strace counts per thread: a (name, position) pair met in two threads is failed in both, and
  // the earlier of the two decides what the run must do.
  std::set<std::pair<std::string, int>> swept;
  int runs = 0;
  for (const TracedCall& call : calls) {
    if (!swept.insert({call.name, call.position}).second) continue;
    const Step step = StepOf(call);
    for (const Fault& fault : FaultsFor(call, step)) {
      ExpectFaultOutcome(call, fault, program().input, program().line);
      ++runs;
    }
  }
  RecordProperty("runs", runs);
}

// A large input: reads at the start, in the middle and at the end of the file failed with every
// fault, each reported when the program reaches that block.
TEST_P(FaultSweep, ReadsDeepInALargeInputFailWithTheirCode) {
  const std::vector<TracedCall> calls = TraceNormalRun(program().largeInput, program().largeLine);
  std::vector<TracedCall> reads;
  for (const TracedCall& call : calls) {
    if (call.name == "read" && call.file == InName()) reads.push_back(call);
  }
  ASSERT_GE(reads.size(), 1000u);
  const std::size_t last = reads.size() - 1;
  std::set<std::size_t> sampled = {0, 1, 2, last / 4, last / 2, 3 * last / 4, last - 1, last};
  std::set<std::pair<std::string, int>> swept;
  for (const std::size_t index : sampled) {
    const TracedCall& call = reads[index];
    if (!swept.insert({call.thread, call.position}).second) continue;
    for (const Fault& fault : FaultsFor(call, StepOf(call))) {
      ExpectFaultOutcome(call, fault, program().largeInput, program().largeLine);
    }
  }
}

// With descriptor 1 closed at start, a data file that took it would receive the report of a failure
// on that very file. The run must end with the code, and the data files hold only their own bytes.
TEST_P(FaultSweep, ClosedStandardOutputNeverLetsTheReportIntoADataFile) {
  const std::vector<TracedCall> calls = TraceNormalRun(program().input, program().line);
  std::set<std::pair<std::string, int>> swept;
  for (const TracedCall& call : calls) {
    if (!swept.insert({call.name, call.position}).second) continue;
    const std::string what = call.name + " #" + std::to_string(call.position) + " on " + call.file;
    TempDir dir;
    Prepare(dir, program().input);
    const ProgramResult result = RunFailing(dir, call, {"EIO", "error=EIO", IoDeviceError}, true);
    EXPECT_FALSE(result.timedOut) << what << ": hung";
    EXPECT_EQ(result.signal, 0) << what;
    EXPECT_EQ(result.exitCode, IoDeviceError % 256) << what;
    EXPECT_EQ(ReadFile(dir / InName()), program().input) << what;
    ExpectOutputAfterFailure(dir, StepOf(call), program().line, what);
  }
}

// Every read and write after start-up cut to one byte by the short_io_run tracer: the answer, or
// the report of an invalid header, must be the same as with whole blocks.
TEST_P(FaultSweep, ReadsAndWritesOfOneByteGiveTheSameOutcome) {
  struct Case {
    const char* name;
    std::string input;
    int code;
  };
  const Case cases[] = {{"answer", program().input, 0},
                        {"invalid header", program().invalidInput, InvalidNumber}};
  for (const Case& c : cases) {
    TempDir dir;
    Prepare(dir, c.input);
    TempDir errorsDir;
    const std::string errors = errorsDir / "errors";
    const ProgramResult result =
        RunCommand({SHORT_IO_RUN_PATH, program().path}, dir.path(),
                   {.standardError = errors.c_str(), .timeoutSeconds = HangSeconds});
    EXPECT_FALSE(result.timedOut) << c.name;
    EXPECT_EQ(result.signal, 0) << c.name;
    // The tracer must really have cut the calls: at least one per byte of a whole block.
    const std::string tally = ReadFile(errors);
    ASSERT_EQ(tally.rfind("short-calls ", 0), 0u) << tally;
    EXPECT_GE(std::stol(tally.substr(12)), 128) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(result.exitCode, 0) << c.name << ": " << result.standardOutput;
      EXPECT_EQ(result.standardOutput, "") << c.name;
      EXPECT_EQ(ReadFile(dir / OutName()), program().line) << c.name;
    } else {
      EXPECT_EQ(result.exitCode, c.code % 256) << c.name;
      EXPECT_TRUE(IsReport(result.standardOutput, c.code))
          << c.name << ": " << testing::PrintToString(result.standardOutput);
      EXPECT_EQ(ReadFile(dir / OutName()), Earlier) << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, FaultSweep, ::testing::Values(Kovra, Quorl),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
