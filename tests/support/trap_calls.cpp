// trap_calls [--errno ERRNO] NUMBER[,NUMBER...] PROGRAM [ARGUMENT...]
//
// Runs PROGRAM under a seccomp filter that traps the system calls of these numbers, as a filter
// written with SECCOMP_RET_TRAP does: the call is not made, and the thread that made it gets
// SIGSYS (signal code SYS_SECCOMP, the call's number in si_syscall). With --errno, the filter
// answers them with that error number instead (SECCOMP_RET_ERRNO), as a container runtime's
// filter does. The filter is installed with PR_SET_NO_NEW_PRIVS, as an unprivileged process must,
// and is kept across the exec, by every thread. Every other call passes untouched.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

#if defined(__x86_64__)
constexpr unsigned ThisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned ThisArchitecture = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr unsigned ThisArchitecture = AUDIT_ARCH_I386;
#endif

constexpr std::size_t MaxCalls = 16;

// action: SECCOMP_RET_TRAP, or SECCOMP_RET_ERRNO with the error number.
bool FilterCalls(const unsigned* numbers, std::size_t count, unsigned action) {
  // Load the architecture, let another architecture's calls pass (their numbers mean other calls),
  // load the number, compare it with each, let it pass; the matches jump to the trap at the end.
  sock_filter filter[MaxCalls + 5];
  std::size_t at = 0;
  filter[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  filter[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ThisArchitecture, 0,
                          static_cast<unsigned char>(count + 1));
  filter[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
  for (std::size_t i = 0; i < count; ++i) {
    filter[at++] =
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, numbers[i], static_cast<unsigned char>(count - i), 0);
  }
  filter[at++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  filter[at++] = BPF_STMT(BPF_RET | BPF_K, action);
  sock_fprog program{static_cast<unsigned short>(at), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned action = SECCOMP_RET_TRAP;
  if (argc >= 3 && std::strcmp(argv[1], "--errno") == 0) {
    action = SECCOMP_RET_ERRNO | (static_cast<unsigned>(std::atoi(argv[2])) & SECCOMP_RET_DATA);
    argc -= 2;
    argv += 2;
  }
  unsigned numbers[MaxCalls];
  std::size_t count = 0;
  for (const char* text = argc >= 3 ? argv[1] : ""; count < MaxCalls;) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(text, &end, 10);
    if (end == text || (*end != ',' && *end != '\0')) {
      count = 0;
      break;
    }
    numbers[count++] = static_cast<unsigned>(number);
    if (*end == '\0') break;
    text = end + 1;
  }
  if (count == 0) {
    std::fprintf(stderr,
                 "usage: trap_calls [--errno ERRNO] NUMBER[,NUMBER...] PROGRAM [ARGUMENT...]\n");
    return 125;
  }
  if (!FilterCalls(numbers, count, action)) {
    std::perror("trap_calls: seccomp");
    return 125;
  }
  ::execvp(argv[2], argv + 2);
  std::perror("trap_calls: exec");
  return 127;
}
