// The POSIX start-up's fault handler, in a child process that faults: an access violation ends the
// run with 216 and the report, whose place is the faulting instruction's, taken from the context
// the kernel saved (x86-64: rip; i686: eip; aarch64: pc), relative to the load address; a second
// fault while the report is being written starts no second one; refused a stack of its own, the
// handler still reports every fault but a stack overflow; an x87 exception still pending when
// another fault comes is the one reported. Under the emulator in the aarch64 and i686 builds, the
// emulator delivers the faults as the kernel would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>

#include "common/arithmetic/extended.h"
#include "common/failure_codes.h"
#include "common/platform_process.h"
#include "common/startup.h"
#include "tests/support/program_run.h"

namespace {

// Large enough to hold the faulting store wherever the compiler puts it in this function.
constexpr std::uint32_t FunctionSizeBound = 256;

// A page the process may not touch: the store to it is a processor fault, and a valid pointer to
// the sanitizers, which would otherwise report a store through null themselves.
int* volatile forbidden = nullptr;

[[gnu::noinline]] void WriteToForbiddenPage() { *forbidden = 1; }

TEST(FaultHandler, AnAccessViolationEndsTheRunWith216AtTheFaultingInstruction) {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  forbidden = static_cast<int*>(page);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  std::fflush(stdout);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    runtime::StartUp();
    WriteToForbiddenPage();
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string report;
  char chunk[64];
  for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
    report.append(chunk, static_cast<std::size_t>(got));
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), runtime::AccessViolation);
  ASSERT_TRUE(testing_support::IsReport(report, runtime::AccessViolation)) << report;
  const auto place = static_cast<std::uint32_t>(std::stoul(report.substr(21, 8), nullptr, 16));
  // Places are reported relative to the image base.
  const auto function = static_cast<std::uint32_t>(
      reinterpret_cast<std::uintptr_t>(&WriteToForbiddenPage) - runtime::ImageBase());
  EXPECT_GE(place, function) << report;
  EXPECT_LT(place, function + FunctionSizeBound) << report;
}

#if defined(RUNTIME_X87_EXTENDED)
// The x87 unit flags an overflow at once but raises its trap only at its next instruction; an
// integer division by zero in between raises its own signal first.
[[gnu::noinline]] void OverflowTheUnitThenDivideByZero() {
  static const long double largest = std::numeric_limits<long double>::max();
  int quotient = 1;
  const int zero = 0;
  asm volatile(
      "fldt %[largest]\n\t"
      "fmul %%st(0), %%st(0)\n\t"
      "cltd\n\t"
      "idivl %[zero]\n\t"
      "fstp %%st(0)"
      : "+a"(quotient)
      : [largest] "m"(largest), [zero] "r"(zero)
      : "edx", "cc");
}
#endif

// A child process that starts up and runs body: its exit status and its standard output.
struct ChildRun {
  int status = 0;
  std::string output;
};

ChildRun RunInChild(void (*body)()) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    body();
    _exit(0);
  }
  close(pipeEnds[1]);
  ChildRun run;
  char chunk[64];
  for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
    run.output.append(chunk, static_cast<std::size_t>(got));
  close(pipeEnds[0]);
  waitpid(child, &run.status, 0);
  return run;
}

// The exit code of a child that found no seccomp filter to install.
constexpr int NoSeccomp = 125;

// Makes the system refuse this process a signal stack (sigaltstack with a new stack), as a
// sandbox's filter might; asking which stack is in use still works (the sanitizers ask).
void RefuseAStackOfItsOwn() {
  constexpr auto NewStackLow = static_cast<std::uint32_t>(offsetof(seccomp_data, args[0]));
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_sigaltstack, 0, 5),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, NewStackLow),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, NewStackLow + 4),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{sizeof filter / sizeof filter[0], filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    _exit(NoSeccomp);
  }
}

volatile int depthLimit = -1;  // never reached

[[gnu::noinline]] int Recurse(int depth) {
  volatile char frame[512];
  frame[static_cast<std::size_t>(depth) % sizeof frame] = static_cast<char>(depth);
  if (depth == depthLimit) return 0;
  return Recurse(depth + 1) + frame[0];
}

#if defined(RUNTIME_X87_EXTENDED)
// The handler names the unit's exception from the status and control words the kernel saved with
// the signal (the FXSAVE area on x86-64, the older FSAVE area on 32-bit x86), whatever signal
// brought it there: the overflow still pending when the division faults is the failure reported.
// Under qemu-i386, which flags the unit's exceptions but never raises their trap, this is the one
// way to reach that part of the 32-bit handler. With the software type the unit holds no
// arithmetic of the program's, and its words are not read.
TEST(FaultHandler, AnX87ExceptionPendingAtAnotherFaultIsTheOneReported) {
  const ChildRun run = RunInChild([] {
    runtime::StartUp();
    OverflowTheUnitThenDivideByZero();
  });
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), runtime::FloatingPointOverflow);
  EXPECT_TRUE(testing_support::IsReport(run.output, runtime::FloatingPointOverflow)) << run.output;
}
#endif

// Where the system refuses the handler a stack of its own, the run goes on with the handler on the
// program's stack: a fault still ends the run with its report, and only a stack overflow, which
// leaves no stack to report on, ends the process with its signal (never a hang or an exit code 0).
TEST(FaultHandler, RefusedAStackOfItsOwnItStillReportsAllButAStackOverflow) {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  forbidden = static_cast<int*>(page);
  const ChildRun fault = RunInChild([] {
    RefuseAStackOfItsOwn();
    runtime::StartUp();
    WriteToForbiddenPage();
  });
  if (WIFEXITED(fault.status) && WEXITSTATUS(fault.status) == NoSeccomp) {
    GTEST_SKIP() << "this system installs no seccomp filter (an emulator may not)";
  }
  ASSERT_TRUE(WIFEXITED(fault.status)) << "ended by signal " << WTERMSIG(fault.status);
  EXPECT_EQ(WEXITSTATUS(fault.status), runtime::AccessViolation);
  EXPECT_TRUE(testing_support::IsReport(fault.output, runtime::AccessViolation)) << fault.output;
  const ChildRun overflow = RunInChild([] {
    RefuseAStackOfItsOwn();
    runtime::StartUp();
    _exit(Recurse(0));
  });
  ASSERT_TRUE(WIFSIGNALED(overflow.status)) << "exited with " << WEXITSTATUS(overflow.status);
  EXPECT_EQ(WTERMSIG(overflow.status), SIGSEGV);
  EXPECT_EQ(overflow.output, "");
}

// The report of a first fault is held up on a full pipe, and a SIGSEGV arrives meanwhile: it must
// not start a second report (flushing and closing again, a second line, the second fault's code),
// so the run ends with the first fault's report and code alone.
TEST(FaultHandler, ASecondFaultInsideTheReportStartsNoSecondReport) {
#if defined(TESTS_UNDER_EMULATOR)
  GTEST_SKIP() << "under the emulator /proc shows the emulator's system calls, not the program's";
#endif
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // Filled to the last byte, so that the report's first write waits for the test to read.
  ASSERT_EQ(fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK), 0);
  static const char filler[4096] = {};
  std::size_t filled = 0;
  for (std::size_t size : {sizeof filler, std::size_t{1}}) {
    for (ssize_t put; (put = write(pipeEnds[1], filler, size)) > 0;)
      filled += static_cast<std::size_t>(put);
  }
  ASSERT_EQ(fcntl(pipeEnds[1], F_SETFL, 0), 0);
  std::fflush(stdout);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    runtime::StartUp();
    raise(SIGFPE);  // a floating-point fault of no known cause: InvalidOperation
    _exit(0);
  }
  close(pipeEnds[1]);
  // The child is in the report's first write (write(1, line, 30)) once /proc says so.
  const std::string syscallFile = "/proc/" + std::to_string(child) + "/syscall";
  bool writing = false;
  for (int attempt = 0; attempt < 10000 && !writing; ++attempt) {
    std::ifstream file(syscallFile);
    std::string number, fd, buffer, count;
    file >> number >> fd >> buffer >> count;
    writing = number == std::to_string(SYS_write) && fd == "0x1" && count == "0x1e";
    if (!writing) usleep(1000);
  }
  EXPECT_TRUE(writing) << "the report never waited on the full pipe";
  kill(child, SIGSEGV);
  std::string output;
  char chunk[4096];
  for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
    output.append(chunk, static_cast<std::size_t>(got));
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), runtime::InvalidOperation);
  ASSERT_GE(output.size(), filled);
  EXPECT_TRUE(testing_support::IsReport(output.substr(filled), runtime::InvalidOperation))
      << output.substr(filled);
}

}  // namespace
