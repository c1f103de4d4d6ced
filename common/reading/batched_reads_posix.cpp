// The batching policy on Linux: which files are read in batches, on which thread, and where the
// channel's own reads go on. The queue itself is io_uring_queue.h; a batch's reads are unlinked,
// each at its own offset, all handed over in one call that waits for them, so a block that is not
// taken only ends the batches (batch_rule.h), and the reads behind it are thrown away and made
// again block by block.
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/platform_file_posix.h"
#include "common/reading/batched_reads.h"
#include "common/reading/io_uring_queue.h"
#include "common/reading/overlay_layers.h"
#include "common/text_bytes.h"

namespace runtime {

namespace {

// One queue for the process: only the input channel reads in batches, and one is open at a time.
// Static, so that the blocks cost nothing until a file is read in batches.
ReadQueue queue;
bool queueInUse = false;
// The blocks' bytes on cache-line boundaries, each block two whole lines, apart from the reads'
// completions: a byte count or a negated error number.
alignas(64) unsigned char blockBytes[BatchBlocks][BufferSize];
int blockResults[BatchBlocks];

// The file systems whose reads of a regular file give io_uring what they give read: reads through
// the page cache, where a full block holds the file's bytes at its offset. FUSE was seen to read
// the rest of a short block again at its start, repeating bytes, and a fault a user-space or
// network file system gives once would be met by the queue's read instead of the channel's.
bool IsPageCacheFileSystemType(std::uint32_t type) {
  switch (type) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC: return true;
    default: return false;
  }
}

bool FileSystemType(int fd, std::uint32_t& type) {
  struct statfs fileSystem;
  if (RetryingInterruptions([&] { return ::fstatfs(fd, &fileSystem); }) != 0) return false;
  type = static_cast<std::uint32_t>(fileSystem.f_type);
  return true;
}

bool IsPageCacheLayer(const char* directory) {
  struct statfs fileSystem;
  return RetryingInterruptions([&] { return ::statfs(directory, &fileSystem); }) == 0 &&
         IsPageCacheFileSystemType(static_cast<std::uint32_t>(fileSystem.f_type));
}

// An overlay passes each read to the layer that holds the file: its file is read in batches only
// where every layer of its mount is one of the file systems above (an overlay of overlays is not).
bool IsPageCacheFile(int fd) {
  std::uint32_t type = 0;
  if (!FileSystemType(fd, type)) return false;
  if (type == OVERLAYFS_SUPER_MAGIC) return EveryLayerOfTheFilesOverlayPasses(fd, IsPageCacheLayer);
  return IsPageCacheFileSystemType(type);
}

}  // namespace

bool BatchedReads::Start(FileHandle file, std::uint64_t offset, std::uint64_t regularFileBytes,
                         ReadingPlan plan) {
  if (running_ || queueInUse) return false;
  if (regularFileBytes < offset || regularFileBytes - offset < BatchMinimumBytes) return false;
  if (!IsPageCacheFile(static_cast<int>(file.raw))) return false;
  threaded_ = StartReadAhead(file, offset, regularFileBytes, plan);
  if (!threaded_) {
    if (!queue.Open(BatchBlocks)) return false;
    queueInUse = true;
  }
  running_ = true;
  over_ = false;
  repositionFailure_ = 0;
  file_ = file;
  startOffset_ = offset_ = offset;
  sizeSeen_ = regularFileBytes;
  handedOut_ = 0;
  moreBatches_ = true;
  return true;
}

void BatchedReads::Stop() {
  if (!running_) return;
  LetGoOfTheQueues();
  running_ = false;
}

// A reader thread where the rest of the file is long enough for it to pay, with a ring that holds
// a line and a quarter but no more than the rest of the file.
bool BatchedReads::StartReadAhead(FileHandle file, std::uint64_t offset,
                                  std::uint64_t regularFileBytes, ReadingPlan plan) {
  const std::uint64_t rest = regularFileBytes - offset;
  if (rest < ReadAheadMinimumBytes) return false;
  const auto ring = static_cast<unsigned>(std::min<std::uint64_t>(
      RingBatchesFor(plan.lineBytes), (rest + BatchBytes - 1) / BatchBytes));
  return readAhead_.Start(static_cast<int>(file.raw), offset, regularFileBytes, ring,
                          plan.programBytes);
}

// The reader thread is stopped and every read of both its queues has completed; or the channel's
// own queue is closed once its reads have.
void BatchedReads::LetGoOfTheQueues() {
  if (threaded_) {
    readAhead_.Stop();
    threaded_ = false;
  } else {
    queue.Close();
    queueInUse = false;
  }
}

// Lets go of the queue, every read in flight completed, and puts the file where the channel reads
// on: at the first byte not taken.
void BatchedReads::EndBatches() {
  LetGoOfTheQueues();
  over_ = true;
  if (offset_ != startOffset_ &&
      ::lseek(static_cast<int>(file_.raw), static_cast<off_t>(offset_), SEEK_SET) < 0) {
    repositionFailure_ = FailureCodeFor(errno, FileAction::Read);
  }
}

// Reads the whole blocks from offset_ on that lie below the file's size, a batch of them, and keeps
// those the rule hands out. False when it hands out none, or the system refused the batch.
bool BatchedReads::ReadBatch() {
  handedOut_ = 0;
  const unsigned count = WholeBlocksBelow(sizeSeen_, offset_);
  if (count == 0) return false;
  const int fd = static_cast<int>(file_.raw);
  for (unsigned block = 0; block < count; ++block) {
    blockResults[block] = 0;  // a block whose completion never came is not full
    queue.QueueRead(fd, offset_ + block * std::uint64_t{BufferSize}, blockBytes[block], BufferSize,
                    block);
  }
  if (!queue.SubmitAndWait(count, blockResults) || InputFileSize(file_, sizeSeen_) != 0) {
    return false;
  }
  handedOut_ = HandedOutBlocks(blockResults, count, sizeSeen_, offset_);
  moreBatches_ = BatchesGoOnAfter(handedOut_);
  return handedOut_ > 0;
}

ReadBlockResult BatchedReads::Next() {
  if (over_) {
    if (repositionFailure_ != 0) return {blockBytes[0], 0, repositionFailure_};
    return {nullptr, 0, 0};
  }
  FullBlocks blocks{nullptr, 0};
  if (threaded_) {
    blocks = readAhead_.Next();
  } else if (moreBatches_ && ReadBatch()) {
    blocks = {blockBytes[0], std::size_t{handedOut_} * BufferSize};
  }
  // The batches are over: read reads on from the first block not handed out, whatever made it so
  // (the end of the file, a short count, an error number, a cancellation, a completion that never
  // came); its answer is the file's.
  if (blocks.count == 0) {
    EndBatches();
    return Next();
  }
  offset_ += blocks.count;
  return {blocks.bytes, blocks.count, 0};
}

}  // namespace runtime
