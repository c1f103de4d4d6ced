// A test that reads a data file through an input channel: the file is written in a directory of the
// test's own and opened on the channel. A test takes each failure it expects with
// runtime::TakeRecordedFailure; a failure still recorded when it ends fails it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/text_input.h"
#include "tests/support/program_run.h"

namespace testing_support {

class InputChannelTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Writes bytes to the data file and opens it on the channel, which must open without failure.
  void OpenWith(const std::string& bytes);
  // Reads the channel byte by byte to the end of its data.
  std::string Remaining();

  TempDir dir;
  runtime::TextInput input;
};

}  // namespace testing_support
