/*
 * Keeps a single failure code: a later nonzero record replaces an earlier one, and taking it
 * resets it to 0.
 */
#include "common/failure.h"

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

}  // namespace runtime
