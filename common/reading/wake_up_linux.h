// A word one thread sleeps on and another wakes it by, through the futex call, for the reader
// thread and the program (read_ahead_linux.cpp).
//
// The sleeper marks the word, looks once more at what it waits for, and sleeps only if the word
// still holds the mark; the waker changes what is waited for first, then looks for the mark (both
// in one sequentially consistent order), so a sleep always meets its wake-up, and the futex
// compares the word with the value marked, so a wake-up that came in between is never lost.
//
// The futex call is one the environment may take away at any point (a seccomp filter's error
// number, or a trap that the fault handler turns into ENOSYS). So no sleep lasts longer than
// LongestSleep, even when the wake-up it waits for is refused, and each call says whether the
// system refused it: the thread that meets a refusal gives up on the reader thread, and the
// program reads the rest as it does with no thread.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace runtime {

class WakeUp {
 public:
  // Marks the sleeper; the value to sleep on.
  std::uint32_t Mark() { return Word().fetch_or(Sleeper) | Sleeper; }

  // Sleeps unless the word has changed since it was marked, until woken or LongestSleep has
  // passed; may return early. False where the system refused the call: it did not sleep.
  bool Sleep(std::uint32_t marked) {
    const timespec longest = {0, LongestSleepNanoseconds};
    if (::syscall(SYS_futex, &word_, FUTEX_WAIT_PRIVATE, marked, &longest, nullptr, 0) == 0) {
      return true;
    }
    return errno == EAGAIN || errno == EINTR || errno == ETIMEDOUT;
  }

  // Wakes the sleeper, if one has marked the word. False where the system refused the wake-up.
  bool Wake() {
    if ((Word().fetch_add(Count) & Sleeper) == 0) return true;
    Word().fetch_and(~Sleeper);
    return ::syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0) >= 0;
  }

 private:
  // A count of wake-ups, shifted left once, and the sleeper's mark in the lowest bit.
  static constexpr std::uint32_t Sleeper = 1;
  static constexpr std::uint32_t Count = 2;
  // Only a wake-up the system refused is ever waited for this long.
  static constexpr long LongestSleepNanoseconds = 10'000'000;

  std::atomic_ref<std::uint32_t> Word() { return std::atomic_ref<std::uint32_t>(word_); }
  alignas(4) std::uint32_t word_ = 0;
};

}  // namespace runtime
