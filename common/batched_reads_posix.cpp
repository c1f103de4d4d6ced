// io_uring by its raw system calls (no library): one submission queue of BatchBlocks entries, and
// a batch's reads unlinked, each at its own offset, all handed over in one call that waits for
// them. Unlinked reads cancel nothing: a block that is not taken only ends the batches, and the
// reads behind it are thrown away and made again block by block.
#include <linux/io_uring.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "common/batched_reads.h"
#include "common/platform_file_posix.h"
#include "common/text_bytes.h"

namespace runtime {

namespace {

static_assert(BufferSize == 128, "BatchMinimumBytes counts blocks of 128 bytes");

// One queue for the process: only the input channel reads in batches, and one is open at a time.
// Static, so that the blocks cost nothing until a file is read in batches.
struct Queue {
  int fd = -1;
  void* ring = MAP_FAILED;  // the submission and completion rings, one mapping when the kernel can
  std::size_t ringBytes = 0;
  void* completionRing = MAP_FAILED;  // MAP_FAILED when it shares the first mapping
  std::size_t completionRingBytes = 0;
  io_uring_sqe* entries = nullptr;
  std::size_t entriesBytes = 0;
  unsigned* submissionTail = nullptr;
  unsigned submissionMask = 0;
  unsigned* submissionArray = nullptr;
  unsigned* completionHead = nullptr;
  unsigned* completionTail = nullptr;
  unsigned completionMask = 0;
  io_uring_cqe* completions = nullptr;
  unsigned inFlight = 0;  // reads submitted whose completions have not been taken
};

Queue queue;
bool queueInUse = false;
// The blocks' bytes on cache-line boundaries, each block two whole lines, apart from the reads'
// completions: a byte count or a negated error number.
alignas(64) unsigned char blockBytes[BatchBlocks][BufferSize];
int blockResults[BatchBlocks];

// The answer the kernel gives to a probe of its operations: zeroed before each probe, as it asks.
alignas(io_uring_probe) unsigned char probeBytes[sizeof(io_uring_probe) +
                                                 256 * sizeof(io_uring_probe_op)];

// Interrupted calls in a row after which the batches give way to read.
constexpr int MaxInterruptions = 8;

template <typename T>
T* At(void* base, unsigned offset) {
  return reinterpret_cast<T*>(static_cast<unsigned char*>(base) + offset);
}

long Enter(unsigned toSubmit, unsigned minComplete) {
  return ::syscall(__NR_io_uring_enter, queue.fd, toSubmit, minComplete, IORING_ENTER_GETEVENTS,
                   nullptr, 0);
}

// The file systems whose reads of a regular file give io_uring what they give read: reads through
// the page cache, where a short count comes only at the end of the file and a read that comes back
// short is read on at the right offset. An overlay passes its reads to the layer that holds the
// file, which in practice is one of these. FUSE was seen to read the rest of a short block again at
// its start, repeating bytes; network file systems may give short counts anywhere.
bool IsPageCacheFileSystem(int fd) {
  struct statfs fileSystem;
  if (RetryingInterruptions([&] { return ::fstatfs(fd, &fileSystem); }) != 0) return false;
  switch (static_cast<std::uint32_t>(fileSystem.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC: return true;
    default: return false;
  }
}

// Completions of reads already submitted, up to the completion ring's tail: each block's result.
void TakeCompletions() {
  std::atomic_ref<unsigned> tail(*queue.completionTail);
  std::atomic_ref<unsigned> head(*queue.completionHead);
  unsigned taken = 0;
  // Acquire: the completion's fields (and the block's bytes) are complete once its tail is seen.
  for (unsigned at = head.load(std::memory_order_relaxed);
       at != tail.load(std::memory_order_acquire); ++at, ++taken) {
    const io_uring_cqe& completion = queue.completions[at & queue.completionMask];
    if (completion.user_data < BatchBlocks) blockResults[completion.user_data] = completion.res;
  }
  head.store(head.load(std::memory_order_relaxed) + taken, std::memory_order_release);
  queue.inFlight -= std::min(taken, queue.inFlight);
}

// Until no read of the queue can still write into a block. A queue that refuses even to wait still
// posts its completions: then the ring's descriptor is polled for them.
void WaitForReadsInFlight() {
  for (TakeCompletions(); queue.inFlight > 0; TakeCompletions()) {
    if (Enter(0, queue.inFlight) < 0 && errno != EINTR) {
      pollfd ring{queue.fd, POLLIN, 0};
      static_cast<void>(::poll(&ring, 1, 10));
    }
  }
}

// A queue whose rings could not all be mapped has submitted nothing and has no ring to wait on.
void CloseQueue() {
  if (queue.completionTail != nullptr) WaitForReadsInFlight();
  if (queue.entries != nullptr) ::munmap(queue.entries, queue.entriesBytes);
  if (queue.completionRing != MAP_FAILED) ::munmap(queue.completionRing, queue.completionRingBytes);
  if (queue.ring != MAP_FAILED) ::munmap(queue.ring, queue.ringBytes);
  if (queue.fd >= 0) ::close(queue.fd);
  queue = Queue{};
}

void* MapRing(int fd, std::size_t bytes, off_t which) {
  return ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, which);
}

// The read operation came with Linux 5.6, as did the probe: a kernel from 5.1 to 5.5 sets up a
// queue but refuses the probe, and would fail every read of it with EINVAL.
bool KernelHasReadOperation() {
  std::memset(probeBytes, 0, sizeof probeBytes);
  auto* probe = reinterpret_cast<io_uring_probe*>(probeBytes);
  if (::syscall(__NR_io_uring_register, queue.fd, IORING_REGISTER_PROBE, probe, 256) < 0) {
    return false;
  }
  return probe->last_op >= IORING_OP_READ && probe->ops_len > IORING_OP_READ &&
         (probe->ops[IORING_OP_READ].flags & IO_URING_OP_SUPPORTED) != 0;
}

// Any refusal (ENOSYS where there is no io_uring or a seccomp filter says so, EPERM where
// io_uring_disabled says so, ENOMEM or EPERM under a memory-lock limit) leaves the file to be read
// block by block.
bool OpenQueue() {
  io_uring_params params{};
  const long fd = ::syscall(__NR_io_uring_setup, BatchBlocks, &params);
  if (fd < 0) return false;
  queue.fd = static_cast<int>(fd);
  queue.ringBytes = params.sq_off.array + params.sq_entries * sizeof(unsigned);
  queue.completionRingBytes = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
  const bool oneMapping = (params.features & IORING_FEAT_SINGLE_MMAP) != 0;
  if (oneMapping && queue.completionRingBytes > queue.ringBytes) {
    queue.ringBytes = queue.completionRingBytes;
  }
  queue.ring = MapRing(queue.fd, queue.ringBytes, IORING_OFF_SQ_RING);
  if (queue.ring == MAP_FAILED) return CloseQueue(), false;
  void* completionRing = queue.ring;
  if (!oneMapping) {
    queue.completionRing = MapRing(queue.fd, queue.completionRingBytes, IORING_OFF_CQ_RING);
    if (queue.completionRing == MAP_FAILED) return CloseQueue(), false;
    completionRing = queue.completionRing;
  }
  queue.entriesBytes = params.sq_entries * sizeof(io_uring_sqe);
  void* entries = MapRing(queue.fd, queue.entriesBytes, IORING_OFF_SQES);
  if (entries == MAP_FAILED) return CloseQueue(), false;
  queue.entries = static_cast<io_uring_sqe*>(entries);
  queue.submissionTail = At<unsigned>(queue.ring, params.sq_off.tail);
  queue.submissionMask = *At<unsigned>(queue.ring, params.sq_off.ring_mask);
  queue.submissionArray = At<unsigned>(queue.ring, params.sq_off.array);
  queue.completionHead = At<unsigned>(completionRing, params.cq_off.head);
  queue.completionTail = At<unsigned>(completionRing, params.cq_off.tail);
  queue.completionMask = *At<unsigned>(completionRing, params.cq_off.ring_mask);
  queue.completions = At<io_uring_cqe>(completionRing, params.cq_off.cqes);
  if (!KernelHasReadOperation()) return CloseQueue(), false;
  return true;
}

void QueueRead(unsigned block, int fd, std::uint64_t offset) {
  const unsigned tail = *queue.submissionTail;
  const unsigned slot = tail & queue.submissionMask;
  io_uring_sqe& entry = queue.entries[slot];
  std::memset(&entry, 0, sizeof entry);
  entry.opcode = IORING_OP_READ;
  entry.fd = fd;
  entry.off = offset;
  entry.addr = reinterpret_cast<std::uintptr_t>(blockBytes[block]);
  entry.len = BufferSize;
  entry.user_data = block;
  queue.submissionArray[slot] = slot;
  // Release: the entry is complete before the kernel can see the new tail.
  std::atomic_ref<unsigned>(*queue.submissionTail).store(tail + 1, std::memory_order_release);
}

// Hands count queued reads to the kernel and waits for all of them. False when the system refused
// a call, or kept interrupting it: the reads it did take have then completed all the same.
bool SubmitAndWait(unsigned count) {
  unsigned unsubmitted = count;
  int interruptions = 0;
  while (unsubmitted > 0 || queue.inFlight > 0) {
    const long submitted = Enter(unsubmitted, unsubmitted + queue.inFlight);
    const bool refused = submitted < 0 && errno != EINTR;
    if (submitted > 0) {
      unsubmitted -= static_cast<unsigned>(submitted);
      queue.inFlight += static_cast<unsigned>(submitted);
    }
    const unsigned before = queue.inFlight;
    TakeCompletions();
    const bool progress = submitted > 0 || queue.inFlight < before;
    interruptions = progress ? 0 : interruptions + 1;
    if (refused || interruptions == MaxInterruptions) {
      WaitForReadsInFlight();
      return false;
    }
  }
  return true;
}

// A result read makes the call again for (an interruption, a descriptor not ready), or one the
// queue gives for reasons of its own: an operation or entry the kernel refuses, memory it could not
// get for the read. read decides what the block holds; where the file system's own error persists,
// read meets it too. (A cancellation is the file system's: unlinked reads cancel nothing.)
bool IsLeftToRead(int result) {
  switch (-result) {
    case EINTR:
    case EAGAIN:
    case EINVAL:
    case EOPNOTSUPP:
    case ENOMEM: return true;
    default: return false;
  }
}

// The file's size now, or false when the system will not say.
bool SizeNow(int fd, std::uint64_t& bytes) {
  struct stat status;
  if (RetryingInterruptions([&] { return ::fstat(fd, &status); }) != 0) return false;
  bytes = static_cast<std::uint64_t>(status.st_size);
  return true;
}

}  // namespace

bool BatchedReads::Start(FileHandle file, std::uint64_t offset, std::uint64_t regularFileBytes,
                         std::uint64_t lineBytes) {
  if (running_ || queueInUse) return false;
  if (regularFileBytes < offset || regularFileBytes - offset < BatchMinimumBytes) return false;
  if (!IsPageCacheFileSystem(static_cast<int>(file.raw))) return false;
  threaded_ = StartReadAhead(file, offset, regularFileBytes, lineBytes);
  if (!threaded_) {
    if (!OpenQueue()) return false;
    queueInUse = true;
  }
  running_ = true;
  over_ = false;
  repositionError_ = 0;
  file_ = file;
  startOffset_ = offset_ = offset;
  sizeSeen_ = regularFileBytes;
  batchBlocks_ = next_ = 0;
  return true;
}

void BatchedReads::Stop() {
  if (!running_) return;
  LetGoOfTheQueues();
  running_ = false;
}

// A reader thread where the rest of the file is long enough for it to pay, with a ring that holds
// a line and a quarter but no more than the rest of the file.
bool BatchedReads::StartReadAhead(FileHandle file, std::uint64_t offset,
                                  std::uint64_t regularFileBytes, std::uint64_t lineBytes) {
  const std::uint64_t rest = regularFileBytes - offset;
  if (rest < ReadAheadMinimumBytes) return false;
  const std::uint64_t batchBytes = std::uint64_t{ReadAheadBatchBlocks} * BufferSize;
  const auto ring = static_cast<unsigned>(
      std::min<std::uint64_t>(RingBatchesFor(lineBytes), (rest + batchBytes - 1) / batchBytes));
  return readAhead_.Start(static_cast<int>(file.raw), offset, regularFileBytes, ring);
}

// The reader thread is stopped and every read of both its queues has completed; or the channel's
// own queue is closed once its reads have.
void BatchedReads::LetGoOfTheQueues() {
  if (threaded_) {
    readAhead_.Stop();
    threaded_ = false;
  } else {
    CloseQueue();
    queueInUse = false;
  }
}

// Lets go of the queue, every read in flight completed, and puts the file where the channel reads
// on: at the first byte not taken.
void BatchedReads::EndBatches() {
  LetGoOfTheQueues();
  over_ = true;
  if (offset_ != startOffset_ &&
      ::lseek(static_cast<int>(file_.raw), static_cast<off_t>(offset_), SEEK_SET) < 0) {
    repositionError_ = ErrorNumberFor(errno, FileAction::Read);
  }
}

// Reads the whole blocks from offset_ on that lie below the file's size, a batch of them. The
// blocks that may be taken are those that still lie below it once the reads are in: a block read
// while the file shrank under it is read again by read, which sees where the file now ends.
// False when there is no such block or the system refused the batch.
bool BatchedReads::ReadBatch() {
  next_ = batchBlocks_ = 0;
  const auto wholeBlocksBelow = [this](std::uint64_t size) {
    return size <= offset_ ? 0u
                           : static_cast<unsigned>(std::min<std::uint64_t>(
                                 BatchBlocks, (size - offset_) / BufferSize));
  };
  const unsigned count = wholeBlocksBelow(sizeSeen_);
  if (count == 0) return false;
  const int fd = static_cast<int>(file_.raw);
  for (unsigned block = 0; block < count; ++block) {
    blockResults[block] = -EAGAIN;  // a block whose completion never came is left to read
    QueueRead(block, fd, offset_ + block * std::uint64_t{BufferSize});
  }
  if (!SubmitAndWait(count) || !SizeNow(fd, sizeSeen_)) return false;
  batchBlocks_ = std::min(count, wholeBlocksBelow(sizeSeen_));
  return batchBlocks_ > 0;
}

// The file's own answer at a block, taken as read takes it (a short count, the end of the file,
// EPIPE as the end of the data, an error number); what follows is read block by block.
ReadBlockResult BatchedReads::TakeFileAnswer(int result) {
  const unsigned char* bytes = blockBytes[next_];
  ReadBlockResult answer{bytes, 0, 0};
  if (result > 0) {
    answer.count = static_cast<std::size_t>(result);
  } else if (result < 0 && result != -EPIPE) {
    answer.error = ErrorNumberFor(-result, FileAction::Read);
  }
  offset_ += answer.count;
  // The data goes on only after a short count: a file that could not be put after it fails the
  // next read.
  EndBatches();
  return answer;
}

ReadBlockResult BatchedReads::Next() {
  if (over_) {
    if (repositionError_ != 0) return {blockBytes[0], 0, repositionError_};
    return {nullptr, 0, 0};
  }
  if (threaded_) {
    const FullBlocks blocks = readAhead_.Next();
    if (blocks.count == 0) return EndBatches(), Next();
    offset_ += blocks.count;
    return {blocks.bytes, blocks.count, 0};
  }
  if (next_ == batchBlocks_ && !ReadBatch()) return EndBatches(), Next();
  // The full blocks from here on lie one after the other, in the file and in memory: they are
  // handed out together, up to the first block that is not full.
  unsigned full = next_;
  while (full < batchBlocks_ && blockResults[full] == static_cast<int>(BufferSize)) ++full;
  if (full > next_) {
    const std::size_t count = std::size_t{full - next_} * BufferSize;
    const unsigned char* bytes = blockBytes[next_];
    next_ = full;
    offset_ += count;
    return {bytes, count, 0};
  }
  const int result = blockResults[next_];
  if (IsLeftToRead(result)) return EndBatches(), Next();
  return TakeFileAnswer(result);
}

}  // namespace runtime
