// Start-up, common to both programs: what holds from the first data file a program opens to its
// exit, whichever half (startup_posix.cpp, startup_win32.cpp) the build takes.
//
// - Standard output is never a data file: POSIX start-up opens /dev/null onto each of the
//   descriptors 0, 1 and 2 that the process was started without, before any data file can take
//   the lowest free number. (Win32 hands out no handle by lowest free number.)
// - A refused write is an error number, never a signal: a broken pipe and the file size limit give
//   their error numbers to the write (POSIX ignores SIGPIPE and SIGXFSZ; Win32 raises neither).
// - A processor fault or an unmasked floating-point exception ends the run with the report of its
//   code (AccessViolation, DivisionByZero, FloatingPointOverflow, InvalidOperation), even when the
//   stack has overflowed: the handler has stack of its own (on POSIX systems, where the system
//   grants one; without it only a stack overflow ends the process with its signal instead). A
//   second fault inside the report starts no second report. The report is made on the thread that
//   called StartUp: a fault on another thread (the batched reads' reader) is handed to it with its
//   code and place, and the faulting thread ends.
// - After a fault the process ends at once, as after any failure: nothing of the program or of
//   its libraries runs after the report (POSIX _exit, Win32 TerminateProcess).
// - The floating-point environment is the one the arithmetic is written for
//   (arithmetic/extended.h).
//
// The recorded failure and both data channels need nothing: a process starts with no code recorded
// and no data file open.
#pragma once

namespace runtime {

void StartUp();

}  // namespace runtime
