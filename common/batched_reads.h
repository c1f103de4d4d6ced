// Reading a regular data file in batches of blocks: many block reads handed to the system in one
// call instead of one call per block, on the program's own thread.
//
// Each block is its own read of at most BufferSize bytes at an explicit offset, so the reads are
// exactly the ones the channel would make itself, and a batch's reads are linked so that they run
// in file order and a failed or short one cancels the rest. The channel takes each block's outcome,
// bytes, count or error, when it reaches that block, so a failed read is seen where the program
// would have made it. Batches hold whole blocks up to the size the file had when it was opened;
// the block that holds its end and anything after it are read block by block, as are all blocks
// once the system refuses a batch. A block cancelled behind a short one is read again in the next
// batch; no block behind one that failed, came back empty or held byte 26 is ever taken, and no
// batch is submitted before the channel needs its first block.
//
// Linux does this with io_uring. Where the system refuses it (no such call, a seccomp filter, the
// io_uring_disabled switch, a memory-lock limit) Start says no and the channel reads block by
// block; the Windows build always does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/platform_file.h"
#include "common/text_bytes.h"

namespace runtime {

// Blocks per batch: one system call for 8 KiB of 128-byte reads.
constexpr unsigned BatchBlocks = 64;
// A file is read in batches only when at least two batches of it remain: setting up the queue
// costs a few system calls of its own.
constexpr std::uint64_t BatchMinimumBytes = 2 * BatchBlocks * 128;

struct ReadBlockResult {
  const unsigned char* bytes;
  std::size_t count;  // 0 at the end of the file
  int error;          // 0, or the error number of a refused read
};

class BatchedReads {
 public:
  // Prepares to read the file in batches from offset on (where the channel's own reads have left
  // it). False when the caller is to read block by block: the file is no regular one or too short
  // for it to pay, another channel holds the process's queue, or the system refuses the queue.
  bool Start(FileHandle file, std::uint64_t offset, std::uint64_t regularFileBytes);
  bool Running() const { return running_; }
  // The next block in file order. The bytes stay valid until the next call.
  ReadBlockResult Next();
  // Lets go of the queue; the channel then reads block by block again. Nothing when not running.
  void Stop();

 private:
  unsigned BlocksOfNextBatch() const;
  bool SubmitBatch(unsigned count);
  ReadBlockResult ReadOnBlockByBlock();

  FileHandle file_ = NoFile;
  bool running_ = false;
  bool anyBatch_ = false;        // a batch has been submitted since Start
  std::uint64_t offset_ = 0;     // of the next block to hand out
  std::uint64_t fileBytes_ = 0;  // the file's size when it was opened
  unsigned batchBlocks_ = 0;     // blocks in the batch
  unsigned next_ = 0;            // the batch's block to hand out next
};

}  // namespace runtime
