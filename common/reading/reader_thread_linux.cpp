// The reader thread's life (reader_thread.h): a POSIX thread on a static stack, placed with the
// scheduler's affinity calls.
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>

#include "common/reading/memory_room.h"
#include "common/reading/reader_thread.h"
#include "common/reading/wake_up_linux.h"

namespace runtime {

namespace {

// The reader's stack: it calls little more than the queue and fstat. Static, so that starting the
// thread maps nothing and its untouched pages cost nothing.
constexpr std::size_t ReaderStackBytes = 256 * 1024;
alignas(4096) unsigned char readerStack[ReaderStackBytes];

// Words of a mask of processors: 8,192 processors with 64-bit words.
constexpr std::size_t MaskWords = 128;
// The processors the process may run on, as sched_getaffinity gives them, and the bytes of the mask
// the system filled in.
unsigned long processMask[MaskWords];
std::size_t processMaskBytes = 0;
unsigned long otherProcessors[MaskWords];
bool otherProcessorKept = false;

pthread_t reader;
void (*readerBody)() = nullptr;
// A process starts one reader at most: the reader never ends (it parks once done, and the
// process's end takes it), so its stack and its queue are never free for another.
bool readerStarted = false;

constexpr std::size_t MaskWordBits = 8 * sizeof processMask[0];

unsigned long ProcessorBit(std::size_t processor) { return 1UL << (processor % MaskWordBits); }

// Only where the process may run on more than one processor: on one, the reader would only take
// turns with the program. Keeps the processors for the reader's start.
bool MoreThanOneProcessor() {
  const long bytes = ::syscall(SYS_sched_getaffinity, 0, sizeof processMask, processMask);
  if (bytes <= 0) return false;
  processMaskBytes = static_cast<std::size_t>(bytes);
  int processors = 0;
  for (std::size_t word = 0; word < processMaskBytes / sizeof processMask[0]; ++word) {
    processors += std::popcount(processMask[word]);
  }
  return processors > 1;
}

// The futex call answers: a wake-up of nobody, on a word of this thread's own.
bool FutexAnswers() {
  WakeUp probe;
  probe.Mark();
  return probe.Wake();
}

// Set by the fault handler where a seccomp filter trapped a declared call.
std::atomic<bool> callTrapped{false};

// The C library makes a thread with every signal blocked, where a trapped clone3 (or clone, its
// fallback where clone3 is refused with ENOSYS) could not be caught and would end the process: the
// calls are tried first, with arguments the system refuses (EINVAL) before it makes anything. A
// trapped one starts no thread; one refused with an error number is the C library's to meet.
bool ThreadCreationAnswers() {
  callTrapped.store(false);
  // clone3 with no room for its arguments.
  if (::syscall(SYS_clone3, nullptr, 0) < 0 && errno == EINVAL) return true;
  if (callTrapped.load()) return false;
  // clone with a shared signal table but no shared memory.
  return ::syscall(SYS_clone, CLONE_SIGHAND, 0, 0, 0, 0) < 0 && errno == EINVAL &&
         !callTrapped.load();
}

// The reader, done, sleeps for good instead of ending: nobody waits for its end, and the C
// library's end of a thread blocks every signal before its exit call, where a trapped exit could
// not be caught. Where the system refuses the futex, it sleeps by the clock; where it refuses
// that too, the thread ends by the bare call, which blocks nothing (a trapped one is refused like
// the other declared calls, and the reader tries again).
[[noreturn]] void ParkTheReader() {
  constexpr timespec Long = {3600, 0};
  const auto slept = [](long result) { return result == 0 || errno == EINTR; };
  for (std::uint32_t never = 0;;) {
    if (slept(::syscall(SYS_futex, &never, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0))) continue;
    if (slept(::syscall(SYS_clock_nanosleep, CLOCK_MONOTONIC, 0, &Long, nullptr))) continue;
    ::syscall(SYS_exit, 0);
  }
}

// The C library, making the process's first thread, takes over two signals of its own (32 and
// 33, for thread cancellation and for changing the ids of every thread) and unblocks them. quorl
// calls nothing that needs them, so each is put back as it was, action and blocking, on both
// threads: a run with the reader meets them as a run without it does.
class LibrarySignals {
 public:
  // Keeps their actions and the program's blocked signals; false where the system refuses.
  bool Keep() {
    for (int at = 0; at < Count; ++at) {
      if (::syscall(SYS_rt_sigaction, First + at, nullptr, actions_[at], KernelMaskBytes) != 0) {
        return false;
      }
    }
    return ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, nullptr, &blocked_, KernelMaskBytes) == 0;
  }
  // On the program's thread, once the reader is made: their actions and the blocked signals.
  void PutBack() const {
    for (int at = 0; at < Count; ++at) {
      ::syscall(SYS_rt_sigaction, First + at, actions_[at], nullptr, KernelMaskBytes);
    }
    BlockAsKept();
  }
  // On each thread: the signals the program's thread had blocked, and no more.
  void BlockAsKept() const {
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &blocked_, nullptr, KernelMaskBytes);
  }

 private:
  static constexpr int First = 32;
  static constexpr int Count = 2;
  // The kernel's signal set and action, whatever the C library's own types hold: 64 signals, an
  // action of a handler, flags, a restorer and a set at most.
  static constexpr std::size_t KernelMaskBytes = 8;
  alignas(8) unsigned char actions_[Count][64] = {};
  std::uint64_t blocked_ = 0;
};
LibrarySignals librarySignals;

// The processors of the process but the one this thread runs on, for the reader to start on; false
// where there is no other to name.
bool KeepTheOtherProcessors() {
  const int here = ::sched_getcpu();
  if (here < 0) return false;
  const auto processor = static_cast<std::size_t>(here);
  if (processor >= processMaskBytes * 8) return false;
  std::copy(processMask, processMask + MaskWords, otherProcessors);
  otherProcessors[processor / MaskWordBits] &= ~ProcessorBit(processor);
  return std::any_of(otherProcessors, otherProcessors + MaskWords,
                     [](unsigned long word) { return word != 0; });
}

// A new thread is queued on the processor of the thread that made it, and would wait there until
// the program's time slice is over, the other processor idle: the program yields its processor
// once, and the reader, first thing, moves itself to another processor of the process, then may go
// anywhere the process may. Where the system refuses the calls, the reader runs where it is, which
// reads the same. It pays where the reader's head start counts (a 2 MB comb of two 1,000,000-wide
// rows: 0.85 of the time without it, docs/performance.md).
void MoveOffTheProgramsProcessor() {
  if (otherProcessorKept) ::syscall(SYS_sched_setaffinity, 0, processMaskBytes, otherProcessors);
  ::syscall(SYS_sched_setaffinity, 0, processMaskBytes, processMask);
}

void* ReaderThread(void*) {
  MoveOffTheProgramsProcessor();
  librarySignals.BlockAsKept();
  // Named for whoever looks at the process's threads (top -H, /proc/PID/task/TID/comm): by itself,
  // in one call, where naming it from the program's thread would open a file of /proc.
  ::prctl(PR_SET_NAME, ReaderThreadName);
  readerBody();
  ParkTheReader();
}

}  // namespace

void NoteTrappedCall() { callTrapped.store(true); }

bool ReaderThreadMayStart(std::uint64_t residentBytes, std::uint64_t mappedBytes) {
  return !readerStarted && MoreThanOneProcessor() && FutexAnswers() && ThreadCreationAnswers() &&
         librarySignals.Keep() &&
         MemoryLimitsLeaveRoomFor(residentBytes + ReaderStackBytes, mappedBytes);
}

bool StartReaderThread(void (*body)()) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  const bool stackSet = ::pthread_attr_setstack(&attributes, readerStack, sizeof readerStack) == 0;
  readerBody = body;
  otherProcessorKept = KeepTheOtherProcessors();
  const bool created =
      stackSet && ::pthread_create(&reader, &attributes, ReaderThread, nullptr) == 0;
  ::pthread_attr_destroy(&attributes);
  librarySignals.PutBack();
  if (!created) return false;
  readerStarted = true;
  // The reader, queued on this processor, runs now and moves itself off it.
  if (otherProcessorKept) ::sched_yield();
  return true;
}

}  // namespace runtime
