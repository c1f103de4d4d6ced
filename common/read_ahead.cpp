#include "common/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "common/platform_file.h"
#include "common/text_input.h"

namespace runtime {

namespace {

// A build without reading ahead (READ_AHEAD=OFF) reads every file on the program's own thread.
#ifdef RUNTIME_NO_READ_AHEAD
constexpr bool ReadAheadBuilt = false;
#else
constexpr bool ReadAheadBuilt = true;
#endif

struct Slot {
  std::size_t count;
  int error;
  unsigned char bytes[BufferSize];
};

// One ring for the process: only the input channel reads ahead, and it is opened once at a time.
// Static, so that only the blocks a window uses are ever touched. The first ReadAheadDefaultBlocks
// slots hold the blocks read before the channel sets its window, the rest the blocks after.
Slot ring[ReadAheadDefaultBlocks + ReadAheadMaxBlocks];
std::atomic<bool> ringInUse{false};

// How many times the channel looks again for a block before it sleeps: a block takes well under a
// microsecond to read, so a short wait ends within the spin, and a sleep costs two system calls.
constexpr int SpinsBeforeSleeping = 256;
// A thread that sleeps is woken once a batch of blocks is ready for it (at most half the window),
// never once per block: each waking is a system call on both sides.
constexpr std::uint32_t MaxWakeBatch = 64;

void Relax() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// Wakes the thread sleeping on the bell: it sleeps until the bell's count changes. All waiters,
// though there is only ever one: where the library has no futex, it parks the sleepers of many
// atomics together, and waking just one of them can wake the wrong one.
void Ring(std::atomic<std::uint32_t>& bell) {
  bell.fetch_add(1, std::memory_order_release);
  bell.notify_all();
}

bool EndsTheReading(const Slot& slot) {
  return slot.error != 0 || slot.count == 0 ||
         std::memchr(slot.bytes, EndOfDataByte, slot.count) != nullptr;
}

// Block counters run on past 2^32 and wrap; their differences stay within the ring's size.
bool Reached(std::uint32_t count, std::uint32_t target) {
  return static_cast<std::int32_t>(count - target) >= 0;
}

// Where a block lives: the ring cycles through the window's slots only, so a long file touches no
// more memory than its window.
Slot& SlotOf(std::uint32_t block, std::uint32_t switchBlock, std::uint32_t window, bool switched) {
  if (switched && Reached(block, switchBlock)) {
    return ring[ReadAheadDefaultBlocks + (block - switchBlock) % window];
  }
  return ring[block % ReadAheadDefaultBlocks];
}

}  // namespace

bool ReadAhead::Start(FileHandle file, std::uint64_t regularFileBytes) {
  if (!ReadAheadBuilt || regularFileBytes < ReadAheadMinimumBytes) return false;
  if (ringInUse.exchange(true, std::memory_order_acquire)) return false;
  file_ = file;
  taken_ = 0;
  knownRead_ = 0;
  holding_ = false;
  window_.store(ReadAheadDefaultBlocks, std::memory_order_relaxed);
  requestedWindow_.store(0, std::memory_order_relaxed);
  switched_.store(false, std::memory_order_relaxed);
  stopping_.store(false, std::memory_order_relaxed);
  readerWaits_.store(false, std::memory_order_relaxed);
  channelWaits_.store(false, std::memory_order_relaxed);
  finished_.store(false, std::memory_order_relaxed);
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

// Taken up by the reading thread at its next block, once: blocks read before stay where they are.
void ReadAhead::AllowAhead(std::size_t bytes) {
  const std::size_t blocks = bytes / BufferSize + 2;
  requestedWindow_.store(
      static_cast<std::uint32_t>(std::clamp(blocks, ReadAheadDefaultBlocks, ReadAheadMaxBlocks)),
      std::memory_order_relaxed);
}

// The reading thread.
void ReadAhead::ReadBlocks() {
  std::uint32_t window = ReadAheadDefaultBlocks;
  std::uint32_t switchBlock = 0;
  bool switched = false;
  for (std::uint32_t block = 0;; ++block) {
    if (!switched) {
      if (const auto requested = requestedWindow_.load(std::memory_order_relaxed); requested != 0) {
        window = requested;
        switchBlock = block;
        switched = true;
        switchBlock_.store(block, std::memory_order_relaxed);
        window_.store(window, std::memory_order_relaxed);
        // Release: the channel that sees the switch sees where it starts and the new window.
        switched_.store(true, std::memory_order_release);
      }
    }
    WaitForRoom(block, window);
    if (stopping_.load(std::memory_order_acquire)) return;
    Slot& slot = SlotOf(block, switchBlock, window, switched);
    slot.error = ReadBlock(file_, slot.bytes, BufferSize, slot.count);
    const bool last = EndsTheReading(slot);
    if (last) finished_.store(true, std::memory_order_release);
    // Release: the slot's bytes, count and error are complete before the channel can see the
    // block. Sequentially consistent with the channel's store of channelWaits_ and load of
    // produced_: either the channel sees the new block or this thread sees that it sleeps.
    produced_.store(block + 1, std::memory_order_seq_cst);
    if (last || (channelWaits_.load(std::memory_order_seq_cst) &&
                 Reached(block + 1, wakeChannelAt_.load(std::memory_order_relaxed)))) {
      // Once per sleep: whoever clears the flag rings.
      if (channelWaits_.exchange(false, std::memory_order_acq_rel) || last) Ring(channelBell_);
    }
    if (last) return;
  }
}

// Waits until the ring has room for the block. Once the window is full, the thread sleeps until
// half of it is free again.
void ReadAhead::WaitForRoom(std::uint32_t block, std::uint32_t window) {
  // Acquire: the channel is done with a slot before the slot is read into again.
  std::uint32_t consumed = consumed_.load(std::memory_order_acquire);
  if (block - consumed < window) return;
  const std::uint32_t target = block - window / 2;
  std::uint32_t bell = readerBell_.load(std::memory_order_acquire);
  // Sequentially consistent with the channel's store of consumed_ and load of readerWaits_: either
  // the channel sees that this thread sleeps and rings, or this thread sees the new count.
  resumeAt_.store(target, std::memory_order_relaxed);
  readerWaits_.store(true, std::memory_order_seq_cst);
  consumed = consumed_.load(std::memory_order_seq_cst);
  while (!Reached(consumed, target) && !stopping_.load(std::memory_order_acquire)) {
    readerBell_.wait(bell, std::memory_order_acquire);
    bell = readerBell_.load(std::memory_order_acquire);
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
        Reached(consumed, resumeAt_.load(std::memory_order_relaxed)) &&
        readerWaits_.exchange(false, std::memory_order_acq_rel)) {
      Ring(readerBell_);
    }
  }
  if (taken_ == knownRead_) WaitForBlock();
  // The block has been seen read (acquire on produced_), so a switch before it is seen too.
  const bool switched = switched_.load(std::memory_order_acquire);
  const Slot& slot = SlotOf(taken_, switchBlock_.load(std::memory_order_relaxed),
                            window_.load(std::memory_order_relaxed), switched);
  ++taken_;
  holding_ = true;
  return {slot.bytes, slot.count, slot.error};
}

// Waits until the next block has been read: a short spin, then a sleep until a batch of blocks is
// ready or the reading has ended.
void ReadAhead::WaitForBlock() {
  // Acquire: pairs with the reading thread's release of produced_, so the slot is complete.
  std::uint32_t produced = produced_.load(std::memory_order_acquire);
  for (int spin = 0; produced == taken_ && spin < SpinsBeforeSleeping; ++spin) {
    Relax();
    produced = produced_.load(std::memory_order_acquire);
  }
  if (produced == taken_) {
    const std::uint32_t target =
        taken_ + std::min(MaxWakeBatch, window_.load(std::memory_order_relaxed) / 2);
    std::uint32_t bell = channelBell_.load(std::memory_order_acquire);
    wakeChannelAt_.store(target, std::memory_order_relaxed);
    channelWaits_.store(true, std::memory_order_seq_cst);
    produced = produced_.load(std::memory_order_seq_cst);
    while (!Reached(produced, target) && !finished_.load(std::memory_order_acquire)) {
      channelBell_.wait(bell, std::memory_order_acquire);
      bell = channelBell_.load(std::memory_order_acquire);
      produced = produced_.load(std::memory_order_acquire);
    }
    channelWaits_.store(false, std::memory_order_relaxed);
    produced = produced_.load(std::memory_order_acquire);
  }
  knownRead_ = produced;
}

void ReadAhead::Stop() {
  if (!running_) return;
  stopping_.store(true, std::memory_order_seq_cst);
  Ring(readerBell_);
  reader_.join();
  running_ = false;
  ringInUse.store(false, std::memory_order_release);
}

}  // namespace runtime
