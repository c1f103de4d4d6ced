#include <unistd.h>

#include <cerrno>

#include "common/platform_process.h"

extern "C" char __executable_start;  // provided by the linker: where the program image begins

namespace runtime {

void WriteToStandardOutput(const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t put = ::write(STDOUT_FILENO, bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
}

std::uintptr_t ImageBase() { return reinterpret_cast<std::uintptr_t>(&__executable_start); }

void ExitProcessWithCode(int exitCode) { ::_exit(exitCode); }

}  // namespace runtime
