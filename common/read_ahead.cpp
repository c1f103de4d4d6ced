#include "common/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "common/platform_file.h"
#include "common/text_input.h"

namespace runtime {

namespace {

struct Slot {
  std::size_t count;
  int error;
  unsigned char bytes[BufferSize];
};

// One ring for the process: only the input channel reads ahead, and it is opened once at a time.
// Static, so that only the blocks a window uses are ever touched.
Slot ring[ReadAheadMaxBlocks];
std::atomic<bool> ringInUse{false};

// How many times a thread looks again before it sleeps: a block takes well under a microsecond to
// read or to use, so most waits end within the spin, and a sleep costs two system calls.
constexpr int SpinsBeforeSleeping = 2048;

void Relax() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

bool EndsTheReading(const Slot& slot) {
  return slot.error != 0 || slot.count == 0 ||
         std::memchr(slot.bytes, EndOfDataByte, slot.count) != nullptr;
}

// Block counters run on past 2^32 and wrap; their differences stay within the ring's size.
bool Reached(std::uint32_t count, std::uint32_t target) {
  return static_cast<std::int32_t>(count - target) >= 0;
}

}  // namespace

bool ReadAhead::Start(int fd) {
  if (RegularFileSize(fd) < ReadAheadMinimumBytes) return false;
  if (ringInUse.exchange(true, std::memory_order_acquire)) return false;
  fd_ = fd;
  taken_ = 0;
  knownRead_ = 0;
  holding_ = false;
  window_.store(ReadAheadDefaultBlocks, std::memory_order_relaxed);
  stopping_.store(false, std::memory_order_relaxed);
  readerWaits_.store(false, std::memory_order_relaxed);
  produced_.store(0, std::memory_order_relaxed);
  consumed_.store(0, std::memory_order_relaxed);
  try {
    // Starting the thread publishes everything stored above to it.
    reader_ = std::thread([this] { ReadBlocks(); });
  } catch (const std::system_error&) {
    ringInUse.store(false, std::memory_order_release);
    return false;
  }
  running_ = true;
  return true;
}

void ReadAhead::AllowAhead(std::size_t bytes) {
  const std::size_t blocks = bytes / BufferSize + 2;
  window_.store(
      static_cast<std::uint32_t>(std::clamp(blocks, ReadAheadDefaultBlocks, ReadAheadMaxBlocks)),
      std::memory_order_relaxed);
}

// The reading thread.
void ReadAhead::ReadBlocks() {
  for (std::uint32_t block = 0;; ++block) {
    WaitForRoom(block);
    if (stopping_.load(std::memory_order_acquire)) return;
    Slot& slot = ring[block % ReadAheadMaxBlocks];
    slot.error = ReadBlock(fd_, slot.bytes, BufferSize, slot.count);
    const bool last = EndsTheReading(slot);
    // Release: the slot's bytes, count and error are complete before the channel can see the block.
    produced_.store(block + 1, std::memory_order_release);
    produced_.notify_one();
    if (last) return;
  }
}

// Waits until the ring has room for the block. Once full, the thread sleeps until half the window
// is free again, so that the channel wakes it once per half window rather than once per block.
void ReadAhead::WaitForRoom(std::uint32_t block) {
  const std::uint32_t window = window_.load(std::memory_order_relaxed);
  // Acquire: the channel is done with a slot before the slot is read into again.
  std::uint32_t consumed = consumed_.load(std::memory_order_acquire);
  if (block - consumed < window) return;
  const std::uint32_t target = block - window / 2;
  for (int spin = 0; spin < SpinsBeforeSleeping; ++spin) {
    Relax();
    consumed = consumed_.load(std::memory_order_acquire);
    if (Reached(consumed, target) || stopping_.load(std::memory_order_acquire)) return;
  }
  // Sequentially consistent with the channel's store of consumed_ and load of readerWaits_: either
  // the channel sees that the thread waits and wakes it, or the thread sees the new count.
  resumeAt_.store(target, std::memory_order_relaxed);
  readerWaits_.store(true, std::memory_order_seq_cst);
  consumed = consumed_.load(std::memory_order_seq_cst);
  while (!Reached(consumed, target) && !stopping_.load(std::memory_order_acquire)) {
    consumed_.wait(consumed, std::memory_order_acquire);
    consumed = consumed_.load(std::memory_order_acquire);
  }
  readerWaits_.store(false, std::memory_order_relaxed);
}

ReadBlockResult ReadAhead::Next() {
  if (holding_) {
    const std::uint32_t consumed = taken_;
    // Release: the channel has finished with the slot before the reading thread may overwrite it.
    consumed_.store(consumed, std::memory_order_seq_cst);
    if (readerWaits_.load(std::memory_order_seq_cst) &&
        Reached(consumed, resumeAt_.load(std::memory_order_relaxed))) {
      consumed_.notify_one();
    }
  }
  if (taken_ == knownRead_) WaitForBlock();
  const Slot& slot = ring[taken_ % ReadAheadMaxBlocks];
  ++taken_;
  holding_ = true;
  return {slot.bytes, slot.count, slot.error};
}

void ReadAhead::WaitForBlock() {
  // Acquire: pairs with the reading thread's release of produced_, so the slot is complete.
  std::uint32_t produced = produced_.load(std::memory_order_acquire);
  for (int spin = 0; produced == taken_ && spin < SpinsBeforeSleeping; ++spin) {
    Relax();
    produced = produced_.load(std::memory_order_acquire);
  }
  while (produced == taken_) {
    produced_.wait(produced, std::memory_order_acquire);
    produced = produced_.load(std::memory_order_acquire);
  }
  knownRead_ = produced;
}

void ReadAhead::Stop() {
  if (!running_) return;
  stopping_.store(true, std::memory_order_seq_cst);
  // A sleeping reading thread wakes only when consumed_ changes.
  consumed_.fetch_add(1, std::memory_order_seq_cst);
  consumed_.notify_one();
  reader_.join();
  running_ = false;
  ringInUse.store(false, std::memory_order_release);
}

}  // namespace runtime
