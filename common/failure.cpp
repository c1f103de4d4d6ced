#include "common/failure.h"

#include "common/run_error.h"

namespace runtime {

namespace {
int recordedCode = 0;
}

void RecordFailure(int code) {
  if (code != 0) recordedCode = code;
}

int TakeRecordedFailure() {
  const int code = recordedCode;
  recordedCode = 0;
  return code;
}

void Check() {
  if (const int code = TakeRecordedFailure(); code != 0)
    RunError(code, __builtin_return_address(0));
}

}  // namespace runtime
