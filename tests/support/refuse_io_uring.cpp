// refuse_io_uring ERRNO PROGRAM [ARGUMENT...]
//
// Runs PROGRAM with io_uring_setup refused with the error number ERRNO (a number, such as 38 for
// ENOSYS or 1 for EPERM), as a container runtime's seccomp filter or a system with io_uring
// switched off refuses it: a seccomp filter installed here is kept across the exec, by the program
// and by every process it starts. Every other system call passes untouched.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

#if defined(__x86_64__)
constexpr unsigned ThisArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned ThisArchitecture = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr unsigned ThisArchitecture = AUDIT_ARCH_I386;
#endif

bool RefuseIoUringSetup(unsigned errorNumber) {
  // A call of another architecture's numbering passes: its numbers mean other calls.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ThisArchitecture, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (errorNumber & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: refuse_io_uring ERRNO PROGRAM [ARGUMENT...]\n");
    return 125;
  }
  if (!RefuseIoUringSetup(static_cast<unsigned>(std::atoi(argv[1])))) {
    std::perror("refuse_io_uring: seccomp");
    return 125;
  }
  ::execvp(argv[2], argv + 2);
  std::perror("refuse_io_uring: exec");
  return 127;
}
