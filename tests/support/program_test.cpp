/*
 * Each check writes the input file and a known earlier output file, runs the program in the test's
 * directory, then compares exit code, standard output and the output file. SCOPED_TRACE labels
 * every mismatch with the input. The plural forms repeat the single check for each entry and keep
 * going after a mismatch.
 */
#include "tests/support/program_test.h"

#include <utility>

namespace testing_support {

namespace {

const std::string EarlierOutput = "an earlier answer\r\n";

// Inputs can be megabytes long: a failure names the input by its start.
std::string Shown(const std::string& input) {
  constexpr std::size_t Shortened = 40;
  // An input of 41 bytes or more shows its first 40 followed by "...".
  return input.size() <= Shortened ? input : input.substr(0, Shortened) + "...";
}

}  // namespace

ProgramTest::ProgramTest(std::string path, const std::string& name)
    : path_(std::move(path)), in_(dir / (name + ".in")), out_(dir / (name + ".out")) {}

void ProgramTest::ExpectAnswer(const std::string& input, const std::string& line) {
  SCOPED_TRACE("input: " + Shown(input));
  WriteFile(In(), input);
  WriteFile(Out(), EarlierOutput);
  const ProgramResult result = Run();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(ReadFile(Out()), line + "\r\n");
}

void ProgramTest::ExpectAnswers(std::span<const Answer> answers) {
  for (const Answer& answer : answers) ExpectAnswer(answer.input, answer.line);
}

void ProgramTest::ExpectFailureBeforeOutput(const std::string& input, int code) {
  SCOPED_TRACE("input: " + Shown(input));
  WriteFile(In(), input);
  WriteFile(Out(), EarlierOutput);
  const ProgramResult result = Run();
  // Only the low eight bits of an exit status reach the parent, so code 300 is expected as 44.
  EXPECT_EQ(result.exitCode, code % 256);
  EXPECT_TRUE(IsReport(result.standardOutput, code)) << result.standardOutput;
  EXPECT_EQ(ReadFile(Out()), EarlierOutput);
}

void ProgramTest::ExpectFailuresBeforeOutput(std::span<const Failure> failures) {
  for (const Failure& failure : failures) ExpectFailureBeforeOutput(failure.input, failure.code);
}

}  // namespace testing_support
