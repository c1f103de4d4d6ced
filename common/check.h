// The check placed after each statement of a program's flow: the one point where a recorded
// failure (failure.h) ends the run, with the report (run_error.h).
#pragma once

namespace runtime {

// Ends the run with the report, naming the place it was called from, when a failure is recorded.
[[gnu::noinline]] void Check();

}  // namespace runtime
