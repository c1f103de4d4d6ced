// Reading a regular data file in batches of blocks: many block reads handed to the system in one
// call instead of one call per block, on the program's own thread or on a reader thread beside it.
//
// Each block is its own read of BufferSize bytes at an explicit offset, so the bytes handed out are
// exactly those the channel's own reads would have handed out, in the same order. The one rule of
// batch_rule.h keeps the batches exact: a batch hands out only full blocks below the file's size as
// seen once it is in, and the first block that is not so ends the batches for good; the channel's
// own read reads that block again at its offset and goes on block by block: read's answer is the
// outcome, as in a run that reads block by block. No result of the queue is taken as the file's
// answer. Blocks read in a batch behind one that is not taken are thrown away. No batch is
// submitted before the channel needs its first block, and every submitted read has completed
// before the queue is let go.
//
// Batches are used only on files whose full blocks hold what read would give: on the local file
// systems whose reads go through the page cache (ext2/3/4, xfs, btrfs, tmpfs), and on an overlay
// only where every layer of its mount is one of those (overlay_layers.h). Everywhere else (FUSE,
// network and cluster file systems, an overlay over any of these or over another overlay, a mount
// whose layers cannot be read, anything unknown) the channel reads block by block.
//
// Linux does this with io_uring (io_uring_queue.h), and reads ahead on a thread of its own where a
// second processor and the memory limits allow it (read_ahead.h). Where the system refuses the
// queue (no such call, a seccomp filter that answers with an error number or traps the call, the
// io_uring_disabled switch, a memory-lock limit, a kernel without the read operation) Start says
// no, or the batches end, and the channel reads block by block; the Windows build always does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/platform_file.h"
#include "common/reading/batch_rule.h"
#include "common/reading/read_ahead.h"
#include "common/text_bytes.h"

namespace runtime {

// A file is read in batches only when at least this much of it remains: setting up the queue costs
// a few system calls of its own.
constexpr std::uint64_t BatchMinimumBytes = 16 * 1024;

// What the program knows of the reading still to come; both only size the reader thread.
struct ReadingPlan {
  std::uint64_t lineBytes = 0;     // the length of the lines the program reads
  std::uint64_t programBytes = 0;  // the memory the program may still take beside the channel
};

struct ReadBlockResult {
  // The block's bytes; nullptr when the batches are over before this block, which the channel then
  // reads itself with the file positioned at it.
  const unsigned char* bytes;
  std::size_t count;  // full blocks only; 0 with a failure
  int failure;        // 0, or the failure code of a file that could not be put where read goes on
};

class BatchedReads {
 public:
  // Prepares to read the file in batches from offset on (where the channel's own reads have left
  // it). False when the caller is to read block by block: the file is no regular one, too short
  // for it to pay or on a file system not read in batches (see above), another channel holds the
  // process's queue, or the system refuses the queue or has no read operation for it. The plan
  // sizes the ring of the reader thread (read_ahead.h) where one may start.
  bool Start(FileHandle file, std::uint64_t offset, std::uint64_t regularFileBytes,
             ReadingPlan plan = {});
  bool Running() const { return running_; }
  // The next full block in file order, with the full blocks of its batch that follow it, which lie
  // one after the other in memory. The bytes stay valid until the next call. Once the batches are
  // over, bytes is nullptr: the channel reads on block by block from the first byte not handed
  // out, where the file then stands.
  ReadBlockResult Next();
  // Lets go of the queue once every read in flight has completed; the channel then reads block by
  // block again. Nothing when not running.
  void Stop();

 private:
  bool StartReadAhead(FileHandle file, std::uint64_t offset, std::uint64_t regularFileBytes,
                      ReadingPlan plan);
  void LetGoOfTheQueues();
  bool ReadBatch();
  void EndBatches();

  FileHandle file_ = NoFile;
  bool running_ = false;
  bool threaded_ = false;  // the batches come from a reader thread
  ReadAhead readAhead_;
  bool over_ = false;              // the queue is let go of; the channel reads for itself
  int repositionFailure_ = 0;      // the file could not be put where the batches ended
  std::uint64_t startOffset_ = 0;  // where the file stands: batched reads never move it
  std::uint64_t offset_ = 0;       // of the next block to hand out
  std::uint64_t sizeSeen_ = 0;     // the file's size at the open, then once each batch is in
  unsigned handedOut_ = 0;         // blocks of the batch that are handed out
  bool moreBatches_ = true;        // whether a batch follows the one being handed out
};

}  // namespace runtime
