// The part the tracing launchers share: start a program under ptrace, stop it at every system call
// of every thread, and end as it ended. Each launcher supplies what it does at a stop, and may hold
// a thread still there: a stop whose handler answers Stop::Hold leaves the thread stopped until
// the launcher lets it go on with Resume.
#pragma once

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace tracer {

enum class Stop { GoOn, Hold };

// Lets a held thread go on to its next system call stop.
inline void Resume(pid_t thread) { ptrace(PTRACE_SYSCALL, thread, nullptr, nullptr); }

// What happens at a stop: the handler's answer, where it gives one.
template <typename Handler, typename... Arguments>
Stop Handle(Handler& handler, Arguments... arguments) {
  if constexpr (std::is_void_v<decltype(handler(arguments...))>) {
    handler(arguments...);
    return Stop::GoOn;
  } else {
    return handler(arguments...);
  }
}

// A launcher that does nothing when a thread is made.
inline void NoNewThreadStop(pid_t /*thread*/, pid_t /*made*/) {}

// The launchers' own failure, apart from any exit code of the program they run.
constexpr int ToolFailure = 125;

// Runs argv[0] with argv and calls onSyscallStop(pid) at each entry and exit of a system call of
// any of its threads and onNewThread(pid, made) where thread pid has just made thread made; its
// own signals (a trapped floating-point fault) go through. Returns the wait status the program
// ended with, or -1 where it could not be traced.
template <typename OnSyscallStop, typename OnNewThread = decltype(&NoNewThreadStop)>
int TraceProgram(const char* launcher, char** argv, OnSyscallStop&& onSyscallStop,
                 OnNewThread&& onNewThread = NoNewThreadStop) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);  // waits for the tracer's options before the program starts
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return -1;
  const long options =
      PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  if (ptrace(PTRACE_SETOPTIONS, child, nullptr, options) != 0) {
    std::fprintf(stderr, "%s: ptrace: %s\n", launcher, std::strerror(errno));
    kill(child, SIGKILL);
    return -1;
  }
  ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);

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
    Stop stop = Stop::GoOn;
    if (signal == (SIGTRAP | 0x80)) {
      stop = Handle(onSyscallStop, pid);
    } else if (signal == SIGTRAP && (status >> 16) == PTRACE_EVENT_CLONE) {
      unsigned long made = 0;
      ptrace(PTRACE_GETEVENTMSG, pid, nullptr, &made);
      stop = Handle(onNewThread, pid, static_cast<pid_t>(made));
    } else if (signal == SIGTRAP && (status >> 16) != 0) {
      // the exec: nothing to pass on
    } else if (signal != SIGSTOP) {
      deliver = signal;
    }
    if (stop == Stop::GoOn) ptrace(PTRACE_SYSCALL, pid, nullptr, deliver);
  }
  return childStatus;
}

// Ends the launcher as the program ended: with its exit code, or by the signal that ended it.
[[noreturn]] inline void EndLike(int status) {
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  const int signal = WTERMSIG(status);
  std::signal(signal, SIG_DFL);
  kill(getpid(), signal);
  _exit(128 + signal);
}

}  // namespace tracer
