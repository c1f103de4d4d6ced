// An end-to-end test of a built program: each test has a fresh directory, and the checks every such
// test makes are one call each.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "tests/support/program_run.h"

namespace testing_support {

class ProgramTest : public ::testing::Test {
 protected:
  // path: the built program; name: the stem of its data files (name.in, name.out).
  ProgramTest(std::string path, const std::string& name);

  ProgramResult Run() { return RunProgram(path_, dir.path()); }
  const std::string& In() const { return in_; }
  const std::string& Out() const { return out_; }

  struct Answer {
    std::string input;
    std::string line;
  };
  struct Failure {
    std::string input;
    int code;
  };

  // A run on input writes line and CR LF over an earlier output file, prints nothing and exits
  // with 0.
  void ExpectAnswer(const std::string& input, const std::string& line);
  void ExpectAnswers(std::span<const Answer> answers);
  // A run on input ends with code and exactly its report, and leaves an earlier output file byte
  // for byte as it was: the failure comes before the output is created.
  void ExpectFailureBeforeOutput(const std::string& input, int code);
  void ExpectFailuresBeforeOutput(std::span<const Failure> failures);

  TempDir dir;

 private:
  std::string path_;
  std::string in_;
  std::string out_;
};

}  // namespace testing_support
