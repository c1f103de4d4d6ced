// The fuzz targets' ending of a failed run, linked into each of them in place of end_process.cpp:
// the report is out and the data files are closed, and instead of exiting, the run jumps back to
// the RunInProcess that started it (see in_process_run.h for what makes the jump sound).
#include <csetjmp>

#include "common/run_error.h"
#include "fuzz/in_process_run.h"

namespace fuzz_support::detail {

namespace {
sigjmp_buf runEnd;
int endedCode = 0;
}  // namespace

sigjmp_buf& RunEnd() { return runEnd; }
int EndedCode() { return endedCode; }

}  // namespace fuzz_support::detail

namespace runtime {

void EndProcess(int exitCode) {
  fuzz_support::detail::endedCode = exitCode;
  siglongjmp(fuzz_support::detail::runEnd, 1);
}

}  // namespace runtime
