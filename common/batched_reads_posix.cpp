// io_uring by its raw system calls (no library): one submission queue of BatchBlocks entries, and
// the reads of a batch linked in file order (IOSQE_IO_LINK), so that a read that fails or comes
// back short cancels the ones behind it (-ECANCELED) instead of letting them read past it.
#include <linux/io_uring.h>
#include <sys/mman.h>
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

struct Block {
  int result;  // the read's completion: a byte count or a negated error number
  unsigned char bytes[BufferSize];
};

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
};

Queue queue;
bool queueInUse = false;
Block blocks[BatchBlocks];

template <typename T>
T* At(void* base, unsigned offset) {
  return reinterpret_cast<T*>(static_cast<unsigned char*>(base) + offset);
}

void* MapRing(int fd, std::size_t bytes, off_t which) {
  return ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, which);
}

void CloseQueue() {
  if (queue.entries != nullptr) ::munmap(queue.entries, queue.entriesBytes);
  if (queue.completionRing != MAP_FAILED) ::munmap(queue.completionRing, queue.completionRingBytes);
  if (queue.ring != MAP_FAILED) ::munmap(queue.ring, queue.ringBytes);
  if (queue.fd >= 0) ::close(queue.fd);
  queue = Queue{};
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
  return true;
}

void QueueRead(unsigned block, int fd, std::uint64_t offset, bool linked) {
  const unsigned tail = *queue.submissionTail;
  const unsigned slot = tail & queue.submissionMask;
  io_uring_sqe& entry = queue.entries[slot];
  std::memset(&entry, 0, sizeof entry);
  entry.opcode = IORING_OP_READ;
  entry.fd = fd;
  entry.off = offset;
  entry.addr = reinterpret_cast<std::uintptr_t>(blocks[block].bytes);
  entry.len = BufferSize;
  entry.user_data = block;
  if (linked) entry.flags = IOSQE_IO_LINK;
  queue.submissionArray[slot] = slot;
  // Release: the entry is complete before the kernel can see the new tail.
  std::atomic_ref<unsigned>(*queue.submissionTail).store(tail + 1, std::memory_order_release);
}

unsigned TakeCompletions() {
  std::atomic_ref<unsigned> tail(*queue.completionTail);
  std::atomic_ref<unsigned> head(*queue.completionHead);
  unsigned taken = 0;
  // Acquire: the completion's fields (and the block's bytes) are complete once its tail is seen.
  for (unsigned at = head.load(std::memory_order_relaxed);
       at != tail.load(std::memory_order_acquire); ++at, ++taken) {
    const io_uring_cqe& completion = queue.completions[at & queue.completionMask];
    blocks[completion.user_data].result = completion.res;
  }
  head.store(head.load(std::memory_order_relaxed) + taken, std::memory_order_release);
  return taken;
}

// A read that the system would have the caller make again: the read path makes it again at once.
bool IsReadAgain(int result) {
  return result == -ECANCELED || result == -EINTR || result == -EAGAIN;
}

}  // namespace

bool BatchedReads::Start(FileHandle file, std::uint64_t offset, std::uint64_t regularFileBytes) {
  if (running_ || queueInUse) return false;
  if (regularFileBytes < offset || regularFileBytes - offset < BatchMinimumBytes) return false;
  if (!OpenQueue()) return false;
  queueInUse = true;
  running_ = true;
  anyBatch_ = false;
  file_ = file;
  offset_ = offset;
  fileBytes_ = regularFileBytes;
  batchBlocks_ = next_ = 0;
  return true;
}

void BatchedReads::Stop() {
  if (!running_) return;
  // Closing the queue waits for, or cancels, whatever it still has in flight.
  CloseQueue();
  queueInUse = false;
  running_ = false;
}

// Reads the next count blocks from offset_ on into blocks, waiting for every one of them.
// False when the system refused the first batch outright: the file is then still where the
// channel's own reads left it, since batched reads name their offsets and never move it.
bool BatchedReads::SubmitBatch(unsigned count) {
  const int fd = static_cast<int>(file_.raw);
  for (unsigned block = 0; block < count; ++block) {
    blocks[block].result = -ECANCELED;
    QueueRead(block, fd, offset_ + block * std::uint64_t{BufferSize}, block + 1 < count);
  }
  unsigned unsubmitted = count;
  unsigned completed = 0;
  while (completed < count) {
    const long submitted = ::syscall(__NR_io_uring_enter, queue.fd, unsubmitted, count - completed,
                                     IORING_ENTER_GETEVENTS, nullptr, 0);
    if (submitted < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EBUSY) continue;
      if (!anyBatch_) return false;
      // The outcome of the first block not read is the refusal; nothing after it is ever taken.
      const int refusal = errno;
      completed += TakeCompletions();
      for (unsigned block = 0; block < count; ++block) {
        if (IsReadAgain(blocks[block].result)) {
          blocks[block].result = -refusal;
          break;
        }
      }
      break;
    }
    unsubmitted -= static_cast<unsigned>(submitted);
    completed += TakeCompletions();
  }
  anyBatch_ = true;
  batchBlocks_ = count;
  next_ = 0;
  return true;
}

// Whole blocks only, up to the file's size when it was opened: a read that comes back short is read
// on by the kernel for the rest of its length, and through FUSE with direct I/O that second read
// was seen to go to the same offset again, repeating bytes. The block that holds the end of the
// file, and anything after it, are read block by block.
unsigned BatchedReads::BlocksOfNextBatch() const {
  if (offset_ >= fileBytes_) return 0;
  return static_cast<unsigned>(
      std::min<std::uint64_t>(BatchBlocks, (fileBytes_ - offset_) / BufferSize));
}

// The channel reads on by itself, with the file where the batches left it.
ReadBlockResult BatchedReads::ReadOnBlockByBlock() {
  const bool moved = anyBatch_;
  Stop();
  const int fd = static_cast<int>(file_.raw);
  if (moved && ::lseek(fd, static_cast<off_t>(offset_), SEEK_SET) < 0) {
    return {blocks[0].bytes, 0, ErrorNumberFor(errno, FileAction::Read)};
  }
  std::size_t count = 0;
  const int error = ReadBlock(file_, blocks[0].bytes, BufferSize, count);
  return {blocks[0].bytes, count, error};
}

ReadBlockResult BatchedReads::Next() {
  if (next_ == batchBlocks_ || IsReadAgain(blocks[next_].result)) {
    const unsigned count = BlocksOfNextBatch();
    if (count == 0 || !SubmitBatch(count)) return ReadOnBlockByBlock();
  }
  const Block& block = blocks[next_++];
  if (block.result == -EPIPE) return {block.bytes, 0, 0};
  if (block.result < 0) return {block.bytes, 0, ErrorNumberFor(-block.result, FileAction::Read)};
  offset_ += static_cast<std::uint64_t>(block.result);
  return {block.bytes, static_cast<std::size_t>(block.result), 0};
}

}  // namespace runtime
