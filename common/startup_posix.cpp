#include <fcntl.h>
#include <linux/audit.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <initializer_list>

#include "common/arithmetic/extended.h"
#include "common/failure_codes.h"
#include "common/reading/io_uring_queue.h"
#include "common/reading/read_ahead.h"
#include "common/reading/reader_thread.h"
#include "common/run_error.h"
#include "common/startup.h"

namespace runtime {

namespace {

// The handler runs on a stack of its own so that even a stack overflow gets its report.
alignas(16) char faultStack[64 * 1024];

// The x87 status and control words as the kernel saved them, when it did: the 64-bit frame holds
// the FXSAVE layout, the 32-bit frame the older FSAVE one, whose words are kept in longs.
bool SavedX87Words([[maybe_unused]] const ucontext_t* context,
                   [[maybe_unused]] unsigned short& statusWord,
                   [[maybe_unused]] unsigned short& controlWord) {
#if defined(__x86_64__) || defined(__i386__)
  if (context == nullptr || context->uc_mcontext.fpregs == nullptr) return false;
  const auto* fpu = context->uc_mcontext.fpregs;
#if defined(__x86_64__)
  statusWord = fpu->swd;
  controlWord = fpu->cwd;
#else
  statusWord = static_cast<unsigned short>(fpu->sw);
  controlWord = static_cast<unsigned short>(fpu->cw);
#endif
  return true;
#else
  return false;
#endif
}

// The saved x87 state says which unmasked exception fired; the signal code is the fallback (and
// on aarch64, where the software type's traps end the run themselves, the only source).
int FloatingPointCode(const siginfo_t* info, const ucontext_t* context) {
  unsigned short statusWord = 0;
  unsigned short controlWord = 0;
  if (SavedX87Words(context, statusWord, controlWord)) {
    if (const int code = TrappedExceptionCode(statusWord, controlWord); code != 0) return code;
  }
  switch (info->si_code) {
    case FPE_INTDIV:
    case FPE_FLTDIV: return DivisionByZero;
    case FPE_FLTOVF: return FloatingPointOverflow;
    default: return InvalidOperation;
  }
}

// The instruction that faulted, as the kernel saved it.
const void* FaultingInstruction(const ucontext_t& context) {
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(context.uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return reinterpret_cast<const void*>(context.uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<const void*>(context.uc_mcontext.pc);
#endif
}

// The thread the program runs on. The report writes out and closes the data files that thread
// holds and ends the process, so it is made there: a fault on another thread (the reader of the
// batched reads) is handed to the program's thread, with its code and place, and that thread ends
// itself; the program's thread is interrupted wherever it is, and reports it.
std::atomic<long> programThread{0};
std::atomic<int> handedCode{0};
std::atomic<const void*> handedPlace{nullptr};

long ThisThread() { return ::syscall(SYS_gettid); }

[[noreturn]] void HandToTheProgramsThread(int signal, int code, const void* place) {
  ReaderThreadEnds();
  handedPlace.store(place);
  handedCode.store(code);
  ::syscall(SYS_tgkill, ::getpid(), programThread.load(), signal);
  // The system call itself, so that nothing of the thread's runs on the way and a join of it ends.
  for (;;) ::syscall(SYS_exit, 0);
}

void OnFault(int signal, siginfo_t* info, void* rawContext) {
  const auto* context = static_cast<const ucontext_t*>(rawContext);
  const void* place = context != nullptr ? FaultingInstruction(*context) : info->si_addr;
  const int code = signal == SIGFPE ? FloatingPointCode(info, context) : AccessViolation;
  if (programThread.load() != 0 && ThisThread() != programThread.load()) {
    HandToTheProgramsThread(signal, code, place);
  }
  if (const int handed = handedCode.exchange(0); handed != 0) RunError(handed, handedPlace.load());
  RunError(code, place);
}

constexpr int FaultSignals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL};

// The handler never returns, and every fault signal stays blocked while it runs: a second fault of
// any kind inside the report cannot start a second report (which would flush and close the files
// again and write a second line), and ends the process with its signal instead.
//
// Where the system refuses the handler its own stack, the run goes on without one: every fault
// still gets its report but a stack overflow, which has no stack left to report on and ends the
// process with its signal. Refusing to run at all would fail every run for the sake of a fault
// these programs, whose stack use is small and fixed, do not make.
void InstallFaultHandler() {
  stack_t faultStackInfo = {};
  faultStackInfo.ss_sp = faultStack;
  faultStackInfo.ss_size = sizeof faultStack;
  const bool ownStack = sigaltstack(&faultStackInfo, nullptr) == 0;
  struct sigaction action = {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | (ownStack ? SA_ONSTACK : 0);
  sigemptyset(&action.sa_mask);
  for (const int signal : FaultSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : FaultSignals) sigaction(signal, &action, nullptr);
}

#if defined(__x86_64__) || defined(__aarch64__) || defined(__i386__)
#define RUNTIME_REFUSES_TRAPPED_CALLS 1

#if defined(__x86_64__)
constexpr unsigned ThisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned ThisArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned ThisArchitecture = AUDIT_ARCH_I386;
#endif

// The signal code of a call a seccomp filter trapped (SYS_SECCOMP of the kernel's siginfo.h, which
// the C library's headers lack).
constexpr int TrappedBySeccomp = 1;

// The calls a run can do without, as their owners declare them: the io_uring queue's (the batched
// reads go on block by block) and the reader thread's (the run reads on one thread; madvise, its
// ring's huge page, is the huge-page advice of quorl's tables too).
bool IsCallTheRunCanDoWithout(long number) {
  const auto declared = [number](const auto& calls) {
    for (const long call : calls) {
      if (call == number) return true;
    }
    return false;
  };
  return declared(QueueCalls) || declared(ReaderThreadCalls);
}

// What the trapped call returns once the handler returns: the register the kernel would have put
// its result in.
void SetCallResult(ucontext_t& context, long result) {
#if defined(__x86_64__)
  context.uc_mcontext.gregs[REG_RAX] = result;
#elif defined(__aarch64__)
  context.uc_mcontext.regs[0] = static_cast<unsigned long long>(result);
#else
  context.uc_mcontext.gregs[REG_EAX] = static_cast<greg_t>(result);
#endif
}

// A seccomp filter that traps a call instead of answering it with an error number raises SIGSYS
// on the thread that made the call, which was not made. For a call the run can do without, that
// is a refusal like any other: the call returns ENOSYS, on whichever thread made it. Any other
// SIGSYS ends the process with the signal, as it would without this handler: the
// default action is put back and the signal, blocked while the handler runs, is taken as the
// handler returns.
void OnTrappedCall(int signal, siginfo_t* info, void* rawContext) {
  auto* context = static_cast<ucontext_t*>(rawContext);
  if (info->si_code == TrappedBySeccomp && info->si_arch == ThisArchitecture &&
      IsCallTheRunCanDoWithout(info->si_syscall) && context != nullptr) {
    NoteTrappedCall();
    SetCallResult(*context, -ENOSYS);
    return;
  }
  struct sigaction defaultAction = {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signal, &defaultAction, nullptr);
  raise(signal);
}

void RefuseTrappedCallsTheRunCanDoWithout() {
  struct sigaction action = {};
  action.sa_sigaction = OnTrappedCall;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSYS, &action, nullptr);
}
#endif

// A descriptor among 0, 1 and 2 that the program was started without would go to the first data
// file it opens, and the report meant for standard output would then be written into that file.
// Each closed one is given /dev/null instead, taken in order so that open returns the lowest free
// number, which is the one being mended; where /dev/null cannot be opened, a descriptor of the root
// directory that refuses every read and write holds the place.
void OpenClosedStandardDescriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int placeholder = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (placeholder < 0) placeholder = ::open("/", O_PATH);
    if (placeholder >= 0 && placeholder != fd) {
      ::dup2(placeholder, fd);
      ::close(placeholder);
    }
  }
}

// A refused write is an error number, never a signal: each of these would end the process with no
// report. Ignored, the write fails with its error number instead and the run ends with its code
// like any refusal; the report's own writes fail quietly and the exit code still tells.
//   SIGPIPE: the reader of a pipe went away (EPIPE).
//   SIGXFSZ: the write goes past the file size limit (EFBIG).
void IgnoreSignalsOfRefusedWrites() {
  for (const int signal : {SIGPIPE, SIGXFSZ}) std::signal(signal, SIG_IGN);
}

}  // namespace

void StartUp() {
  programThread.store(ThisThread());
  OpenClosedStandardDescriptors();
  IgnoreSignalsOfRefusedWrites();
  InstallFaultHandler();
#ifdef RUNTIME_REFUSES_TRAPPED_CALLS
  RefuseTrappedCallsTheRunCanDoWithout();
#endif
  SetFloatingPointEnvironment();
}

}  // namespace runtime
