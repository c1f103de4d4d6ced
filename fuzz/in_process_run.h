// Runs a program's flow in this process, many times over, as its main would run it once, in a
// scratch directory of the program's own: a run that ends with the report comes back here with its
// failure code instead of ending the process.
//
// Every fuzz target links the EndProcess of fuzz/run_end.cpp in place of the programs' one: it
// jumps back to the RunInProcess that started the run. The jump leaves every frame between the two
// without running anything: it is sound only because no frame of a flow, from RunInProcess down to
// the check or the fault that ends the run, holds an object with a destructor (the flows keep their
// state in the runtime's channels and in static tables). A flow that gains such an object must be
// fuzzed another way.
//
// Only floating-point traps are turned into the report (DivisionByZero, FloatingPointOverflow and
// InvalidOperation), as the programs' fault handler does; any other fault is left to the
// sanitizers, which report it as a crash.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <string>

namespace fuzz_support {

// The data files of a program's in-process runs, in a directory of their own made once per process
// on tmpfs (in FUZZ_SCRATCH when set: scripts/fuzz.sh sets it and removes it afterwards), so the
// file traffic of every run stays in memory. The paths are absolute: the fuzz target writes the
// input and reads the output from its own directory, the flow opens them by their plain names.
struct ScratchFiles {
  std::string directory;
  std::string input;
  std::string output;
};
const ScratchFiles& ScratchFilesFor(const char* program);

namespace detail {
void StartRun(const ScratchFiles& files);
void EndRun();
sigjmp_buf& RunEnd();  // defined with the fuzz build's EndProcess, in fuzz/run_end.cpp
int EndedCode();
}  // namespace detail

// Returns 0 when flow returns, or the failure code of the report that ended the run.
template <typename Flow>
int RunInProcess(const ScratchFiles& files, Flow&& flow) {
  detail::StartRun(files);
  int code = 0;
  if (sigsetjmp(detail::RunEnd(), 1) == 0) {
    flow();
  } else {
    code = detail::EndedCode();
  }
  detail::EndRun();
  return code;
}

void WriteBytes(const std::string& path, const void* bytes, std::size_t size);
std::string ReadBytes(const std::string& path);

// Reports what a run did wrong, with its code and the output file's bytes, and stops the fuzzer.
[[noreturn]] void RunFinding(const char* what, int code, const std::string& output);

// Once, from the fuzz target's initialisation: the reports of millions of failed runs would only
// bury the fuzzer's own output on standard error, so standard output goes to /dev/null; and the
// directory the fuzzer started in is kept to come back to after each run.
void PrepareInProcessRuns();

}  // namespace fuzz_support
