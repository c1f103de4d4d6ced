// The queue of io_uring_queue.h: io_uring_setup, the three mappings (or two where the kernel shares
// the rings' mapping), a probe for the read operation, and io_uring_enter to submit and to wait.
#include <linux/io_uring.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "common/reading/io_uring_queue.h"

namespace runtime {

namespace {

// Interrupted calls in a row after which SubmitAndWait gives up.
constexpr int MaxInterruptions = 8;
// Operations the probe asks about: every one the kernel may name.
constexpr unsigned ProbeOperations = 256;

template <typename T>
T* At(void* base, unsigned offset) {
  return reinterpret_cast<T*>(static_cast<unsigned char*>(base) + offset);
}

// nullptr where the mapping was refused.
void* MapRing(int fd, std::size_t bytes, off_t which) {
  void* const mapping =
      ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, which);
  return mapping == MAP_FAILED ? nullptr : mapping;
}

}  // namespace

long ReadQueue::Enter(unsigned toSubmit, unsigned minComplete) const {
  return ::syscall(__NR_io_uring_enter, fd_, toSubmit, minComplete, IORING_ENTER_GETEVENTS, nullptr,
                   0);
}

bool ReadQueue::Open(unsigned entries) {
  Close();
  io_uring_params params{};
  const long fd = ::syscall(__NR_io_uring_setup, entries, &params);
  if (fd < 0) return false;
  fd_ = static_cast<int>(fd);
  if (!MapRings(params) || !KernelHasReadOperation()) {
    Close();
    return false;
  }
  return true;
}

bool ReadQueue::MapRings(const io_uring_params& params) {
  ringBytes_ = params.sq_off.array + params.sq_entries * sizeof(unsigned);
  completionRingBytes_ = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
  const bool oneMapping = (params.features & IORING_FEAT_SINGLE_MMAP) != 0;
  if (oneMapping && completionRingBytes_ > ringBytes_) ringBytes_ = completionRingBytes_;
  ring_ = MapRing(fd_, ringBytes_, IORING_OFF_SQ_RING);
  if (ring_ == nullptr) return false;
  void* completionRing = ring_;
  if (!oneMapping) {
    completionRing_ = MapRing(fd_, completionRingBytes_, IORING_OFF_CQ_RING);
    if (completionRing_ == nullptr) return false;
    completionRing = completionRing_;
  }
  entriesBytes_ = params.sq_entries * sizeof(io_uring_sqe);
  entries_ = static_cast<io_uring_sqe*>(MapRing(fd_, entriesBytes_, IORING_OFF_SQES));
  if (entries_ == nullptr) return false;
  submissionTail_ = At<unsigned>(ring_, params.sq_off.tail);
  submissionMask_ = *At<unsigned>(ring_, params.sq_off.ring_mask);
  submissionArray_ = At<unsigned>(ring_, params.sq_off.array);
  completionHead_ = At<unsigned>(completionRing, params.cq_off.head);
  completionTail_ = At<unsigned>(completionRing, params.cq_off.tail);
  completionMask_ = *At<unsigned>(completionRing, params.cq_off.ring_mask);
  completions_ = At<io_uring_cqe>(completionRing, params.cq_off.cqes);
  return true;
}

// The read operation came with Linux 5.6, as did the probe: a kernel from 5.1 to 5.5 sets up a
// queue but refuses the probe, and would fail every read of it with EINVAL. The answer lands on
// the caller's stack, so that queues on several threads probe apart; zeroed, as the kernel asks.
bool ReadQueue::KernelHasReadOperation() const {
  alignas(io_uring_probe) unsigned char
      probeBytes[sizeof(io_uring_probe) + ProbeOperations * sizeof(io_uring_probe_op)] = {};
  auto* probe = reinterpret_cast<io_uring_probe*>(probeBytes);
  if (::syscall(__NR_io_uring_register, fd_, IORING_REGISTER_PROBE, probe, ProbeOperations) < 0) {
    return false;
  }
  return probe->last_op >= IORING_OP_READ && probe->ops_len > IORING_OP_READ &&
         (probe->ops[IORING_OP_READ].flags & IO_URING_OP_SUPPORTED) != 0;
}

void ReadQueue::QueueRead(int fd, std::uint64_t offset, void* buffer, unsigned bytes,
                          std::uint64_t tag) {
  const unsigned tail = *submissionTail_;
  const unsigned slot = tail & submissionMask_;
  io_uring_sqe& entry = entries_[slot];
  std::memset(&entry, 0, sizeof entry);
  entry.opcode = IORING_OP_READ;
  entry.fd = fd;
  entry.off = offset;
  entry.addr = reinterpret_cast<std::uintptr_t>(buffer);
  entry.len = bytes;
  entry.user_data = tag;
  submissionArray_[slot] = slot;
  // Release: the entry is complete before the kernel can see the new tail.
  std::atomic_ref<unsigned>(*submissionTail_).store(tail + 1, std::memory_order_release);
}

// Completions of reads already submitted, up to the completion ring's tail.
void ReadQueue::TakeCompletions(std::span<int> resultsByTag) {
  std::atomic_ref<unsigned> tail(*completionTail_);
  std::atomic_ref<unsigned> head(*completionHead_);
  unsigned taken = 0;
  // Acquire: the completion's fields (and the buffer's bytes) are complete once its tail is seen.
  for (unsigned at = head.load(std::memory_order_relaxed);
       at != tail.load(std::memory_order_acquire); ++at, ++taken) {
    const io_uring_cqe& completion = completions_[at & completionMask_];
    if (completion.user_data < resultsByTag.size()) {
      resultsByTag[static_cast<std::size_t>(completion.user_data)] = completion.res;
    }
  }
  head.store(head.load(std::memory_order_relaxed) + taken, std::memory_order_release);
  inFlight_ -= std::min(taken, inFlight_);
}

// Until no read of the queue can still write into a buffer. A queue that refuses even to wait still
// posts its completions: then the ring's descriptor is polled for them.
void ReadQueue::WaitForReadsInFlight(std::span<int> resultsByTag) {
  for (TakeCompletions(resultsByTag); inFlight_ > 0; TakeCompletions(resultsByTag)) {
    if (Enter(0, inFlight_) < 0 && errno != EINTR) {
      pollfd ring{fd_, POLLIN, 0};
      static_cast<void>(::poll(&ring, 1, 10));
    }
  }
}

bool ReadQueue::SubmitAndWait(unsigned count, std::span<int> resultsByTag) {
  unsigned unsubmitted = count;
  int interruptions = 0;
  while (unsubmitted > 0 || inFlight_ > 0) {
    const long submitted = Enter(unsubmitted, unsubmitted + inFlight_);
    const bool refused = submitted < 0 && errno != EINTR;
    if (submitted > 0) {
      unsubmitted -= static_cast<unsigned>(submitted);
      inFlight_ += static_cast<unsigned>(submitted);
    }
    const unsigned before = inFlight_;
    TakeCompletions(resultsByTag);
    const bool progress = submitted > 0 || inFlight_ < before;
    interruptions = progress ? 0 : interruptions + 1;
    if (refused || interruptions == MaxInterruptions) {
      WaitForReadsInFlight(resultsByTag);
      return false;
    }
  }
  return true;
}

// A queue whose rings could not all be mapped has submitted nothing and has no ring to wait on.
void ReadQueue::Close() {
  if (fd_ < 0) return;
  if (completionTail_ != nullptr) WaitForReadsInFlight({});
  if (entries_ != nullptr) ::munmap(entries_, entriesBytes_);
  if (completionRing_ != nullptr) ::munmap(completionRing_, completionRingBytes_);
  if (ring_ != nullptr) ::munmap(ring_, ringBytes_);
  ::close(fd_);
  fd_ = -1;
  ring_ = completionRing_ = nullptr;
  entries_ = nullptr;
  submissionTail_ = submissionArray_ = completionHead_ = completionTail_ = nullptr;
  completions_ = nullptr;
  ringBytes_ = completionRingBytes_ = entriesBytes_ = 0;
  submissionMask_ = completionMask_ = inFlight_ = 0;
}

}  // namespace runtime
