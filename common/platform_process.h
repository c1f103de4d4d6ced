// The platform's part in ending a failed run: the way to the process's standard output, where the
// program was loaded, and the exit. Two halves carry it out, chosen by the build:
// platform_process_posix.cpp and platform_process_win32.cpp. All three are safe to call from the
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

}  // namespace runtime
