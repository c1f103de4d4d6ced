// The built kovra, run in a fresh directory: the exact bytes of kovra.out, the exit code and the
// exact bytes of standard output, for answers and for every failure this platform can produce.

#include <gtest/gtest.h>

#include <string>

#include "common/failure_codes.h"
#include "tests/support/program_test.h"
#include "tests/support/unit_traps.h"

namespace {

using runtime::FileNotFound;
using runtime::FloatingPointOverflow;
using runtime::InvalidNumber;
using runtime::InvalidOperation;
using testing_support::FileExists;
using testing_support::NoTrapsHere;
using testing_support::ReadFile;
using testing_support::TheUnitTraps;
using testing_support::WriteFile;

class KovraRun : public testing_support::ProgramTest {
 protected:
  KovraRun() : ProgramTest(KOVRA_PATH, "kovra") {}
};

TEST_F(KovraRun, WritesTheLargestVolumeWithTenDecimals) {
  const Answer cases[] = {
      {"10 5", "909.1110964760"},
      {"1 1", "1.7141155472"},
      {"3 0", "10.8827961852"},
      {"7 3", "281.0508055936"},
      {"100 1", "410522.4155821935"},
      {"0.001 0.001", "0.0000000016"},
      {"2 -2", "6.2831853072"},
      {"0 0", "0.0000000000"},
      {"", "0.0000000000"},
      {" \t\r\n  \n", "0.0000000000"},
      {"602 8278", "32738041814.7676926000"},
      {"1000000 1000000", "1714115547185839620.0000000000"},
      {"1e12 1e12", " 1.7E+0036"},
      {"0.0005 2", "0.0015707963"},
      {"78 341", "7801384.4073479949"},
      {"10 -2", "274.7791742219"},
      {"216781 82471", "7766127650812548.0000000000"},
      {"8015 1", "207580643232.0507510000"},
      {"0.1 0.4", "0.0139746275"},
      {"1e-400 1", "0.0000000000"},
      {"-0 -0", "0.0000000000"},
      {"10\n5 and some words\nmore lines\n", "909.1110964760"},
      {"10 5\r\n", "909.1110964760"},
      {"10 5 1,5 junk", "909.1110964760"},
      {"\x1A"
       "10 5",
       "0.0000000000"},
      {"10 5\x1A"
       "junk",
       "909.1110964760"},
  };
  ExpectAnswers(cases);
}

TEST_F(KovraRun, FailuresBeforeTheOutputLeaveItUntouched) {
  const Failure cases[] = {
      // invalid first real
      {"3,5 4", InvalidNumber},
      // a byte-order mark is ordinary data
      {std::string("\xEF\xBB\xBF") + "10 5", InvalidNumber},
      // invalid first real, valid second: both read, then the check
      {"x 5", InvalidNumber},
      {"10 1e", InvalidNumber},
  };
  ExpectFailuresBeforeOutput(cases);
}

TEST_F(KovraRun, TrapsEndTheRunBeforeTheOutput) {
  if (!TheUnitTraps()) GTEST_SKIP() << NoTrapsHere;
  const Failure cases[] = {
      // overflow when the real is stored
      {"1e400 1", FloatingPointOverflow},
      // overflow while scaling
      {"1e5000 1", FloatingPointOverflow},
      // the largest exponent that is scaled, not infinity
      {"1e5119 1", FloatingPointOverflow},
      // digits after the point lower the exponent below 5120
      {"0.1e5120 1", FloatingPointOverflow},
      // the overflow ends the run before the check
      {"x 1e400", FloatingPointOverflow},
      // a sampled volume beyond the double range
      {"1e103 1e103", FloatingPointOverflow},
      // infinity meets an invalid operation in the first pass
      {"1e5120 1", InvalidOperation},
      {"1 -1e5120", InvalidOperation},
  };
  ExpectFailuresBeforeOutput(cases);
}

// The longest fixed-form line: an answer from 10^36 up to just below 2^120 has 37 integer digits,
// 19 of them significant, and the line is 50 bytes.
TEST_F(KovraRun, WritesTheLongestLineWhole) {
  WriteFile(In(), "9e11 9e11\n");
  const auto result = Run();
  EXPECT_EQ(result.exitCode, 0) << result.standardOutput;
  const std::string line = ReadFile(Out());
  ASSERT_EQ(line.size(), 50u) << line;
  EXPECT_EQ(line[0], '1') << line;
  EXPECT_EQ(line.find_first_not_of("0123456789"), 37u) << line;
  EXPECT_EQ(line.substr(19), std::string(18, '0') + ".0000000000\r\n") << line;
}

TEST_F(KovraRun, FailsOnMissingInputWithoutCreatingTheOutput) {
  EXPECT_EQ(Run().exitCode, FileNotFound);
  EXPECT_FALSE(FileExists(Out()));
}

TEST_F(KovraRun, ReportsTheSamePlaceFromRunToRun) {
  WriteFile(In(), "3,5 4");
  const auto first = Run();
  const auto second = Run();
  EXPECT_EQ(first.standardOutput, second.standardOutput);
  // Different failing places report different places.
  if (!TheUnitTraps()) GTEST_SKIP() << NoTrapsHere;
  WriteFile(In(), "1e400 1");
  EXPECT_NE(Run().standardOutput.substr(21, 8), first.standardOutput.substr(21, 8));
}

}  // namespace
