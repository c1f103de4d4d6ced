/*
 * Ends the run with the report, at the caller, when a failure was recorded since the previous
 * check.
 */
#include "common/check.h"

#include "common/failure.h"
#include "common/run_error.h"

namespace runtime {

void Check() {
  if (const int code = TakeRecordedFailure(); code != 0)
    RunError(code, __builtin_return_address(0));
}

}  // namespace runtime
