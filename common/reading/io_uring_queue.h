// One io_uring queue of reads, by the kernel's raw system calls (no library): set up, mapped, fed
// reads of a caller's buffers, waited on, and closed only once nothing can still write into them.
//
// The queue knows nothing of files, blocks or outcomes: each read is N bytes at an offset of a
// descriptor into a buffer of the caller's, with a tag, and its completion (a byte count or a
// negated error number) lands in the caller's table of results at that tag. What a result means
// is the caller's to decide (batched_reads.h).
//
// Each queue is an object of its own, with no heap memory: it holds only its descriptor and the
// pointers into its mapped rings. Several may be open at once, one per thread that submits; a
// queue itself is used by one thread at a time. Reads are unlinked, each at its own offset, so one
// read's outcome cancels none of the others.
//
// Open says no whenever the system refuses any step (no such call, a seccomp filter that answers
// with an error number, the io_uring_disabled switch, a memory-lock limit, a mapping refused) or
// the kernel has no read operation; the queue is then closed and holds nothing. SubmitAndWait
// says no when the system refuses a call or keeps interrupting it; the reads it did take have
// completed all the same when it returns. Close, and the destructor, wait for every read in flight
// before letting go of the rings: a buffer a queue has been given may be reused once it is closed.
// Linux only.
#pragma once

#include <sys/syscall.h>

#include <cstddef>
#include <cstdint>
#include <span>

struct io_uring_sqe;
struct io_uring_cqe;
struct io_uring_params;

namespace runtime {

// The queue's calls: refused or trapped, Open or SubmitAndWait says no.
inline constexpr long QueueCalls[] = {SYS_io_uring_setup, SYS_io_uring_enter,
                                      SYS_io_uring_register};

class ReadQueue {
 public:
  ReadQueue() = default;
  ~ReadQueue() { Close(); }
  ReadQueue(const ReadQueue&) = delete;
  ReadQueue& operator=(const ReadQueue&) = delete;

  // Sets up a queue with room for entries reads at a time (a power of two). False, with nothing
  // held, when the system refuses it or has no read operation.
  bool Open(unsigned entries);
  bool IsOpen() const { return fd_ >= 0; }

  // Queues a read of bytes bytes at offset of fd into buffer; its result goes to the tag's place in
  // the results table SubmitAndWait is given. At most the queue's entries reads between two
  // submissions.
  void QueueRead(int fd, std::uint64_t offset, void* buffer, unsigned bytes, std::uint64_t tag);

  // Hands the count reads queued since the last call to the kernel and waits until every one has
  // completed, each result stored at resultsByTag[tag] (a tag past the table's end is dropped).
  // False when the system refused a call or kept interrupting it; every read it took has completed
  // then too, with its result stored, and the places of reads it never took are left as they were.
  bool SubmitAndWait(unsigned count, std::span<int> resultsByTag);

  // Waits for every read in flight, then lets go of the rings and the descriptor. Nothing when not
  // open.
  void Close();

 private:
  long Enter(unsigned toSubmit, unsigned minComplete) const;
  bool MapRings(const io_uring_params& params);
  bool KernelHasReadOperation() const;
  void TakeCompletions(std::span<int> resultsByTag);
  void WaitForReadsInFlight(std::span<int> resultsByTag);

  int fd_ = -1;
  void* ring_ = nullptr;  // the submission and completion rings, one mapping when the kernel can
  std::size_t ringBytes_ = 0;
  void* completionRing_ = nullptr;  // nullptr when it shares the first mapping
  std::size_t completionRingBytes_ = 0;
  io_uring_sqe* entries_ = nullptr;
  std::size_t entriesBytes_ = 0;
  unsigned* submissionTail_ = nullptr;
  unsigned submissionMask_ = 0;
  unsigned* submissionArray_ = nullptr;
  unsigned* completionHead_ = nullptr;
  unsigned* completionTail_ = nullptr;
  unsigned completionMask_ = 0;
  io_uring_cqe* completions_ = nullptr;
  unsigned inFlight_ = 0;  // reads submitted whose completions have not been taken
};

}  // namespace runtime
