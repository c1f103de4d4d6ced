// The reader thread of read_ahead.h: POSIX threads, futex waits and one io_uring queue per thread.
//
// Who may touch what:
//   claimed    the next batch to claim. Either thread claims batch k by moving it from k to k + 1,
//              so each batch is read once, by one queue; the reader claims only while the ring
//              has room, the program only the batch it needs next.
//   filled     a slot's batch number plus one, stored once its blocks and their results are in.
//   released   the batches the program is done with: their slots may be read into again.
//   lastBatch  no batch after it is claimed: it holds a block that is not handed out.
// A thread sleeps only after marking its wake-up word and finding, once marked, that what it waits
// for has still not come; the other thread changes what is waited for before it looks for the mark
// (both in one sequentially consistent order), so a sleep always meets its wake-up, and the futex
// compares the word with the value marked, so a wake-up that came in between is never lost.
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <span>

#include "common/io_uring_queue.h"
#include "common/platform_file.h"
#include "common/platform_file_posix.h"
#include "common/read_ahead.h"
#include "common/text_bytes.h"

namespace runtime {

namespace {

constexpr unsigned BatchBlocks = ReadAheadBatchBlocks;
constexpr std::uint64_t BatchBytes = std::uint64_t{BatchBlocks} * BufferSize;
// The reader's stack: it calls little more than the queue and fstat.
constexpr std::size_t ReaderStackBytes = 256 * 1024;
// The cache line of the processors this runs on (x86-64, most of aarch64): where lines are longer,
// BringTheSlotsLinesHere stores to some lines twice, which costs little.
constexpr std::size_t CacheLineBytes = 64;
// Words of a mask of processors: 8,192 processors with 64-bit words.
constexpr std::size_t MaskWords = 128;

// A word one thread sleeps on and the other wakes it by: a count of wake-ups, shifted left once,
// and the sleeper's mark in the lowest bit.
class WakeUp {
 public:
  // Marks the sleeper; the value to sleep on.
  std::uint32_t Mark() { return Word().fetch_or(Sleeper) | Sleeper; }
  // Sleeps unless the word has changed since it was marked; may return early.
  void Sleep(std::uint32_t marked) {
    ::syscall(SYS_futex, &word_, FUTEX_WAIT_PRIVATE, marked, nullptr, nullptr, 0);
  }
  void Wake() {
    if ((Word().fetch_add(Count) & Sleeper) == 0) return;
    Word().fetch_and(~Sleeper);
    ::syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }

 private:
  static constexpr std::uint32_t Sleeper = 1;
  static constexpr std::uint32_t Count = 2;
  std::atomic_ref<std::uint32_t> Word() { return std::atomic_ref<std::uint32_t>(word_); }
  alignas(4) std::uint32_t word_ = 0;
};

// One slot of the ring. Static, zero-initialised: a slot's pages are touched only when a batch is
// first read into it.
struct Slot {
  std::atomic<std::uint64_t> filled{0};
  unsigned usable = 0;  // blocks that lie below the file's size as seen once the reads were in
};

// The ring starts on a huge page and fills one: a first touch of a page costs some 20 us on a
// virtual machine, so a ring of a megabyte or more is asked for as one huge page (one fault instead
// of 256 or more, and at most 0.75 MiB held beyond what a ring of 1.25 MiB uses); a smaller ring
// keeps ordinary pages, of which it touches only its own.
constexpr std::size_t HugePageBytes = std::size_t{2} << 20;
constexpr std::size_t HugeRingBytes = std::size_t{1} << 20;
constexpr unsigned StoredBatches = static_cast<unsigned>(HugePageBytes / BatchBytes);
static_assert(MaxRingBatches <= StoredBatches);
alignas(HugePageBytes) unsigned char ringBytes[StoredBatches][BatchBlocks][BufferSize];
// A read's tag is its place in this table (slot * BatchBlocks + block), so that the tags of the two
// queues never meet.
int blockResults[MaxRingBatches * BatchBlocks];
Slot slots[MaxRingBatches];

int file = -1;
unsigned ringBatches = 0;
std::uint64_t startOffset = 0;
std::atomic<std::uint64_t> sizeSeen{0};
alignas(64) std::atomic<std::uint64_t> claimed{0};
alignas(64) std::atomic<std::uint64_t> released{0};
std::atomic<std::uint64_t> lastBatch{0};
std::atomic<bool> stopping{false};
std::atomic<bool> stopped{true};  // the reader has been let go of, or is being
WakeUp batchFilled;               // the program sleeps on it
WakeUp roomOrStop;                // the reader sleeps on it
ReadQueue readerQueue;
ReadQueue programQueue;
pthread_t reader;
// The processors the process may run on, as sched_getaffinity gives them, and the bytes of the mask
// the system filled in.
unsigned long processMask[MaskWords];
std::size_t processMaskBytes = 0;
unsigned long otherProcessors[MaskWords];
unsigned long thisProcessorOnly[MaskWords];
std::atomic<long> readerThread{0};  // its thread id once it has moved itself

unsigned WholeBlocksBelow(std::uint64_t size, std::uint64_t offset) {
  if (size <= offset) return 0;
  return static_cast<unsigned>(std::min<std::uint64_t>(BatchBlocks, (size - offset) / BufferSize));
}

void EndBatchesAt(std::uint64_t batch) {
  std::uint64_t last = lastBatch.load();
  while (batch < last && !lastBatch.compare_exchange_weak(last, batch)) {
  }
}

// A slot's lines were last used on the other processor (the program took its blocks from them, or
// the reader read into them), so each line the kernel copies a block into has first to come over
// from the other processor's cache; the copies, one block at a time, would wait for their lines
// one after the other. Stores from here, one to each line before the reads, are all under way at
// once, and the copies then find their lines here: on 2,000 x 2,000, with the reader reading every
// batch, a batch took it 94 us without them and 61 us with them.
// The bytes stored are overwritten by the reads, and no block is handed out that a read has not
// filled.
void BringTheSlotsLinesHere(unsigned char* bytes, std::size_t count) {
  for (std::size_t at = 0; at < count; at += CacheLineBytes) bytes[at] = 0;
}

// Reads the whole blocks of a batch that lie below the file's size as last seen, with the queue of
// the thread that claimed it, then asks the size again: a block that no longer lies below it is not
// handed out. A refused call hands out nothing of the batch.
void Fill(std::uint64_t batch, ReadQueue& queue) {
  const unsigned at = static_cast<unsigned>(batch % ringBatches);
  const std::uint64_t offset = startOffset + batch * BatchBytes;
  const unsigned count = WholeBlocksBelow(sizeSeen.load(), offset);
  int* const results = &blockResults[at * BatchBlocks];
  BringTheSlotsLinesHere(ringBytes[at][0], std::size_t{count} * BufferSize);
  for (unsigned block = 0; block < count; ++block) {
    results[block] = 0;  // a block whose completion never came is not full
    queue.QueueRead(file, offset + block * std::uint64_t{BufferSize}, ringBytes[at][block],
                    BufferSize, std::uint64_t{at} * BatchBlocks + block);
  }
  unsigned usable = 0;
  std::uint64_t size = 0;
  if (count > 0 && queue.SubmitAndWait(count, blockResults) &&
      InputFileSize(FileHandle{file}, size) == 0) {
    sizeSeen.store(size);
    usable = std::min(count, WholeBlocksBelow(size, offset));
  }
  const bool allFull = std::all_of(
      results, results + usable, [](int result) { return result == static_cast<int>(BufferSize); });
  if (usable < BatchBlocks || !allFull) EndBatchesAt(batch);
  slots[at].usable = usable;
  slots[at].filled.store(batch + 1);
  batchFilled.Wake();
}

// The reader sleeps only on a full ring or once the batches are over (it holds nothing the program
// could wait for then), and is woken once half of the ring is free: it then reads several batches
// in a row, instead of one batch and two futex calls each time the program is done with one. A
// program that stops releasing before that wakes it by the stop.
void WakeTheReaderOnceHalfTheRingIsFree() {
  const std::uint64_t free = released.load() + ringBatches - claimed.load();
  if (free >= std::max(1u, ringBatches / 2)) roomOrStop.Wake();
}

bool TryClaim(std::uint64_t batch) {
  std::uint64_t expected = batch;
  return claimed.compare_exchange_strong(expected, batch + 1);
}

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

constexpr std::size_t MaskWordBits = 8 * sizeof processMask[0];

unsigned long ProcessorBit(std::size_t processor) { return 1UL << (processor % MaskWordBits); }

// The processor this thread runs on; false where the system does not say or the process's
// processors as kept leave it out.
bool ThisProcessor(std::size_t& processor) {
  const int here = ::sched_getcpu();
  if (here < 0) return false;
  processor = static_cast<std::size_t>(here);
  return processor < processMaskBytes * 8 &&
         (processMask[processor / MaskWordBits] & ProcessorBit(processor)) != 0;
}

// The process's processors but the one this thread runs on, for the reader to start on; false where
// there is no other to name.
bool KeepTheOtherProcessors() {
  std::size_t here = 0;
  if (!ThisProcessor(here)) return false;
  std::copy(processMask, processMask + MaskWords, otherProcessors);
  otherProcessors[here / MaskWordBits] &= ~ProcessorBit(here);
  return std::any_of(otherProcessors, otherProcessors + MaskWords,
                     [](unsigned long word) { return word != 0; });
}

// A new thread is queued on the processor of the thread that made it, and would wait there until
// the program's time slice is over (1.8 to 3 ms were seen, the other processor idle): the program
// yields its processor once, and the reader, first thing, moves itself to another processor of the
// process, then may go anywhere the process may. Where the system refuses the calls, the reader
// runs where it is, which reads the same.
bool otherProcessorKept = false;

void MoveOffTheProgramsProcessor() {
  if (otherProcessorKept) ::syscall(SYS_sched_setaffinity, 0, processMaskBytes, otherProcessors);
  ::syscall(SYS_sched_setaffinity, 0, processMaskBytes, processMask);
}

// Whether the reader may claim the batch: no batch before it ended the batches, and the ring has
// room for it.
bool MayClaim(std::uint64_t batch) {
  return batch <= lastBatch.load() && batch < released.load() + ringBatches;
}

// The reader: claims the next batch while it may, and sleeps when it may not, until the program is
// done with a batch or stops it. It ends only at the stop (or on a fault of its own), even once the
// batches are over, so that its thread id is its own for as long as the stop may move it.
void* ReadBatches(void*) {
  MoveOffTheProgramsProcessor();
  // Known to the stop only once placed, so that the stop's move comes after the reader's own.
  readerThread.store(::syscall(SYS_gettid));
  // Named for whoever looks at the process's threads (top -H, /proc/PID/task/TID/comm): by itself,
  // in one call, where naming it from the program's thread would open a file of /proc.
  ::prctl(PR_SET_NAME, ReaderThreadName);
  // The reader's own queue is set up here, while the program goes on; where the system refuses it,
  // the program reads every batch itself.
  const bool queueOpen = readerQueue.Open(BatchBlocks);
  while (!stopping.load()) {
    if (const std::uint64_t batch = claimed.load(); queueOpen && MayClaim(batch)) {
      if (TryClaim(batch)) Fill(batch, readerQueue);
      continue;
    }
    const std::uint32_t marked = roomOrStop.Mark();
    if (stopping.load() || (queueOpen && MayClaim(claimed.load()))) continue;
    roomOrStop.Sleep(marked);
  }
  return nullptr;
}

// At the stop, the reader may be waiting for a processor behind another program's work for the rest
// of a time slice (4 ms was seen beside a busy processor), while this thread's processor is about
// to be idle: this thread waits for the reader now. So the reader is moved here to end.
void BringTheReaderHere() {
  std::size_t here = 0;
  const long thread = readerThread.load();
  if (thread == 0 || !ThisProcessor(here)) return;
  std::fill(thisProcessorOnly, thisProcessorOnly + MaskWords, 0UL);
  thisProcessorOnly[here / MaskWordBits] = ProcessorBit(here);
  ::syscall(SYS_sched_setaffinity, thread, processMaskBytes, thisProcessorOnly);
}

// The reader starts with every asynchronous signal blocked, so that none is ever delivered to it
// (the process's signals reach the program's thread as they would with no reader); the faults it
// could raise itself stay open, for the fault handler.
bool StartReader() {
  sigset_t blocked;
  sigset_t previous;
  sigfillset(&blocked);
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP}) {
    sigdelset(&blocked, signal);
  }
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, ReaderStackBytes);
  otherProcessorKept = KeepTheOtherProcessors();
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  const int created = pthread_create(&reader, &attributes, ReadBatches, nullptr);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  // The reader, queued on this processor, runs now and moves itself off it.
  if (created == 0 && otherProcessorKept) ::sched_yield();
  return created == 0;
}

}  // namespace

unsigned RingBatchesFor(std::uint64_t lineBytes) {
  const std::uint64_t wanted = (lineBytes + lineBytes / 4 + BatchBytes - 1) / BatchBytes;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(wanted, MinRingBatches, MaxRingBatches));
}

bool ReadAhead::Start(int fd, std::uint64_t offset, std::uint64_t sizeBytes,
                      unsigned ringBatchCount) {
  if (running_ || !stopped.load() || !MoreThanOneProcessor()) return false;
  if (!programQueue.Open(BatchBlocks)) return false;
  file = fd;
  ringBatches = std::clamp(ringBatchCount, 1u, MaxRingBatches);
  // A refusal leaves ordinary pages, which work the same.
  if (ringBatches * BatchBytes >= HugeRingBytes) ::madvise(ringBytes, HugePageBytes, MADV_HUGEPAGE);
  startOffset = offset;
  sizeSeen.store(sizeBytes);
  claimed.store(0);
  released.store(0);
  lastBatch.store(UINT64_MAX);
  stopping.store(false);
  readerThread.store(0);
  for (Slot& slot : slots) slot.filled.store(0);
  if (!StartReader()) {
    programQueue.Close();
    return false;
  }
  stopped.store(false);
  running_ = true;
  batch_ = 0;
  taken_ = false;
  next_ = usable_ = 0;
  return true;
}

// The program needs the batch: from its slot once filled, read by the program itself while no
// thread has claimed it, and otherwise waited for.
void ReadAhead::TakeBatch(std::uint64_t batch) {
  Slot& slot = slots[batch % ringBatches];
  for (;;) {
    if (slot.filled.load() == batch + 1) break;
    if (TryClaim(batch)) {
      Fill(batch, programQueue);
      break;
    }
    // The reader is reading it. Where reading is the slower part, the program reads the next
    // batch the ring has room for meanwhile, rather than wait: both threads read.
    if (const std::uint64_t later = claimed.load();
        later <= lastBatch.load() && later < batch + ringBatches && TryClaim(later)) {
      Fill(later, programQueue);
      continue;
    }
    const std::uint32_t marked = batchFilled.Mark();
    if (slot.filled.load() == batch + 1) break;
    batchFilled.Sleep(marked);
  }
  batch_ = batch;
  taken_ = true;
  next_ = 0;
  usable_ = slot.usable;
}

FullBlocks ReadAhead::Next() {
  if (!running_) return {nullptr, 0};
  if (!taken_) {
    TakeBatch(0);
  } else if (next_ == usable_) {
    // A batch with fewer usable blocks than a whole one ends at its first block not handed out.
    if (usable_ < BatchBlocks) return {nullptr, 0};
    // The bytes handed out last are no longer in use: the slot may be read into again.
    released.store(batch_ + 1);
    WakeTheReaderOnceHalfTheRingIsFree();
    TakeBatch(batch_ + 1);
  }
  const unsigned at = static_cast<unsigned>(batch_ % ringBatches);
  const int* const results = &blockResults[at * BatchBlocks];
  unsigned full = next_;
  while (full < usable_ && results[full] == static_cast<int>(BufferSize)) ++full;
  // The first block that is not full ends the batches: nothing from it on is handed out.
  usable_ = full;
  const FullBlocks blocks{ringBytes[at][next_], std::size_t{full - next_} * BufferSize};
  next_ = full;
  return blocks;
}

void ReadAhead::Stop() {
  if (!running_) return;
  // Before the stop is asked: until then the reader cannot have ended but by a fault.
  if (!stopping.load()) BringTheReaderHere();
  stopping.store(true);
  roomOrStop.Wake();
  // The report of a fault that interrupted a stop under way stops again: it leaves the wait to
  // the stop it interrupted, which never resumes, and the process ends with the report.
  if (stopped.exchange(true)) return;
  pthread_join(reader, nullptr);
  readerQueue.Close();
  programQueue.Close();
  running_ = false;
}

}  // namespace runtime
