// The built kovra.exe and quorl.exe against what only Windows has: share modes held by another
// process, a directory where a data file should be, a read-only output file, and a standard output
// that is the NUL device or a console. The failure codes are Windows' own error numbers.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/program_run.h"
#include "tests/support/windows_files.h"

namespace {

using testing_support::FileExists;
using testing_support::Holder;
using testing_support::IsReport;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::StandardOutput;
using testing_support::TempDir;
using testing_support::WriteFile;

struct Program {
  const char* path;
  const char* input;
  const char* output;
  const char* sample;  // an input that gives an answer
  const char* answer;  // its output file
};

const Program Programs[] = {
    {KOVRA_PATH, "kovra.in", "kovra.out", "10 5\r\n", "909.1110964760\r\n"},
    {QUORL_PATH, "quorl.in", "quorl.out", "3 4\r\n1001\r\n1001\r\n1111\r\n", "1 8\r\n"},
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.input; }

const std::string Earlier = "an earlier answer\r\n";

class WindowsRun : public ::testing::TestWithParam<Program> {
 protected:
  std::string In() const { return dir / GetParam().input; }
  std::string Out() const { return dir / GetParam().output; }
  testing_support::ProgramResult Run(const RunOptions& options = {}) {
    return RunProgram(GetParam().path, dir.path(), options);
  }
  void ExpectFailureLeavingOutput(int code, const std::string& output) {
    const auto result = Run();
    EXPECT_EQ(result.exitCode, code);
    EXPECT_TRUE(IsReport(result.standardOutput, code)) << result.standardOutput;
    EXPECT_EQ(ReadFile(Out()), output);
  }
  TempDir dir;
};

TEST_P(WindowsRun, InputHeldByAWriterIsASharingViolation) {
  WriteFile(In(), GetParam().sample);
  WriteFile(Out(), Earlier);
  const Holder writer(In(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(writer.holds());
  ExpectFailureLeavingOutput(ERROR_SHARING_VIOLATION, Earlier);
}

TEST_P(WindowsRun, InputHeldByAReaderSharingReadsIsRead) {
  WriteFile(In(), GetParam().sample);
  const Holder reader(In(), GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(reader.holds());
  const auto result = Run();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput, "");
}

TEST_P(WindowsRun, OutputHeldByAReaderSharingOnlyReadsIsASharingViolation) {
  WriteFile(In(), GetParam().sample);
  WriteFile(Out(), Earlier);
  const Holder reader(Out(), GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(reader.holds());
  ExpectFailureLeavingOutput(ERROR_SHARING_VIOLATION, Earlier);
}

TEST_P(WindowsRun, InputThatIsADirectoryIsAccessDenied) {
  ASSERT_TRUE(::CreateDirectoryA(In().c_str(), nullptr));
  WriteFile(Out(), Earlier);
  ExpectFailureLeavingOutput(ERROR_ACCESS_DENIED, Earlier);
}

TEST_P(WindowsRun, ReadOnlyOutputIsAccessDeniedAndKept) {
  WriteFile(In(), GetParam().sample);
  WriteFile(Out(), Earlier);
  const testing_support::ReadOnly readOnly(Out());
  if (!readOnly.enforced()) GTEST_SKIP() << "this system lets the test write read-only files";
  ExpectFailureLeavingOutput(ERROR_ACCESS_DENIED, Earlier);
}

TEST_P(WindowsRun, OutputThatIsADirectoryIsAccessDenied) {
  WriteFile(In(), GetParam().sample);
  ASSERT_TRUE(::CreateDirectoryA(Out().c_str(), nullptr));
  const auto result = Run();
  EXPECT_EQ(result.exitCode, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(IsReport(result.standardOutput, ERROR_ACCESS_DENIED)) << result.standardOutput;
}

// The report goes to the NUL device and is lost there; the exit code still tells.
TEST_P(WindowsRun, ReportOnTheNulDeviceKeepsTheExitCode) {
  const auto result = Run({.output = StandardOutput::File, .outputFile = "NUL"});
  EXPECT_EQ(result.exitCode, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(FileExists(Out()));
}

// On a console of its own the program writes its report to the screen and still exits with the
// code; an answer still goes to the data file alone.
TEST_P(WindowsRun, OnAConsoleTheExitCodeTellsAndTheAnswerGoesToTheFile) {
  EXPECT_EQ(Run({.output = StandardOutput::Console}).exitCode, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(FileExists(Out()));
  WriteFile(In(), GetParam().sample);
  EXPECT_EQ(Run({.output = StandardOutput::Console}).exitCode, 0);
  EXPECT_EQ(ReadFile(Out()), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, WindowsRun, ::testing::ValuesIn(Programs),
                         [](const auto& test) {
                           return std::string(test.param.input) == "kovra.in" ? "kovra" : "quorl";
                         });

}  // namespace
