// The built programs against failing files, devices and process limits: every refusal the platform
// can produce must end the run with its failure code and the report, an earlier output file left as
// it was whenever the failure comes before the output is created, and the exit code must be right
// even when the report itself cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/failure_codes.h"
#include "tests/support/fault_run.h"
#include "tests/support/program_run.h"
#include "tests/support/unit_traps.h"

namespace {

using testing_support::FileExists;
using testing_support::IsReport;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunUnderFaults;
using testing_support::StandardOutput;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string Earlier = "an earlier answer\r\n";

struct InputFailure {
  const char* input;
  int code;
};

struct Program {
  const char* name;  // also the stem of its data files
  const char* path;
  const char* input;  // a valid input and the line it gives
  const char* line;
  // Failures that the bytes of the input alone cause.
  std::vector<InputFailure> inputFailures;
};

const Program Kovra{"kovra",
                    KOVRA_PATH,
                    "10 5\n",
                    "909.1110964760\r\n",
                    {{"3,5 4\n", runtime::InvalidNumber},
                     {"1e400 1\n", runtime::FloatingPointOverflow},
                     {"1e5120 1\n", runtime::InvalidOperation}}};
const Program Quorl{
    "quorl",
    QUORL_PATH,
    "3 4\n1001\n1001\n1111\n",
    "1 8\r\n",
    {{"2147483648 4\n", runtime::InvalidNumber}, {"1 1000002\n1\n", runtime::ValueOutOfRange}}};

// Test listings name the program rather than dump its bytes.
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

class FaultInjection : public ::testing::TestWithParam<Program> {
 public:  // for the preparing steps of the tables
  const Program& program() const { return GetParam(); }
  std::string In() const { return dir() / (std::string(program().name) + ".in"); }
  std::string Out() const { return dir() / (std::string(program().name) + ".out"); }
  std::string InName() const { return std::string(program().name) + ".in"; }
  std::string OutName() const { return std::string(program().name) + ".out"; }
  testing_support::ProgramResult Run(StandardOutput output = StandardOutput::Captured,
                                     RunOptions limits = {}) {
    return RunUnderFaults(program().path, dir().path(), output, limits);
  }
  void Link(const std::string& target, const std::string& path) {
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
  }
  void FreshDir() { dir_ = std::make_unique<TempDir>(); }
  const TempDir& dir() const { return *dir_; }
  std::unique_ptr<TempDir> dir_ = std::make_unique<TempDir>();
};

TEST_P(FaultInjection, EachRefusalEndsTheRunWithItsFailureCode) {
  struct Fault {
    const char* name;
    void (*prepare)(FaultInjection& test);
    int code;
    bool outputKept;  // the earlier output file is still there, byte for byte
  };
  static const Fault Faults[] = {
      {"missing input", [](FaultInjection&) {}, runtime::FileNotFound, true},
      {"input that is a directory",
       [](FaultInjection& t) { ASSERT_EQ(mkdir(t.In().c_str(), 0755), 0); }, runtime::AccessDenied,
       true},
      {"output that is a directory",
       [](FaultInjection& t) {
         WriteFile(t.In(), t.program().input);
         ASSERT_EQ(mkdir(t.Out().c_str(), 0755), 0);
       },
       runtime::AccessDenied, false},
      // A character device gets the line as it ends: the failure shows at the check after the line.
      {"output linked to a full device",
       [](FaultInjection& t) {
         WriteFile(t.In(), t.program().input);
         t.Link("/dev/full", t.Out());
       },
       runtime::DiskFull, false},
      {"input whose first block cannot be read",
       [](FaultInjection& t) { t.Link("/proc/self/mem", t.In()); }, runtime::IoDeviceError, true},
      {"input link that loops", [](FaultInjection& t) { t.Link(t.InName(), t.In()); },
       runtime::CantResolveFilename, true},
      {"output through a dangling link into a missing directory",
       [](FaultInjection& t) {
         WriteFile(t.In(), t.program().input);
         t.Link("missing/" + t.OutName(), t.Out());
       },
       runtime::PathNotFound, false},
      {"output link that loops",
       [](FaultInjection& t) {
         WriteFile(t.In(), t.program().input);
         t.Link(t.OutName(), t.Out());
       },
       runtime::CantResolveFilename, false},
  };
  for (const Fault& fault : Faults) {
    FreshDir();
    if (fault.outputKept) WriteFile(Out(), Earlier);
    fault.prepare(*this);
    const auto result = Run();
    EXPECT_EQ(result.exitCode, fault.code % 256) << fault.name;
    EXPECT_TRUE(IsReport(result.standardOutput, fault.code))
        << fault.name << ": " << result.standardOutput;
    if (fault.outputKept) {
      EXPECT_EQ(ReadFile(Out()), Earlier) << fault.name;
    }
  }
}

TEST_P(FaultInjection, DanglingOutputLinkCreatesNoDirectory) {
  WriteFile(In(), program().input);
  Link("missing/" + OutName(), Out());
  EXPECT_EQ(Run().exitCode, runtime::PathNotFound);
  EXPECT_FALSE(FileExists(dir() / "missing"));
}

// Writes past the file size limit fail with EFBIG, reported as 223: the program itself ignores the
// SIGXFSZ that would otherwise end it with no report. The bytes up to the limit are in the file. A
// report that the same limit stops is lost, but the exit code still tells.
TEST_P(FaultInjection, FileSizeLimitEndsTheRunWithItsCode) {
  struct Case {
    const char* name;
    bool input;  // whether the input exists
    rlim_t limit;
    bool reportIntoFile;  // standard output is a file under the same limit
    int code;
  };
  const Case cases[] = {
      {"nothing may be written", true, 0, false, runtime::FileTooLarge},
      {"two bytes may be written", true, 2, false, runtime::FileTooLarge},
      {"the report into a file too", true, 0, true, runtime::FileTooLarge},
      {"a missing input, the report into a file", false, 0, true, runtime::FileNotFound},
  };
  for (const Case& c : cases) {
    FreshDir();
    if (c.input) WriteFile(In(), program().input);
    TempDir reportDir;
    const std::string report = reportDir / "report";
    const auto result = Run(c.reportIntoFile ? StandardOutput::File : StandardOutput::Captured,
                            {.fileSizeLimit = c.limit, .outputFile = report.c_str()});
    EXPECT_EQ(result.signal, 0) << c.name;
    EXPECT_EQ(result.exitCode, c.code % 256) << c.name;
    if (c.reportIntoFile) {
      EXPECT_EQ(ReadFile(report), "") << c.name;
    } else {
      EXPECT_TRUE(IsReport(result.standardOutput, c.code))
          << c.name << ": " << result.standardOutput;
    }
    if (c.input) {
      EXPECT_EQ(ReadFile(Out()),
                std::string(program().line).substr(0, static_cast<std::size_t>(c.limit)))
          << c.name;
    }
  }
}

// A limit on open files that leaves no descriptor above 0, 1 and 2: opening the input is refused
// with EMFILE, 4. With descriptor 1 closed at start, start-up's /dev/null takes it, under the
// limit, and the input is still refused. A dynamically linked program cannot be tested so: its
// loader needs a descriptor before the program starts and fails first, and so does an emulator.
TEST_P(FaultInjection, OpenFilesLimitEndsTheRunWithTooManyOpenFiles) {
#if defined(TESTS_UNDER_EMULATOR)
  GTEST_SKIP() << "the emulator opens the program and its own files under the same limit, and "
               << "meets it before the program starts";
#endif
  if (!testing_support::IsStaticallyLinked(program().path)) {
    GTEST_SKIP() << program().path << " is linked dynamically: its loader, not the program, "
                 << "meets the limit on open files";
  }
  constexpr rlim_t StandardDescriptorsOnly = 3;
  for (const auto output : {StandardOutput::Captured, StandardOutput::Closed}) {
    FreshDir();
    WriteFile(In(), program().input);
    WriteFile(Out(), Earlier);
    const auto result = Run(output, {.openFilesLimit = StandardDescriptorsOnly});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, runtime::TooManyOpenFiles);
    if (output == StandardOutput::Captured) {
      EXPECT_TRUE(IsReport(result.standardOutput, runtime::TooManyOpenFiles))
          << result.standardOutput;
    }
    EXPECT_EQ(ReadFile(Out()), Earlier);
  }
}

// A FIFO as output is a pipe: the line reaches it when the file is closed. The test holds the
// reading end open without blocking, so the program's open finds a reader and nothing waits.
TEST_P(FaultInjection, WritesTheLineIntoAFifo) {
  WriteFile(In(), program().input);
  ASSERT_EQ(mkfifo(Out().c_str(), 0644), 0);
  const int reader = open(Out().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const auto result = Run();
  char bytes[128];
  const ssize_t got = read(reader, bytes, sizeof bytes);
  close(reader);
  EXPECT_EQ(result.exitCode, 0) << result.standardOutput;
  EXPECT_EQ(std::string(bytes, got > 0 ? static_cast<std::size_t>(got) : 0), program().line);
}

// A FIFO as input hands out what its writer has written so far: a short read is not the end of the
// data, only the writer's close is.
TEST_P(FaultInjection, ReadsAFifoWhoseWriterIsSlow) {
  ASSERT_EQ(mkfifo(In().c_str(), 0644), 0);
  std::thread writer([path = In(), input = std::string(program().input)] {
    int fd = -1;
    // Opening for writing without a reader fails at once; wait for the program to open its end.
    for (int attempt = 0; attempt < 10000 && fd < 0; ++attempt) {
      fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fd < 0) return;
    for (std::size_t at = 0; at < input.size(); at += 2) {
      static_cast<void>(write(fd, input.data() + at, std::min<std::size_t>(2, input.size() - at)));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(fd);
  });
  const auto result = Run();
  writer.join();
  EXPECT_EQ(result.exitCode, 0) << result.standardOutput;
  EXPECT_EQ(ReadFile(Out()), program().line);
}

// An output that is a pipe whose reader has gone: the write at the close is refused (never a
// signal) with the number Windows gives the same write, 232. The output name leads to the write end
// of the test's own pipe through /proc, where an anonymous pipe opens at once, reader or not.
TEST_P(FaultInjection, AnOutputPipeWhoseReaderHasGoneEndsTheRunWith232) {
  WriteFile(In(), program().input);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  close(ends[0]);
  Link("/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(ends[1]), Out());
  const auto result = Run();
  close(ends[1]);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitCode, runtime::PipeClosed);
  EXPECT_TRUE(IsReport(result.standardOutput, runtime::PipeClosed)) << result.standardOutput;
}

// With descriptor 1 closed, the first data file the program opens takes it: the report must not
// land in a data file, and the exit code must still tell. A standard output whose reader has gone
// must not end the program with a signal either.
TEST_P(FaultInjection, ExitCodeIsRightWhenTheReportCannotBeWritten) {
  struct Case {
    std::string name;
    std::string input;  // written to the input file unless empty
    void (*prepare)(FaultInjection& test);
    int exitCode;
  };
  const auto nothing = [](FaultInjection&) {};
  std::vector<Case> cases = {
      {"answer", program().input, nothing, 0},
      {"missing input", "", nothing, runtime::FileNotFound},
      {"read error", "", [](FaultInjection& t) { t.Link("/proc/self/mem", t.In()); },
       runtime::IoDeviceError % 256},
      {"full device as output", program().input,
       [](FaultInjection& t) { t.Link("/dev/full", t.Out()); }, runtime::DiskFull}};
  const bool unitTraps = testing_support::TheUnitTraps();
  for (const auto& failure : program().inputFailures) {
    const bool trap =
        failure.code == runtime::FloatingPointOverflow || failure.code == runtime::InvalidOperation;
    if (trap && !unitTraps) {
      std::printf("%s left out: %s\n", failure.input, testing_support::NoTrapsHere);
      continue;
    }
    cases.push_back({failure.input, failure.input, nothing, failure.code});
  }
  for (const auto output : {StandardOutput::Closed, StandardOutput::BrokenPipe}) {
    const char* how = output == StandardOutput::Closed ? "closed" : "broken pipe";
    for (const Case& c : cases) {
      FreshDir();
      if (!c.input.empty()) WriteFile(In(), c.input);
      c.prepare(*this);
      const auto result = Run(output);
      EXPECT_EQ(result.signal, 0) << c.name << ", " << how;
      EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ", " << how;
      struct stat status;
      if (lstat(Out().c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        EXPECT_EQ(ReadFile(Out()), program().line) << c.name << ", " << how;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, FaultInjection, ::testing::Values(Kovra, Quorl),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
