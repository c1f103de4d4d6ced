#include "common/platform_process.h"
#include "common/run_error.h"

namespace runtime {

// Nothing is left to run once the report is out: the data files are closed, and no buffer of the C
// library holds anything the programs wrote.
void EndProcess(int exitCode) { ExitProcessWithCode(exitCode & 0xFF); }

}  // namespace runtime
