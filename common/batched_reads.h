// Reading a regular data file in batches of blocks: many block reads handed to the system in one
// call instead of one call per block, on the program's own thread.
//
// Each block is its own read of BufferSize bytes at an explicit offset, so the bytes handed out are
// exactly those the channel's own reads would have handed out, in the same order. A batch is used
// only where its outcomes are the ones read gives: on the local file systems whose reads go through
// the page cache (a short count there means the end of the file, and a block is read at its own
// offset), with a kernel that says it has the read operation. Everywhere else (FUSE, network and
// cluster file systems, anything unknown, a kernel without the operation) the channel reads block
// by block, as it does once the system refuses the queue or a call of it.
//
// The channel takes each block's outcome when it reaches that block, so a failed read is seen where
// the program would have made it. A full block is taken; so is the file's own answer as read would
// take it (a short count, the end of the file, an error number), after which the channel reads on
// block by block from the first byte it has not taken. An outcome the queue can give for reasons
// of its own, or one that read makes again (an interruption, a cancellation, an operation or entry
// refused), and a block that reaches past the file's size as seen once its batch is in, are not
// taken: the block is read again by the channel's own read, at its offset, and so is all that
// follows. Blocks read in a batch behind one that is not taken are thrown away. No batch is
// submitted before the channel needs its first block, and every submitted read has completed
// before the queue is let go.
//
// Linux does this with io_uring. Where the system refuses it (no such call, a seccomp filter, the
// io_uring_disabled switch, a memory-lock limit) Start says no and the channel reads block by
// block; the Windows build always does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/platform_file.h"
#include "common/read_ahead.h"
#include "common/text_bytes.h"

namespace runtime {

// Blocks per batch: one system call for 32 KiB of 128-byte reads.
constexpr unsigned BatchBlocks = 256;
// A file is read in batches only when at least this much of it remains: setting up the queue costs
// a few system calls of its own.
constexpr std::uint64_t BatchMinimumBytes = 16 * 1024;

struct ReadBlockResult {
  // The block's bytes; nullptr when the batches are over before this block, which the channel then
  // reads itself with the file positioned at it.
  const unsigned char* bytes;
  std::size_t count;  // 0 at the end of the file
  int error;          // 0, or the error number of a refused read
};

class BatchedReads {
 public:
  // Prepares to read the file in batches from offset on (where the channel's own reads have left
  // it). False when the caller is to read block by block: the file is no regular one, too short
  // for it to pay or on a file system not read in batches, another channel holds the process's
  // queue, or the system refuses the queue or has no read operation for it. lineBytes, the length
  // of the lines the program reads (0 where it does not say), sizes the ring of the reader thread
  // (read_ahead.h) where one pays.
  bool Start(FileHandle file, std::uint64_t offset, std::uint64_t regularFileBytes,
             std::uint64_t lineBytes = 0);
  bool Running() const { return running_; }
  // The next block in file order, with the full blocks of its batch that follow it, which lie one
  // after the other in memory. The bytes stay valid until the next call.
  ReadBlockResult Next();
  // Lets go of the queue once every read in flight has completed; the channel then reads block by
  // block again. Nothing when not running.
  void Stop();

 private:
  bool StartReadAhead(FileHandle file, std::uint64_t offset, std::uint64_t regularFileBytes,
                      std::uint64_t lineBytes);
  void LetGoOfTheQueues();
  bool ReadBatch();
  ReadBlockResult TakeFileAnswer(int result);
  void EndBatches();

  FileHandle file_ = NoFile;
  bool running_ = false;
  bool threaded_ = false;  // the batches come from a reader thread
  ReadAhead readAhead_;
  bool over_ = false;              // the queue is let go of; the channel reads for itself
  int repositionError_ = 0;        // the file could not be put where the batches ended
  std::uint64_t startOffset_ = 0;  // where the file stands: batched reads never move it
  std::uint64_t offset_ = 0;       // of the next block to hand out
  std::uint64_t sizeSeen_ = 0;     // the file's size at the open, then once each batch is in
  unsigned batchBlocks_ = 0;       // blocks of the batch that may be taken
  unsigned next_ = 0;              // the batch's block to hand out next
};

}  // namespace runtime
