// The report line: the code right-aligned in four places, the place in eight hexadecimal digits.
#include "common/run_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/failure_codes.h"

namespace {

using namespace runtime;

TEST(Report, WritesCodeRightAlignedAndPlaceInHex) {
  struct Case {
    int code;
    std::uint32_t place;
    const char* line;
  };
  // A four-digit code such as 1117 fills all four places, so no space is left between "error" and
  // the code.
  const Case cases[] = {
      {FileNotFound, 0x1A2B, "Runtime error   2 at 00001A2B"},
      {InvalidNumber, 0, "Runtime error 106 at 00000000"},
      {IoDeviceError, 0xFFFFFFFF, "Runtime error1117 at FFFFFFFF"},
      {FloatingPointOverflow, 0xDEADBEEF, "Runtime error 205 at DEADBEEF"},
  };
  for (const Case& c : cases) {
    // The buffer is ReportLength bytes, and the comparison below needs it to be exactly 30: the 29
    // visible characters of a line plus one zero byte.
    char line[ReportLength];
    FormatReport(c.code, c.place, line);
    // The whole buffer is compared, trailing zero included, so a missing terminator or a wrong
    // ReportLength fails every case.
    EXPECT_EQ(std::string(line, ReportLength), std::string(c.line, 29) + '\0') << c.code;
  }
}

}  // namespace
