// Start-up's fault handler, on both halves, through the process boundary: a program that starts up
// as kovra and quorl do (tests/support/fault_program.cpp) commits one fault, and the run must end
// with the report of the fault's code and that exit code, nothing else on standard output: no
// code left for the end of the process (an atexit function, a library's detach code) runs after
// the report.
#include <gtest/gtest.h>

#include "common/failure_codes.h"
#include "tests/support/program_run.h"

namespace {

using namespace runtime;

TEST(FaultHandler, EachFaultEndsTheRunWithItsReportAndNothingAfterIt) {
  struct Case {
    const char* fault;
    int code;
  };
  // The codes are the same on both halves: a Windows exception gets the code of the signal that
  // POSIX systems send for the same fault (SIGFPE by its cause, SIGBUS, SIGSEGV).
  const Case cases[] = {
      {"access-violation", AccessViolation},  {"stack-overflow", AccessViolation},
      {"integer-overflow", InvalidOperation}, {"misaligned-data", AccessViolation},
      {"array-bounds", AccessViolation},
  };
  for (const Case& c : cases) {
    testing_support::TempDir dir;
    const auto result =
        testing_support::RunProgram(FAULT_PROGRAM_PATH, dir.path(), {.argument = c.fault});
    EXPECT_EQ(result.exitCode, c.code) << c.fault;
    EXPECT_TRUE(testing_support::IsReport(result.standardOutput, c.code))
        << c.fault << ": " << result.standardOutput;
  }
}

}  // namespace
