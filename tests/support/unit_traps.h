// Whether the floating-point unit's trapped exceptions are raised where the tests run, for the
// tests of whole runs that end in a trap (200, 205, 207).
#pragma once

#include "common/arithmetic/extended.h"

#if defined(__linux__) && defined(RUNTIME_X87_EXTENDED)
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <limits>
#endif

namespace testing_support {

#if defined(__linux__) && defined(RUNTIME_X87_EXTENDED)
// Whether an overflow of the x87 unit, under the environment the programs set, raises its trap
// here. Every processor does; qemu's user-mode emulator (qemu-i386 7.2, where the i686 build's
// tests run) flags the exception in the status word and never raises it, so a program goes on
// with the masked response (kovra's search then never ends). The emulator runs the tests as it
// runs the programs, so a child of the test's process answers for both.
inline bool TheUnitTraps() {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    runtime::SetFloatingPointEnvironment();
    volatile runtime::Extended largest = std::numeric_limits<runtime::Extended>::max();
    const runtime::Extended square = largest * largest;
    static_cast<void>(runtime::RoundToDouble(square));
    _exit(0);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
         WTERMSIG(status) == SIGFPE;
}
#else
// The software type's traps are its own; Windows raises the unit's.
inline bool TheUnitTraps() { return true; }
#endif

inline constexpr const char* NoTrapsHere =
    "the x87 unit's exceptions raise no trap here (an emulator that only flags them): a run that "
    "ends in a trap would never end";

}  // namespace testing_support
