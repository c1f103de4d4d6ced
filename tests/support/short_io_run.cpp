// short_io_run PROGRAM [ARGUMENT...]
//
// Runs PROGRAM under ptrace with every read and write it makes after start-up cut to one byte: at
// each such call's entry the byte count is set to 1, and the kernel then really moves that one
// byte. A program that takes short reads and completes short writes gives the same answer and the
// same report as without it. Start-up ends, for this purpose, at the first open of a relative name
// (a data file): the loader before it reads whole headers and does not expect short reads.
//
// Works the same for a dynamically and a statically linked program, and follows every thread.
// Exits with the program's exit code, or ends with the signal that ended it; on standard error it
// writes "short-calls N", the number of calls it cut, so a test can see that it did its work.
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tests/support/syscall_tracer.h"

namespace {

using tracer::ToolFailure;

bool IsRelativePath(pid_t pid, unsigned long long address) {
  errno = 0;
  const long word = ptrace(PTRACE_PEEKDATA, pid, address, nullptr);
  if (errno != 0) return false;
  const char first = static_cast<char>(word & 0xFF);
  return first != '/' && first != '\0';
}

class Shortener {
 public:
  // Called at every system-call stop of every thread.
  void OnSyscallStop(pid_t pid) {
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) return;
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) return;
    const auto number = static_cast<long>(info.entry.nr);
    if (!armed_ && number == SYS_openat) armed_ = IsRelativePath(pid, info.entry.args[1]);
    if (!armed_ && number == SYS_open) armed_ = IsRelativePath(pid, info.entry.args[0]);
    if (armed_ && (number == SYS_read || number == SYS_write) && info.entry.args[2] > 1) {
      user_regs_struct registers;
      if (ptrace(PTRACE_GETREGS, pid, nullptr, &registers) != 0) return;
      registers.rdx = 1;  // the count, the third argument
      if (ptrace(PTRACE_SETREGS, pid, nullptr, &registers) == 0) ++cut_;
    }
  }
  long cut() const { return cut_; }

 private:
  bool armed_ = false;
  long cut_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: short_io_run PROGRAM [ARGUMENT...]\n");
    return ToolFailure;
  }
  Shortener shortener;
  const int status = tracer::TraceProgram(
      "short_io_run", argv + 1, [&shortener](pid_t pid) { shortener.OnSyscallStop(pid); });
  if (status == -1) return tracer::ToolFailure;
  std::fprintf(stderr, "short-calls %ld\n", shortener.cut());
  tracer::EndLike(status);
}
