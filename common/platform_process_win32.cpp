#include <windows.h>

#include "common/platform_process.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // provided by the linker: where the program image begins

namespace runtime {

void WriteToStandardOutput(const char* bytes, std::size_t count) {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  while (count > 0) {
    DWORD put = 0;
    if (!::WriteFile(output, bytes, static_cast<DWORD>(count), &put, nullptr) || put == 0) return;
    bytes += put;
    count -= put;
  }
}

std::uintptr_t ImageBase() { return reinterpret_cast<std::uintptr_t>(&__ImageBase); }

void ExitProcessWithCode(int exitCode) { ::ExitProcess(static_cast<UINT>(exitCode)); }

}  // namespace runtime
