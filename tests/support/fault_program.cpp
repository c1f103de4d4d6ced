// A program that starts up as kovra and quorl do and then commits the fault its argument names, for
// the tests of the fault handler through the process boundary (tests/common/startup_test.cpp):
//   fault_program access-violation | stack-overflow | integer-overflow | misaligned-data |
//                 array-bounds
// Before the fault it leaves code to run at the end of the process, which must never run after a
// fault: on POSIX systems an atexit function, on Windows a library whose detach code writes to
// standard output (DETACH_NOTE_PATH). A fault the handler misses ends the process some other way.
#include <cstdlib>
#include <cstring>

#include "common/startup.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

#if defined(_WIN32)
// A library that does not load would make the test pass for want of detach code: that ends the
// run at once, with a code of its own.
void LeaveCodeForTheEnd() {
  if (::LoadLibraryA(DETACH_NOTE_PATH) == nullptr) std::exit(4);
}

int* ForbiddenPage() {
  return static_cast<int*>(::VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS));
}

// The processor's own exceptions of these kinds need instructions a 64-bit program lacks (into,
// bound) or a flag the system may not honour (alignment checks): the system raises them the same
// way, and they reach the handler as they are.
void Raise(DWORD exception) { ::RaiseException(exception, 0, 0, nullptr); }
void IntegerOverflow() { Raise(EXCEPTION_INT_OVERFLOW); }
void MisalignedData() { Raise(EXCEPTION_DATATYPE_MISALIGNMENT); }
void ArrayBounds() { Raise(EXCEPTION_ARRAY_BOUNDS_EXCEEDED); }
#else
void WriteNote() {
  static constexpr char Note[] = "ran at exit\n";
  static_cast<void>(::write(STDOUT_FILENO, Note, sizeof Note - 1));
}
void LeaveCodeForTheEnd() { std::atexit(WriteNote); }

int* ForbiddenPage() {
  return static_cast<int*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
}

// The signal the kernel sends for the fault, sent to this thread. Only SIGFPE's cause decides a
// code, so it alone is sent with its cause, as the kernel would send it (a process may send itself
// a signal with any cause); the others are sent plainly, which an emulator passes on as well.
void IntegerOverflow() {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  info.si_signo = SIGFPE;
  info.si_code = FPE_INTOVF;
  ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::syscall(SYS_gettid), SIGFPE, &info);
}
void MisalignedData() { std::raise(SIGBUS); }
void ArrayBounds() { std::raise(SIGSEGV); }
#endif

int* volatile forbidden = nullptr;

[[gnu::noinline]] void AccessViolation() { *forbidden = 1; }

volatile int depthLimit = -1;  // never reached: the recursion goes on until the stack is gone

[[gnu::noinline]] int Recurse(int depth) {
  volatile char frame[512];
  frame[static_cast<std::size_t>(depth) % sizeof frame] = static_cast<char>(depth);
  if (depth == depthLimit) return 0;
  return Recurse(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  runtime::StartUp();
  forbidden = ForbiddenPage();
  LeaveCodeForTheEnd();
  const char* fault = argc > 1 ? argv[1] : "";
  if (std::strcmp(fault, "access-violation") == 0) AccessViolation();
  if (std::strcmp(fault, "stack-overflow") == 0) return Recurse(0);
  if (std::strcmp(fault, "integer-overflow") == 0) IntegerOverflow();
  if (std::strcmp(fault, "misaligned-data") == 0) MisalignedData();
  if (std::strcmp(fault, "array-bounds") == 0) ArrayBounds();
  return 3;  // no fault, or one the handler let through
}
