// hold_threads [OPTION...] PROGRAM [ARGUMENT...]
//
// Runs PROGRAM under ptrace and holds one of its two threads still, so that a test sees what the
// other does alone, whatever the scheduler would have done: the program's first thread ("main")
// and the one it makes ("other", quorl's reader).
//
//   --hold other     the thread the program makes never runs past its first system call: the
//                    program goes on alone
//   --hold main      the program's thread is held from the moment it has made the other thread
//                    until that thread sleeps (its first futex or clock_nanosleep call that is
//                    not refused) or ends; then both go on
//   --refuse futex   every futex call of the other thread fails with EPERM, unmade
//   --signal WHO:SIG at that moment (with --hold main), the signal SIG (a number) is sent to the
//                    thread WHO (main or other) before both go on; sent to the other thread, the
//                    program's thread goes on only once the other has taken it (its next call):
//                    under ptrace a fatal signal waits for the thread it was sent to. Without
//                    --hold main, it is sent when the program's thread first calls io_uring_enter
//                    (its first batch, the other thread, if any, made by then), WHO being main,
//                    other or process (the whole process, as kill sends it)
//   --calls FILE     one line a system call the program makes (after its last exec): "main NR" or
//                    "other NR", NR being the call's number
//   --status FILE    at that moment, the lines SigBlk and Cpus_allowed_list of each thread's
//                    status in /proc: "main SigBlk: ...", "other Cpus_allowed_list: ..."
//
// Exits with the program's exit code, or ends with the signal that ended it; 125 where it could not
// run it. x86-64 Linux.
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "tests/support/syscall_tracer.h"

namespace {

using tracer::Stop;

struct Options {
  std::string hold;      // "main", "other" or empty
  std::string signalTo;  // "main", "other" or "process"
  int signal = 0;
  bool refuseFutex = false;
  std::FILE* calls = nullptr;
  std::string status;
};

class Holder {
 public:
  explicit Holder(Options options) : options_(std::move(options)) {}
  ~Holder() {
    if (options_.calls == nullptr) return;
    std::fputs(callLines_.c_str(), options_.calls);
    std::fclose(options_.calls);
  }

  Stop OnSyscallStop(pid_t pid) {
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) return Stop::GoOn;
    if (main_ < 0) main_ = pid;
    if (info.op == PTRACE_SYSCALL_INFO_EXIT && refused_.erase(pid) != 0) AnswerRefused(pid);
    if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
      // Calls before the program's own start are the launchers' in front of it.
      if (calls_[pid] == SYS_execve && info.exit.rval == 0) {
        started_ = true;
        callLines_.clear();
      }
      return Stop::GoOn;
    }
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) return Stop::GoOn;
    const long number = static_cast<long>(info.entry.nr);
    calls_[pid] = number;
    if (started_) callLines_ += (pid == main_ ? "main " : "other ") + std::to_string(number) + "\n";
    if (pid == main_ && started_ && number == SYS_io_uring_enter) return OnFirstBatch();
    if (pid == main_ || !started_) return Stop::GoOn;
    if (options_.refuseFutex && number == SYS_futex) {
      Refuse(pid);
      return Stop::GoOn;
    }
    if (options_.hold == "other") return Stop::Hold;
    if (mainWaitsForTheSignal_) {
      mainWaitsForTheSignal_ = false;
      tracer::Resume(main_);
    }
    if (heldMain_ && (number == SYS_futex || number == SYS_clock_nanosleep || number == SYS_exit ||
                      number == SYS_exit_group)) {
      LetTheProgramGoOn(pid);
    }
    return Stop::GoOn;
  }

  Stop OnNewThread(pid_t pid, pid_t made) {
    if (pid != main_ || other_ > 0) return Stop::GoOn;
    other_ = made;
    if (options_.hold != "main") return Stop::GoOn;
    heldMain_ = true;
    return Stop::Hold;
  }

 private:
  // At the call's entry: no such call, so that the kernel makes none.
  void Refuse(pid_t pid) {
    user_regs_struct registers;
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &registers) != 0) return;
    registers.orig_rax = ~0ULL;
    if (ptrace(PTRACE_SETREGS, pid, nullptr, &registers) == 0) refused_.insert(pid);
  }
  // At its exit: the refusal's answer.
  static void AnswerRefused(pid_t pid) {
    user_regs_struct registers;
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &registers) != 0) return;
    registers.rax = static_cast<unsigned long long>(-EPERM);
    ptrace(PTRACE_SETREGS, pid, nullptr, &registers);
  }

  // The program's thread, at its first batch, without --hold main: the moment for the signal.
  Stop OnFirstBatch() {
    if (options_.signal == 0 || options_.hold == "main" || signalSent_) return Stop::GoOn;
    signalSent_ = true;
    if (options_.signalTo == "process") {
      kill(main_, options_.signal);
    } else if (options_.signalTo == "main") {
      syscall(SYS_tgkill, main_, main_, options_.signal);
    } else if (other_ > 0) {
      syscall(SYS_tgkill, main_, other_, options_.signal);
      mainWaitsForTheSignal_ = true;
      return Stop::Hold;
    }
    return Stop::GoOn;
  }

  // The other thread sleeps or ends, the program's thread held: the moment a test asked for.
  void LetTheProgramGoOn(pid_t other) {
    heldMain_ = false;
    WriteStatus(other);
    if (options_.signal != 0 && options_.signalTo == "other") {
      syscall(SYS_tgkill, main_, other, options_.signal);
      mainWaitsForTheSignal_ = true;
      return;
    }
    if (options_.signal != 0) syscall(SYS_tgkill, main_, main_, options_.signal);
    tracer::Resume(main_);
  }

  void WriteStatus(pid_t other) const {
    if (options_.status.empty()) return;
    std::ofstream out(options_.status);
    for (const auto& [name, thread] : {std::pair{"main", main_}, std::pair{"other", other}}) {
      std::ifstream status("/proc/" + std::to_string(main_) + "/task/" + std::to_string(thread) +
                           "/status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("Cpus_allowed_list:", 0) == 0) {
          out << name << " " << line << "\n";
        }
      }
    }
  }

  Options options_;
  pid_t main_ = -1;
  pid_t other_ = -1;
  bool started_ = false;
  bool heldMain_ = false;
  bool mainWaitsForTheSignal_ = false;  // held until the other thread has taken its signal
  bool signalSent_ = false;
  std::map<pid_t, long> calls_;  // each thread's call under way
  std::set<pid_t> refused_;      // threads inside a call made to fail

  std::string callLines_;  // since the last exec
};

bool ParseOptions(int& argc, char**& argv, Options& options) {
  for (; argc > 2 && std::strncmp(argv[1], "--", 2) == 0; argc -= 2, argv += 2) {
    const std::string option = argv[1];
    const std::string value = argv[2];
    if (option == "--hold" && (value == "main" || value == "other")) {
      options.hold = value;
    } else if (option == "--signal" && value.find(':') != std::string::npos) {
      options.signalTo = value.substr(0, value.find(':'));
      options.signal = std::atoi(value.c_str() + value.find(':') + 1);
      if (options.signalTo != "main" && options.signalTo != "other" &&
          options.signalTo != "process") {
        return false;
      }
    } else if (option == "--refuse" && value == "futex") {
      options.refuseFutex = true;
    } else if (option == "--calls") {
      options.calls = std::fopen(value.c_str(), "w");
      if (options.calls == nullptr) return false;
    } else if (option == "--status") {
      options.status = value;
    } else {
      return false;
    }
  }
  return argc >= 2 && (options.hold != "main" || options.signalTo != "process");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: hold_threads [OPTION...] PROGRAM [ARGUMENT...]\n");
    return tracer::ToolFailure;
  }
  // A shell without job control starts background commands with SIGINT and SIGQUIT ignored, and
  // an ignored signal stays ignored across exec: the program gets the default actions, as from an
  // interactive shell, whatever ran the test.
  for (const int signal : {SIGINT, SIGQUIT}) std::signal(signal, SIG_DFL);
  int status = -1;
  {
    Holder holder(std::move(options));
    status = tracer::TraceProgram(
        "hold_threads", argv + 1, [&holder](pid_t pid) { return holder.OnSyscallStop(pid); },
        [&holder](pid_t pid, pid_t made) { return holder.OnNewThread(pid, made); });
  }
  if (status == -1) return tracer::ToolFailure;
  tracer::EndLike(status);
}
