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
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

constexpr int ToolFailure = 125;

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

[[noreturn]] void EndLike(int status, long cut) {
  std::fprintf(stderr, "short-calls %ld\n", cut);
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  const int signal = WTERMSIG(status);
  std::signal(signal, SIG_DFL);
  kill(getpid(), signal);
  _exit(128 + signal);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: short_io_run PROGRAM [ARGUMENT...]\n");
    return ToolFailure;
  }
  const pid_t child = fork();
  if (child < 0) return ToolFailure;
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);  // waits for the tracer's options before the program starts
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return ToolFailure;
  const long options =
      PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  if (ptrace(PTRACE_SETOPTIONS, child, nullptr, options) != 0) {
    std::perror("short_io_run: ptrace");
    kill(child, SIGKILL);
    return ToolFailure;
  }
  ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);

  Shortener shortener;
  int childStatus = -1;
  for (;;) {
    const pid_t pid = waitpid(-1, &status, __WALL);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;  // no tracee left
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (pid == child) childStatus = status;
      continue;
    }
    if (!WIFSTOPPED(status)) continue;
    const int signal = WSTOPSIG(status);
    int deliver = 0;
    if (signal == (SIGTRAP | 0x80)) {
      shortener.OnSyscallStop(pid);
    } else if (signal == SIGTRAP && (status >> 16) != 0) {
      // a new thread or the exec: nothing to pass on
    } else if (signal != SIGSTOP) {
      deliver = signal;  // the program's own signals (a trapped floating-point fault) go through
    }
    ptrace(PTRACE_SYSCALL, pid, nullptr, deliver);
  }
  if (childStatus == -1) return ToolFailure;
  EndLike(childStatus, shortener.cut());
}
