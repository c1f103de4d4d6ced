// The platform's part in ending a failed run: the way to the process's standard output, where the
// program was loaded, and the exit. Two halves carry it out, chosen by the build:
// platform_process_posix.cpp and platform_process_win32.cpp. All of them are safe to call from the
// fault handler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace runtime {

// Writes count bytes to standard output, however many calls it takes. A refusal is ignored: the
// exit code still tells what happened.
void WriteToStandardOutput(const char* bytes, std::size_t count);

// Where the program image begins in memory: a failing place is reported relative to it, so the same
// failure reports the same place from run to run.
std::uintptr_t ImageBase();

// Ends the process at once with exitCode (0 to 255): nothing the program left is run on the way.
[[noreturn]] void ExitProcessWithCode(int exitCode);

// The calling thread's number, which no other thread of the process has while it runs; never 0.
std::uint32_t CurrentThread();

// Ends the calling thread alone, for one that leaves the end of the process to another thread: the
// process goes on with the others. Not for a process's only thread.
[[noreturn]] void EndThisThread();

}  // namespace runtime
