// The POSIX half of the platform layer: a character device's lines. (Each C library error number
// is turned into its reported number by a failed call of a whole program: fault_sweep_test.cpp.)
#include <gtest/gtest.h>

#include "common/failure.h"
#include "common/text_output.h"

namespace {

using namespace runtime;

TEST(OutputChannel, CharacterDeviceGetsEachLineAtItsEnd) {
  TextOutput output;
  output.Create("/dev/full");
  ASSERT_TRUE(output.IsOpen());
  output.Write("1", 1);
  EXPECT_EQ(TakeRecordedFailure(), 0);  // still held in the buffer
  output.WriteLineEnd();
  EXPECT_EQ(TakeRecordedFailure(), DiskFull);
  output.CloseQuietly();
}

}  // namespace
