#include <windows.h>

#include "common/platform_file.h"
#include "common/platform_process.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // provided by the linker: where the program image begins

namespace runtime {

// The report's writes go through the data files' loop (short writes completed), and any refusal is
// ignored: the exit code still tells. A process started without a standard output has none to
// write.
void WriteToStandardOutput(const char* bytes, std::size_t count) {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  static_cast<void>(WriteAll(FileHandle{reinterpret_cast<std::intptr_t>(output)},
                             reinterpret_cast<const unsigned char*>(bytes), count));
}

std::uintptr_t ImageBase() { return reinterpret_cast<std::uintptr_t>(&__ImageBase); }

// Ends the process as POSIX's _exit does. ExitProcess would first run the detach code of every
// loaded library, in a process that may have just faulted: a library whose state the fault broke
// could hang there, fault again or overwrite the exit code after the report is out. Terminating
// runs nothing of the program's; the report and the data files are already written and closed.
void ExitProcessWithCode(int exitCode) {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(exitCode));
  ::ExitProcess(static_cast<UINT>(exitCode));  // never reached: a process terminating itself stops
}

}  // namespace runtime
