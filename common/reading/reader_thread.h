// The reader thread's life, apart from the reading it does (read_ahead.h): whether one may start,
// its start on a stack of its own and off the program's processor, its name, and what the run
// needs of the system for it.
//
// The thread is an optimisation that the environment may always take away, and every outcome is
// the one a run without it has. ReaderThreadCalls declares every call the run makes only because
// of the thread (beside the io_uring queue's own, io_uring_queue.h), in one place, and the fault
// handler refuses each of them with ENOSYS where a seccomp filter traps it (startup.h):
// - tried before the thread starts, a refusal starting no thread: the process's processors
//   (sched_getaffinity), the futex, the memory limits (prlimit64; the cgroup's files are read
//   with the calls every run makes), the C library's own signals (rt_sigaction, rt_sigprocmask),
//   the thread's creation (clone3, else clone: the C library makes them with every signal
//   blocked, so a trap there could not be caught);
// - refused later, costing nothing but the thread: the thread's placement (sched_setaffinity,
//   sched_yield, getcpu), its name (prctl), the C library's set-up of a thread (set_robust_list,
//   rseq, rt_sigprocmask), the ring's huge page (madvise) and every futex call (a refused sleep or
//   wake-up makes the program read the rest itself).
// The reader never ends while it can sleep: once done it sleeps for good (futex, or else
// clock_nanosleep), and the process's end takes it. So nobody ever waits for its end (the program
// waits only for the reads the reader has in flight), and the C library's end of a thread, which
// blocks every signal before its exit call, where a trap could not be caught, is never run; only
// where the system refuses both sleeps does the reader end by the bare exit call. A process starts
// one reader at most. The reader's stack is static: its creation maps nothing.
//
// Signals: the reader blocks none that the program does not, so a signal sent to either thread
// acts as one sent to the process (a terminating one ends the run, as it would with no thread).
// The two signals the C library takes over when it makes a thread (32 and 33) are given back
// their earlier actions and blocking at once: quorl calls nothing that needs them. A fault on the
// reader is handed to the program's thread, which reports it (startup.h).
//
// Linux only.
#pragma once

#include <sys/syscall.h>

#include <cstdint>

namespace runtime {

inline constexpr long ReaderThreadCalls[] = {
    SYS_sched_getaffinity,
    SYS_sched_setaffinity,
    SYS_sched_yield,
    SYS_getcpu,
    SYS_futex,
    SYS_clock_nanosleep,
    SYS_exit,
    SYS_rt_sigaction,
    SYS_prctl,
    SYS_clone,
    SYS_clone3,
    SYS_rt_sigprocmask,
    SYS_set_robust_list,
    SYS_rseq,
    SYS_madvise,
    SYS_prlimit64,
};

// The reader thread's name, as the system shows it.
constexpr char ReaderThreadName[] = "reader";

// Whether a reader thread may start beside the program: the process may run on more than one
// processor, the system answers the futex call and the thread's creation, no reader has started
// before, and the memory limits leave room for the reader's stack and residentBytes more resident
// memory, and for mappedBytes more of the address space (memory_room.h). Keeps the processors for
// the reader's placement.
bool ReaderThreadMayStart(std::uint64_t residentBytes, std::uint64_t mappedBytes);

// The fault handler's note that a seccomp filter trapped one of the declared calls, on any thread:
// a trapped call of the thread's creation means no thread.
void NoteTrappedCall();

// Starts body on the reader thread, which first moves itself off the program's processor, then
// may run anywhere the process may, and names itself; the C library's own signals are put back as
// they were. False where the system refuses the thread.
bool StartReaderThread(void (*body)());

}  // namespace runtime
