// Reading a file's batches ahead of the program on a thread of its own, which the program helps.
//
// The batches of batch_rule.h, read by a reader thread (reader_thread.h) into a ring of batch
// slots while the program works on the blocks it has, so that reading and the program's own work
// overlap where a second processor is free. Batch k is the BatchBlocks blocks from the start
// offset plus k whole batches, and goes to slot k mod the ring's batches; either thread claims the
// next batch in file order, reads it with a queue of its own (a queue's submission side has one
// producer), asks the file's size once its reads are in, and marks the slot filled. The program,
// needing batch k, takes it from its slot once filled; reads it itself while nobody has claimed
// it; and, while the reader is reading it, reads the next batch the ring has room for instead of
// waiting, or else waits without spinning. Where the reader gets no processor, the program reads
// every batch itself, one at a time, as it would with no thread.
//
// The blocks are handed out by the rule of batch_rule.h, exactly as the program's own batches hand
// them out. The first block not handed out ends the batches for good: Next says so, and the
// channel reads that block again itself, at its offset. No batch past the one that holds it is
// claimed, and none before the ring has room for it (RingHasRoomFor): nothing is read past what
// the program would have read in batches by more than the ring.
//
// Only where it can pay and the system allows it: Start says no where the process may run on one
// processor only, where the memory limits leave no room for the ring and the reader
// (ReadAheadExtraBytes), and where the system refuses a queue or the thread; the channel then reads
// its batches on its own thread. A call refused later (a futex call, the thread's placement, its
// exit) gives up on the thread at most: the program reads the rest itself, with the same outcome.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/reading/batch_rule.h"

namespace runtime {

// The reader thread starts only where this much of the file remains: below it, labelling the rest
// takes about as long as starting the thread, setting up its queue and letting go of both (the
// benchmarks of read_ahead.sh, docs/performance.md).
constexpr std::uint64_t ReadAheadMinimumBytes = 1024 * 1024;

// Batches in the ring for lines of lineBytes: four at least (a batch being read while the program
// works on another), and room for a line and a quarter, so that the reader can read the next line
// while the program works on a long one; at most MaxRingBatches (1.25 MiB).
unsigned RingBatchesFor(std::uint64_t lineBytes);
constexpr unsigned MinRingBatches = 4;
constexpr unsigned MaxRingBatches = 40;

// The most memory a run with the reader thread holds beyond the same run without it: the ring (up
// to one huge page of 2 MiB), the reader's stack and its queue's rings.
constexpr std::uint64_t ReadAheadExtraBytes = 2560 * 1024;

struct FullBlocks {
  const unsigned char* bytes;  // stays valid until the next call of Next
  std::size_t count;           // whole blocks' bytes; 0 once the batches are over
};

// For the fault handler, on the reader's thread, which it ends: the run ends with the fault's
// report, whose stop is not to wait for a thread that is gone.
void ReaderThreadEnds();

class ReadAhead {
 public:
  // Starts the reader on fd from offset, where the file is sizeBytes long, with a ring of
  // ringBatches batches, where the program may still take programBytes of memory beside it. False,
  // with nothing held, where it cannot pay, the memory limits leave no room, or the system refuses.
  bool Start(int fd, std::uint64_t offset, std::uint64_t sizeBytes, unsigned ringBatches,
             std::uint64_t programBytes);
  bool Running() const { return running_; }
  // The next full blocks in file order, one after the other in memory.
  FullBlocks Next();
  // Stops the reader: waits until no read of either thread's queue is in flight (never for the
  // thread's end), and lets go of the program's queue. The reader ends by itself. Called again, or
  // from a fault handler that interrupted it, it only asks the reader to stop.
  void Stop();

 private:
  void TakeBatch(std::uint64_t batch);

  bool running_ = false;
  bool taken_ = false;       // whether the program has taken its first batch
  std::uint64_t batch_ = 0;  // the batch the program takes blocks from
  unsigned handedOut_ = 0;   // its blocks handed out
};

}  // namespace runtime
