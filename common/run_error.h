// The run-time error report and the end of the process.
//
// A failed run ends in this order: text still held for the output file is written to it, the report
// line goes to standard output, the data files are closed, and the process exits with the failure
// code modulo 256. The report line is the 29 characters
//     Runtime error 106 at 0000ABCD
// (the code right-aligned in the four characters after "Runtime error", the place as eight
// upper-case hexadecimal digits) and a zero byte, written as one write of 30 bytes, followed by a
// second write of bytes 13 and 10. Failures of both writes are ignored: the exit code still tells.
#pragma once

#include <cstdint>

namespace runtime {

constexpr int ReportLength = 30;  // 29 characters and the zero byte

void FormatReport(int code, std::uint32_t place, char (&line)[ReportLength]);

// Reports the failure at address, the place given relative to where the program was loaded so that
// the same failure reports the same place from run to run. Safe to call from the fault handler: it
// uses only system calls that a signal handler may make.
[[noreturn]] void RunError(int code, const void* address);

// The last step of a failed run. Not part of the runtime: each executable links one ending. The
// programs' (end_process.cpp) exits with exitCode modulo 256.
[[noreturn]] void EndProcess(int exitCode);

}  // namespace runtime
