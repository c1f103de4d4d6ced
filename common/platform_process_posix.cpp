#include <unistd.h>

#include "common/platform_file.h"
#include "common/platform_process.h"

extern "C" char __executable_start;  // provided by the linker: where the program image begins

namespace runtime {

// The report's own writes go through the same loop as the data files' (interrupted calls made
// again, a descriptor that is not ready waited for, short writes completed), and any refusal is
// ignored: the exit code still tells, and nothing about a failed report may end the run
// differently.
void WriteToStandardOutput(const char* bytes, std::size_t count) {
  static_cast<void>(
      WriteAll(FileHandle{STDOUT_FILENO}, reinterpret_cast<const unsigned char*>(bytes), count));
}

std::uintptr_t ImageBase() { return reinterpret_cast<std::uintptr_t>(&__executable_start); }

void ExitProcessWithCode(int exitCode) { ::_exit(exitCode); }

}  // namespace runtime
