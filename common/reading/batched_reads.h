// Reading a regular data file in batches of blocks: many block reads handed to the system in one
// call instead of one call per block.
//
// Each block is its own read of BufferSize bytes at an explicit offset, so the bytes handed out are
// exactly those the channel's own reads would have handed out, in the same order. The rule of
// batch_rule.h keeps the batches exact; once they end, the channel's own read reads on from the
// first block not handed out, where the file then stands, and read's answer is the outcome. No
// batch is submitted before the channel needs its first block, and every submitted read has
// completed before the queue is let go.
//
// Batches are used only on files whose full blocks hold what read would give: on the local file
// systems whose reads go through the page cache (ext2/3/4, xfs, btrfs, tmpfs), and on an overlay
// only where every layer of its mount is one of those (overlay_layers.h). Everywhere else (FUSE,
// network and cluster file systems, an overlay over any of these or over another overlay, a mount
// whose layers cannot be read, anything unknown) the channel reads block by block.
//
// Linux does this with io_uring (io_uring_queue.h), through the ring of read_ahead.h, with a
// reader thread beside the program where one may run. Where the system refuses the queue (no such
// call, a seccomp filter that answers with an error number or traps the call, the
// io_uring_disabled switch, a memory-lock limit, a kernel without the read operation) Start says
// no, or the batches end, and the channel reads block by block; the Windows build always does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/platform_file.h"
#include "common/reading/read_ahead.h"
#include "common/text_bytes.h"

namespace runtime {

// A file is read in batches only when at least this much of it remains: setting up the queue costs
// a few system calls of its own.
constexpr std::uint64_t BatchMinimumBytes = 16 * 1024;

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
  // process's ring, or the system refuses the queue or has no read operation for it. The plan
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
  void EndBatches();

  FileHandle file_ = NoFile;
  bool running_ = false;
  ReadAhead ring_;
  bool over_ = false;              // the ring is let go of; the channel reads for itself
  int repositionFailure_ = 0;      // the file could not be put where the batches ended
  std::uint64_t startOffset_ = 0;  // where the file stands: batched reads never move it
  std::uint64_t offset_ = 0;       // of the next block to hand out
};

}  // namespace runtime
