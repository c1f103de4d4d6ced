// The recorded failure code: the state every channel writes and the check reads.
//
// Input and output operations never stop the program themselves: a refused operation records its
// code and the program goes on, so that every read of one statement still takes place. The check
// placed after each statement (check.h) takes the code recorded since the last check, the one
// recorded last, and ends the run with its report.
#pragma once

#include "common/failure_codes.h"

namespace runtime {

void RecordFailure(int code);  // 0 records nothing

// The code recorded since the last check (0 when none), which it takes: the check after it starts
// afresh.
int TakeRecordedFailure();

}  // namespace runtime
