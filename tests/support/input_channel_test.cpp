/*
 * OpenWith writes and then opens the data file, Remaining drains it through Peek and Advance, and
 * TearDown closes the channel before checking for failures.
 */
#include "tests/support/input_channel_test.h"

#include "common/failure.h"

namespace testing_support {

void InputChannelTest::TearDown() {
  input.CloseQuietly();
  EXPECT_EQ(runtime::TakeRecordedFailure(), 0) << "a failure the test did not expect";
}

void InputChannelTest::OpenWith(const std::string& bytes) {
  WriteFile(dir / "data", bytes);
  input.Open((dir / "data").c_str());
  ASSERT_EQ(runtime::TakeRecordedFailure(), 0);
}

std::string InputChannelTest::Remaining() {
  std::string rest;
  // Each byte Peek gives is appended before Advance; EndOfData stops the loop without being
  // appended.
  for (int byte; (byte = input.Peek()) != runtime::TextInput::EndOfData; input.Advance()) {
    rest += static_cast<char>(byte);
  }
  return rest;
}

}  // namespace testing_support
