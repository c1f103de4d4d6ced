// The ring of read_ahead.h and the claims on it: one io_uring queue per thread, futex wake-ups.
//
// Who may touch what:
//   claimed    the next batch to claim. Either thread claims batch k by moving it from k to k + 1,
//              so each batch is read once, by one queue; each claims only a batch the ring has room
//              for and that no earlier batch ended the batches before.
//   filled     a slot's batch number plus one, stored once its blocks and their results are in.
//   released   the batches the program is done with: their slots may be read into again.
//   lastBatch  no batch after it is claimed: it hands out fewer than a whole batch of blocks.
//   stopping   no batch is claimed by the reader once it is set: the stop, or a refused futex call.
//   readerBusy the reader may hold a claim: set before it looks at stopping, cleared once its
//              batch is filled. The program, having set stopping, waits only while it is set.
// Every sleep is marked first and bounded (wake_up_linux.h); each side changes what the other waits
// for before it wakes it, in one sequentially consistent order. With no reader, nobody else claims,
// sleeps or wakes: the program's claims always succeed and its wake-ups find no sleeper.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>

#include "common/huge_page.h"
#include "common/platform_file.h"
#include "common/reading/io_uring_queue.h"
#include "common/reading/read_ahead.h"
#include "common/reading/reader_thread.h"
#include "common/reading/wake_up_linux.h"
#include "common/text_bytes.h"

namespace runtime {

namespace {

// The cache line of the processors this runs on (x86-64, most of aarch64): where lines are longer,
// BringTheSlotsLinesHere stores to some lines twice, which costs little.
constexpr std::size_t CacheLineBytes = 64;

// One slot of the ring. Static, zero-initialised: a slot's pages are touched only when a batch is
// first read into it.
struct Slot {
  std::atomic<std::uint64_t> filled{0};
  unsigned handedOut = 0;  // of its blocks (batch_rule.h)
};

// The ring starts on a huge page and fills one: the first touch of a page is dear, so a ring of a
// megabyte or more is asked for as one huge page (one fault instead of 256 or more, and at most
// 0.75 MiB held beyond what a ring of 1.25 MiB uses); a smaller ring keeps ordinary pages, of which
// it touches only its own.
constexpr std::size_t HugeRingBytes = std::size_t{1} << 20;
constexpr unsigned StoredBatches = static_cast<unsigned>(HugePageBytes / BatchBytes);
static_assert(MaxRingBatches <= StoredBatches);
static_assert(HugePageBytes + 512 * 1024 <= ReadAheadExtraBytes,
              "the ring, the reader's stack and its queue fit in what the manual page states");
alignas(HugePageBytes) unsigned char ringBytes[StoredBatches][BatchBlocks][BufferSize];
// A read's tag is its place in this table (slot * BatchBlocks + block), so that the tags of the two
// queues never meet.
int blockResults[MaxRingBatches * BatchBlocks];
Slot slots[MaxRingBatches];

int file = -1;
unsigned ringBatches = 0;
bool readerRuns = false;  // a reader thread was started for these batches
std::uint64_t startOffset = 0;
std::atomic<std::uint64_t> sizeSeen{0};
alignas(64) std::atomic<std::uint64_t> claimed{0};
alignas(64) std::atomic<std::uint64_t> released{0};
std::atomic<std::uint64_t> lastBatch{0};
std::atomic<bool> stopping{false};
std::atomic<bool> readerBusy{false};
std::atomic<bool> stopped{true};  // the stop has begun, or no reader runs
// The reader may still look at the claims above: set before it is made, cleared by the reader once
// it has left the ring for good. Until then no later run in the process may reset them.
std::atomic<bool> readerInTheRing{false};
WakeUp batchFilled;  // the program sleeps on it for a batch
WakeUp roomOrStop;   // the reader sleeps on it for room in the ring
WakeUp readerIdle;   // the program sleeps on it at the stop
ReadQueue programQueue;

// The reader's queue outlives the program: nobody waits for the reader's end, which may come after
// the program's static objects are destroyed, so its queue is never destroyed (the process's end
// lets go of it) and the reader closes it itself.
class ReaderQueue {
 public:
  ReaderQueue() { new (bytes_) ReadQueue(); }
  ReadQueue& operator*() { return *std::launder(reinterpret_cast<ReadQueue*>(bytes_)); }

 private:
  alignas(ReadQueue) unsigned char bytes_[sizeof(ReadQueue)];
};
ReaderQueue readerQueue;

std::uint64_t RingBytes(unsigned batches) {
  const std::uint64_t bytes = batches * BatchBytes;
  return bytes >= HugeRingBytes ? HugePageBytes : bytes;
}

void EndBatchesAt(std::uint64_t batch) {
  std::uint64_t last = lastBatch.load();
  while (batch < last && !lastBatch.compare_exchange_weak(last, batch)) {
  }
}

// The thread whose futex call was refused gives up on the reader: the reader claims nothing more
// and ends, and the program reads every batch after the one it waits for itself.
void GiveUpTheReader() { stopping.store(true); }

void Wake(WakeUp& wakeUp) {
  if (!wakeUp.Wake()) GiveUpTheReader();
}

// Sleeps on wakeUp until done says so; where the system refuses the sleep, gives up on the reader
// and looks again at once.
template <typename Done>
void SleepUntil(WakeUp& wakeUp, Done done) {
  while (!done()) {
    const std::uint32_t marked = wakeUp.Mark();
    if (done()) return;
    if (!wakeUp.Sleep(marked)) GiveUpTheReader();
  }
}

// A slot's lines were last used on the other processor (the program took its blocks from them, or
// the reader read into them), so each line the kernel copies a block into has first to come over
// from the other processor's cache; the copies, one block at a time, would wait for their lines
// one after the other. Stores from here, one to each line before the reads, are all under way at
// once, and the copies then find their lines here. The bytes stored are overwritten by the reads,
// and no block is handed out that a read has not filled.
void BringTheSlotsLinesHere(unsigned char* bytes, std::size_t count) {
  for (std::size_t at = 0; at < count; at += CacheLineBytes) bytes[at] = 0;
}

// Reads the whole blocks of a batch that lie below the file's size as last seen, with the queue of
// the thread that claimed it, then asks the size again and keeps what the rule hands out.
void Fill(std::uint64_t batch, ReadQueue& queue) {
  const unsigned at = static_cast<unsigned>(batch % ringBatches);
  const std::uint64_t offset = startOffset + batch * BatchBytes;
  const unsigned count = WholeBlocksBelow(sizeSeen.load(), offset);
  int* const results = &blockResults[at * BatchBlocks];
  if (readerRuns) BringTheSlotsLinesHere(ringBytes[at][0], std::size_t{count} * BufferSize);
  for (unsigned block = 0; block < count; ++block) {
    results[block] = 0;  // a block whose completion never came is not full
    queue.QueueRead(file, offset + block * std::uint64_t{BufferSize}, ringBytes[at][block],
                    BufferSize, std::uint64_t{at} * BatchBlocks + block);
  }
  unsigned handedOut = 0;
  std::uint64_t size = 0;
  if (count > 0 && queue.SubmitAndWait(count, blockResults) &&
      InputFileSize(FileHandle{file}, size) == 0) {
    sizeSeen.store(size);
    handedOut = HandedOutBlocks({results, count}, count, size, offset);
  }
  if (!BatchesGoOnAfter(handedOut)) EndBatchesAt(batch);
  slots[at].handedOut = handedOut;
  slots[at].filled.store(batch + 1);
  Wake(batchFilled);
}

// Whether a thread may claim the batch: no batch before it ended the batches, and the ring has
// room for it.
bool MayClaim(std::uint64_t batch) {
  return batch <= lastBatch.load() && RingHasRoomFor(batch, released.load(), ringBatches);
}

bool TryClaim(std::uint64_t batch) {
  std::uint64_t expected = batch;
  return claimed.compare_exchange_strong(expected, batch + 1);
}

// The reader sleeps only on a full ring, and is woken once half of it is free: it then reads
// several batches in a row, instead of one batch and two futex calls each time the program is done
// with one. The stop wakes it at once.
void WakeTheReaderOnceHalfTheRingIsFree() {
  const std::uint64_t free = released.load() + ringBatches - claimed.load();
  if (free >= std::max(1u, ringBatches / 2)) Wake(roomOrStop);
}

// Claims the next batch and reads it, if it may; whether the reader goes on. Busy while it may
// hold a claim, so that the stop waits for the reads it has in flight, and for nothing else.
bool ReadTheNextBatch() {
  readerBusy.store(true);
  const std::uint64_t batch = claimed.load();
  const bool mayClaim = !stopping.load() && MayClaim(batch);
  if (mayClaim && TryClaim(batch)) Fill(batch, *readerQueue);
  readerBusy.store(false);
  Wake(readerIdle);
  return mayClaim || (!stopping.load() && batch <= lastBatch.load());
}

// The reader: claims the next batch while it may, and sleeps while the ring is full, until the
// program is done with a batch or stops it. It ends once the batches are over or at the stop,
// whichever comes first; nobody waits for its end.
void ReadBatches() {
  // Its own queue is set up here, while the program goes on; where the system refuses it, the
  // program reads every batch itself.
  if ((*readerQueue).Open(BatchBlocks)) {
    while (ReadTheNextBatch()) {
      SleepUntil(roomOrStop, [] { return stopping.load() || MayClaim(claimed.load()); });
    }
    (*readerQueue).Close();
  }
  readerInTheRing.store(false);
}

// The reader, where one may start: a ring for the plan's lines, but no more than the rest of the
// file holds, and room for it under the memory limits (the ring and the reader's queue resident,
// the queue's rings mapped; the ring and the stack are static, mapped from the start).
void StartTheReader(std::uint64_t rest, ReadingPlan plan) {
  if (rest < ReadAheadMinimumBytes) return;
  const auto batches = static_cast<unsigned>(std::min<std::uint64_t>(
      RingBatchesFor(plan.lineBytes), (rest + BatchBytes - 1) / BatchBytes));
  constexpr std::uint64_t QueueBytes = 64 * 1024;
  if (!ReaderThreadMayStart(plan.programBytes + RingBytes(batches) + QueueBytes, QueueBytes)) {
    return;
  }
  ringBatches = batches;
  // A refusal leaves ordinary pages, which work the same.
  if (RingBytes(batches) == HugePageBytes) ::madvise(ringBytes, HugePageBytes, MADV_HUGEPAGE);
  readerRuns = true;
  readerInTheRing.store(true);
  if (StartReaderThread(ReadBatches)) return;
  readerInTheRing.store(false);
  readerRuns = false;
  ringBatches = 1;
}

}  // namespace

void ReaderThreadEnds() {
  stopping.store(true);
  readerBusy.store(false);
}

unsigned RingBatchesFor(std::uint64_t lineBytes) {
  const std::uint64_t wanted = (lineBytes + lineBytes / 4 + BatchBytes - 1) / BatchBytes;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(wanted, MinRingBatches, MaxRingBatches));
}

bool ReadAhead::Start(int fd, std::uint64_t offset, std::uint64_t sizeBytes, ReadingPlan plan) {
  // A reader stopped by an earlier run that has not yet left the ring would take this run's claims
  // for its own: until it has, the channel reads block by block, which reads the same.
  if (running_ || !stopped.load() || readerInTheRing.load()) return false;
  // The program's queue first, the same way whether a reader follows or not.
  if (!programQueue.Open(BatchBlocks)) return false;
  file = fd;
  ringBatches = 1;
  readerRuns = false;
  startOffset = offset;
  sizeSeen.store(sizeBytes);
  claimed.store(0);
  released.store(0);
  lastBatch.store(UINT64_MAX);
  stopping.store(false);
  readerBusy.store(false);
  for (Slot& slot : slots) slot.filled.store(0);
  StartTheReader(sizeBytes - offset, plan);
  stopped.store(false);
  running_ = true;
  batch_ = 0;
  taken_ = false;
  handedOut_ = 0;
  return true;
}

// The program needs the batch: from its slot once filled, read by the program itself while no
// thread has claimed it, and otherwise waited for.
void ReadAhead::TakeBatch(std::uint64_t batch) {
  Slot& slot = slots[batch % ringBatches];
  const auto isFilled = [&slot, batch] { return slot.filled.load() == batch + 1; };
  while (!isFilled()) {
    if (TryClaim(batch)) {
      Fill(batch, programQueue);
      break;
    }
    // The reader is reading it. Where reading is the slower part, the program reads the next
    // batch the ring has room for meanwhile, rather than wait: both threads read.
    if (const std::uint64_t later = claimed.load(); MayClaim(later) && TryClaim(later)) {
      Fill(later, programQueue);
      continue;
    }
    SleepUntil(batchFilled, isFilled);
  }
  batch_ = batch;
  taken_ = true;
  handedOut_ = slot.handedOut;
}

FullBlocks ReadAhead::Next() {
  if (!running_) return {nullptr, 0};
  if (!taken_) {
    TakeBatch(0);
  } else {
    if (!BatchesGoOnAfter(handedOut_)) return {nullptr, 0};
    // The bytes handed out last are no longer in use: the slot may be read into again.
    released.store(batch_ + 1);
    WakeTheReaderOnceHalfTheRingIsFree();
    TakeBatch(batch_ + 1);
  }
  const unsigned at = static_cast<unsigned>(batch_ % ringBatches);
  return {ringBytes[at][0], std::size_t{handedOut_} * BufferSize};
}

void ReadAhead::Stop() {
  if (!running_) return;
  stopping.store(true);
  Wake(roomOrStop);
  // The report of a fault that interrupted a stop under way only asks: the process ends with the
  // report.
  if (stopped.exchange(true)) return;
  SleepUntil(readerIdle, [] { return !readerBusy.load(); });
  programQueue.Close();
  running_ = false;
}

}  // namespace runtime
