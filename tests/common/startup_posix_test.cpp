// The POSIX start-up's fault handler, in a child process that faults: an access violation ends the
// run with 216 and the report, whose place is the faulting instruction's, taken from the context
// the kernel saved (x86-64: rip; aarch64: pc), relative to the load address. Under the emulator in
// the aarch64 build, the emulator delivers the fault as the kernel would.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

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
  for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) report.append(chunk, got);
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), runtime::AccessViolation);
  ASSERT_TRUE(testing_support::IsReport(report, runtime::AccessViolation)) << report;
  const std::uint32_t place = std::stoul(report.substr(21, 8), nullptr, 16);
  // Places are reported relative to the image base.
  const auto function = static_cast<std::uint32_t>(
      reinterpret_cast<std::uintptr_t>(&WriteToForbiddenPage) - runtime::ImageBase());
  EXPECT_GE(place, function) << report;
  EXPECT_LT(place, function + FunctionSizeBound) << report;
}

}  // namespace
