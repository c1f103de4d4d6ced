// The one way out of the arithmetic: where the x87 unit would trap, the software extended type
// (soft_extended.h) calls this hook with the failure code (InvalidOperation, DivisionByZero or
// FloatingPointOverflow) and the place of the failing operation in the code. It never returns.
//
// The arithmetic declares it and does not define it, so that extended.* and soft_extended.* depend
// on nothing else of the runtime and link alone: whatever links an executable supplies it, beside
// its EndProcess (run_error.h). The programs, their tests and the benchmarks take
// extended_trap_report.cpp, which makes the run-time error report at that place, and so do the fuzz
// targets and the tests with an EndProcess of their own; a test of the arithmetic alone brings its
// own.
#pragma once

namespace runtime {

[[noreturn]] void ExtendedTrap(int code, const void* place);

}  // namespace runtime
