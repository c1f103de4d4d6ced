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

void ExitProcessWithCode(int exitCode) { ::ExitProcess(static_cast<UINT>(exitCode)); }

}  // namespace runtime
