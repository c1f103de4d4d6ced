// quorl's memory, measured on the built program: a row line far longer than the width must cost no
// more than a short one.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>

#include "tests/support/fault_run.h"
#include "tests/support/program_run.h"

namespace {

using testing_support::ReadFile;
using testing_support::RunMeasuringPeakMemory;
using testing_support::TempDir;
using testing_support::WriteFile;

// A row line of 100 MB: quorl keeps only the first m bytes of a row, so its memory must not grow
// with the line. The peak resident size is compared with a run on the same grid written with a
// short line; the allowance is far below the line's size and well above the noise of a run.
TEST(QuorlLongLine, MemoryIsBoundedByTheWidthNotTheLine) {
  constexpr std::size_t LineLength = 100'000'000;
  constexpr long AllowanceKilobytes = 8 * 1024;
  TempDir shortDir;
  WriteFile(shortDir / "quorl.in", "2 3\n111\n010\n");
  const auto shortRun = RunMeasuringPeakMemory(PEAK_MEMORY_RUN_PATH, QUORL_PATH, shortDir.path());
  ASSERT_EQ(shortRun.exitCode, 0) << shortRun.standardOutput;
  EXPECT_EQ(ReadFile(shortDir / "quorl.out"), "1 4\r\n");

  TempDir longDir;
  {
    std::ofstream input(longDir / "quorl.in", std::ios::binary);
    input << "2 3\n";
    const std::string piece(1 << 20, '1');
    for (std::size_t written = 0; written < LineLength; written += piece.size()) input << piece;
    input << "\n010\n";
  }
  const auto longRun = RunMeasuringPeakMemory(PEAK_MEMORY_RUN_PATH, QUORL_PATH, longDir.path());
  ASSERT_EQ(longRun.exitCode, 0) << longRun.standardOutput;
  EXPECT_EQ(ReadFile(longDir / "quorl.out"), "1 4\r\n");
  EXPECT_LT(longRun.peakResidentKilobytes, shortRun.peakResidentKilobytes + AllowanceKilobytes)
      << "short line: " << shortRun.peakResidentKilobytes << " kB";
}

}  // namespace
