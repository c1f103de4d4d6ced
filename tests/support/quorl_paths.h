// The ways the tests run quorl on a grid, by the launcher in front of it: as it starts (with the
// reader thread where two processors are free), pinned to one processor (no thread), or under any
// other launcher; and the outcome to compare: the exit, the report and quorl.out. Linux only.
#pragma once

#include <sched.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace testing_support {

// Whether this test may run on two processors: quorl reads ahead on a thread only then.
inline bool TwoProcessors() {
  cpu_set_t processors;
  CPU_ZERO(&processors);
  return sched_getaffinity(0, sizeof processors, &processors) == 0 && CPU_COUNT(&processors) > 1;
}

// The words that run a command pinned to the first processor this test may run on.
inline std::vector<std::string> OnOneProcessor() {
  cpu_set_t processors;
  CPU_ZERO(&processors);
  std::size_t first = 0;
  if (sched_getaffinity(0, sizeof processors, &processors) == 0) {
    while (first + 1 < CPU_SETSIZE && !CPU_ISSET(first, &processors)) ++first;
  }
  return {"/usr/bin/taskset", "--cpu-list", std::to_string(first)};
}

// What quorl.out holds before a run: a run that ends before it writes leaves it so.
inline const std::string EarlierQuorlOutput = "an earlier answer\r\n";

struct QuorlOutcome {
  ProgramResult result;
  std::string output;  // quorl.out once the run has ended
};

// Runs quorl (its path) on input in a directory of its own, through the launcher's words.
inline QuorlOutcome RunQuorlThrough(const std::vector<std::string>& launcher,
                                    const std::string& quorl, const std::string& input,
                                    int timeoutSeconds) {
  TempDir dir;
  WriteFile(dir / "quorl.in", input);
  WriteFile(dir / "quorl.out", EarlierQuorlOutput);
  std::vector<std::string> command = launcher;
  command.push_back(quorl);
  QuorlOutcome outcome;
  outcome.result = RunCommand(command, dir.path(), {.timeoutSeconds = timeoutSeconds});
  outcome.output = ReadFile(dir / "quorl.out");
  return outcome;
}

}  // namespace testing_support
