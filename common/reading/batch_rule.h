// The one rule of reading in batches, the batch's size and the ring's room: every batch, whichever
// thread reads it (read_ahead.h), follows it from here, and every other header and page points
// here for it.
//
// A batch is BatchBlocks reads of one block (BufferSize bytes) each, every read at its own offset,
// handed to the system together. Of a batch, only full blocks that lie below the file's size as
// seen once the batch is in are handed out, front to back, and each byte once. The first block
// that is not so (a short count, the end of the file, any error number, a cancellation, a
// completion that never came, a refused call) ends the batches for good: the channel's own read
// reads that block again at its offset, and read's answer is the outcome. So a batch that hands out
// fewer than BatchBlocks blocks is the last one.
//     a batch of 256 reads, the file ending 100 blocks and 5 bytes in: blocks 0-99 handed out,
//         then read reads block 100 (5 bytes) and finds the end of the file
//     block 7 of 256 answered with 64 bytes: blocks 0-6 handed out, read reads block 7 again
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "common/text_bytes.h"

namespace runtime {

// Blocks per batch: one system call for 32 KiB of block reads.
constexpr unsigned BatchBlocks = 256;
constexpr std::uint64_t BatchBytes = std::uint64_t{BatchBlocks} * BufferSize;

// The whole blocks from offset on that lie below size, a batch of them at most.
constexpr unsigned WholeBlocksBelow(std::uint64_t size, std::uint64_t offset) {
  if (size <= offset) return 0;
  return static_cast<unsigned>(std::min<std::uint64_t>(BatchBlocks, (size - offset) / BufferSize));
}

// The blocks of a batch at offset that are handed out, given the results of its first read
// blocks (a byte count or a negated error number each) and the file's size as seen once they were
// in: the full ones in a row from the first, below that size.
inline unsigned HandedOutBlocks(std::span<const int> results, unsigned read,
                                std::uint64_t sizeAfter, std::uint64_t offset) {
  const unsigned below = std::min(read, WholeBlocksBelow(sizeAfter, offset));
  unsigned full = 0;
  while (full < below && results[full] == static_cast<int>(BufferSize)) ++full;
  return full;
}

// Whether a batch that hands out these many blocks is followed by another.
constexpr bool BatchesGoOnAfter(unsigned handedOut) { return handedOut == BatchBlocks; }

// A ring of ringBatches slots holds batch k in slot k mod ringBatches. Batch k may be read into its
// slot only once the program is done with the batch the slot held before, k - ringBatches: the
// batches before released are done with.
constexpr bool RingHasRoomFor(std::uint64_t batch, std::uint64_t released, unsigned ringBatches) {
  return batch < released + ringBatches;
}

}  // namespace runtime
