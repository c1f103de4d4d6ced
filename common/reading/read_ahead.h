// The ring of batches: every batch of a file read in batches passes through it, read by the
// program's own thread and, where it pays and the system allows it, by a reader thread beside it.
//
// The batches are those of batch_rule.h. Batch k is the BatchBlocks blocks from the start offset
// plus k whole batches, and goes to slot k mod the ring's batches. Either thread claims the next
// batch in file order, reads it with a queue of its own (a queue's submission side has one
// producer), asks the file's size once its reads are in, and marks the slot filled: one function
// reads a batch, whoever claimed it. The program, needing batch k, takes it from its slot once
// filled; reads it itself while nobody has claimed it; and, while the reader is reading it, reads
// the next batch the ring has room for instead of waiting, or else waits without spinning. With
// no reader the ring is one slot, which the program fills and empties in turn.
//
// The reader thread (reader_thread.h) starts only where it can pay and the system allows it: the
// process may run on more than one processor, ReadAheadMinimumBytes of the file remain, the memory
// limits leave room for it (ReadAheadExtraBytes), and the system answers the calls it needs. A
// call refused later (a futex call) gives up on the reader at most: the program reads the rest
// itself, with the same outcome. Nothing is read past what the program needs by more than the
// ring.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/reading/batch_rule.h"

namespace runtime {

// What the program knows of the reading still to come; both only size the reader thread.
struct ReadingPlan {
  std::uint64_t lineBytes = 0;     // the length of the lines the program reads
  std::uint64_t programBytes = 0;  // the memory the program may still take beside the channel
};

// The reader thread starts only where this much of the file remains: below it, labelling the rest
// takes about as long as starting the thread, setting up its queue and letting go of both (the
// benchmarks of read_ahead.sh, docs/performance.md).
constexpr std::uint64_t ReadAheadMinimumBytes = 1024 * 1024;

// Batches in the ring for lines of lineBytes, where a reader thread runs: four at least (a batch
// being read while the program works on another), and room for a line and a quarter, so that the
// reader can read the next line while the program works on a long one; at most MaxRingBatches
// (1.25 MiB).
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

// The process has one ring: only the input channel reads in batches, one channel at a time.
class ReadAhead {
 public:
  // Starts the batches of fd from offset, where the file is sizeBytes long, with a reader thread
  // where the plan and the system allow one. False, with nothing held, where the system refuses
  // the program's queue, another channel holds the ring, or the reader of an earlier run in the
  // process has not yet left it.
  bool Start(int fd, std::uint64_t offset, std::uint64_t sizeBytes, ReadingPlan plan);
  // The next full blocks in file order, one after the other in memory.
  FullBlocks Next();
  // Ends the batches: waits until no read of either thread's queue is in flight (never for the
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
