// Start-up on Windows: a vectored exception handler turns processor exceptions into the report,
// then the floating-point environment is set.
#include <windows.h>

#include "common/extended.h"
#include "common/failure_codes.h"
#include "common/run_error.h"
#include "common/startup.h"

namespace runtime {

namespace {

// Stack the system keeps back for the handler, so that even a stack overflow gets its report.
constexpr ULONG HandlerStackGuarantee = 64 * 1024;

// The failure code of a processor exception, 0 for the exceptions that are none of the program's
// faults (a C++ throw, a debugger's note) and go on to whoever handles them. The codes are those
// the POSIX half gives the signal of the same fault: SIGFPE by its cause (division by zero,
// overflow, any other arithmetic exception an invalid operation), SIGSEGV, SIGBUS and SIGILL 216.
int FailureCodeOf(DWORD exceptionCode) {
  switch (exceptionCode) {
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return DivisionByZero;
    case EXCEPTION_FLT_OVERFLOW: return FloatingPointOverflow;
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_INT_OVERFLOW: return InvalidOperation;
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION: return AccessViolation;
    default: return 0;
  }
}

// Sees every exception first, before any frame of the program or of the C++ runtime could take it
// for its own: a fault anywhere ends the run with the report.
LONG CALLBACK OnException(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  const int code = FailureCodeOf(record->ExceptionCode);
  if (code == 0) return EXCEPTION_CONTINUE_SEARCH;
  RunError(code, record->ExceptionAddress);
}

void InstallFaultHandler() {
  ULONG guarantee = HandlerStackGuarantee;
  ::SetThreadStackGuarantee(&guarantee);
  // A console program never stops for a dialog box: a fault the handler misses still ends the
  // process, and a drive without a medium is a refused file operation.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  ::AddVectoredExceptionHandler(1, OnException);
}

}  // namespace

void StartUp() {
  InstallFaultHandler();
  SetFloatingPointEnvironment();
}

}  // namespace runtime
