#include "common/extended_trap.h"
#include "common/run_error.h"

namespace runtime {

// The programs' answer to the software extended type's failures: the run ends as at a trap of the
// x87 unit, with the report at the failing operation.
void ExtendedTrap(int code, const void* place) { RunError(code, place); }

}  // namespace runtime
