// Reading a file's batches ahead of the program on a thread of its own, which the program helps.
//
// The batches of batched_reads.h, read by a reader thread into a ring of batch slots while the
// program works on the blocks it has, so that reading and the program's own work overlap where a
// second processor is free. Batch k is the BatchBlocks blocks from the start offset plus k whole
// batches; either thread claims the next batch in file order, reads it with a queue of its own (a
// queue's submission side has one producer), asks the file's size once its reads are in, and marks
// the slot filled. The program, needing batch k, takes it from its slot when it is filled, waits
// (without spinning) when the reader has claimed it and is reading it, and otherwise claims it and
// reads it itself: where the reader gets no processor, the program reads every batch itself as it
// would with no thread, one batch at a time.
//
// The blocks are handed out exactly as the program's own batches hand them out: front to back,
// each byte once, and only full blocks of BufferSize bytes that lie below the file's size as seen
// once their batch is in. The first block that is not so (a short count, the end of the file, an
// error number, a cancellation, a completion that never came, a refused call) ends the batches for
// good: Next says so, and the channel reads that block again itself, at its offset. No batch past
// one that holds such a block is claimed, and the reader never claims a batch more than the ring
// ahead of the one the program works on: nothing is read past what the program would have read in
// batches by more than the ring.
//
// Only where it can pay: Start says no where the process may run on one processor only, and
// where the system refuses a queue or the thread; the channel then reads its batches on its own
// thread. The reader thread blocks every asynchronous signal, so that those reach the program's
// thread as they would with no reader, and none of the synchronous ones: the fault handler hands a
// fault on the reader to the program's thread, which reports it (startup.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace runtime {

// Blocks per batch: the 32 KiB batches the program reads on its own thread.
constexpr unsigned ReadAheadBatchBlocks = 256;
// The reader thread starts only where this much of the file remains: below it, the labelling of the
// rest takes about as long as starting the thread, setting up its queue and letting go of both (a
// comb of 200 KB ran 1.12 to 1.14 times as long with the thread as without).
constexpr std::uint64_t ReadAheadMinimumBytes = 1024 * 1024;

// Batches in the ring for lines of lineBytes: four at least (a batch being read while the program
// works on another), and room for a line and a quarter, so that the reader can read the next line
// while the program works on a long one; at most MaxRingBatches (1.25 MiB).
unsigned RingBatchesFor(std::uint64_t lineBytes);
constexpr unsigned MinRingBatches = 4;
constexpr unsigned MaxRingBatches = 40;

// The reader thread's name, as the system shows it.
constexpr char ReaderThreadName[] = "reader";

struct FullBlocks {
  const unsigned char* bytes;  // stays valid until the next call of Next
  std::size_t count;           // whole blocks' bytes; 0 once the batches are over
};

class ReadAhead {
 public:
  // Starts the reader on fd from offset, where the file is sizeBytes long, with a ring of
  // ringBatches batches. False, with nothing held, where it cannot pay or is refused.
  bool Start(int fd, std::uint64_t offset, std::uint64_t sizeBytes, unsigned ringBatches);
  bool Running() const { return running_; }
  // The next full blocks in file order, one after the other in memory.
  FullBlocks Next();
  // Stops the reader and waits until no read of either thread's queue is in flight. Called again,
  // or from a fault handler that interrupted it, it only asks the reader to stop.
  void Stop();

 private:
  void TakeBatch(std::uint64_t batch);

  bool running_ = false;
  bool taken_ = false;       // whether the program has taken its first batch
  std::uint64_t batch_ = 0;  // the batch the program takes blocks from
  unsigned next_ = 0;        // its next block
  unsigned usable_ = 0;      // its blocks that may be handed out: full, below the size
};

}  // namespace runtime
