// The batching policy on Linux: which files are read in batches, and where the channel's own reads
// go on once the batches end. The batches themselves are the ring's (read_ahead.h).
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

#include "common/platform_file_posix.h"
#include "common/reading/batched_reads.h"
#include "common/reading/overlay_layers.h"
#include "common/text_bytes.h"

namespace runtime {

namespace {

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
  if (running_) return false;
  if (regularFileBytes < offset || regularFileBytes - offset < BatchMinimumBytes) return false;
  if (!IsPageCacheFile(static_cast<int>(file.raw))) return false;
  if (!ring_.Start(static_cast<int>(file.raw), offset, regularFileBytes, plan)) return false;
  running_ = true;
  over_ = false;
  repositionFailure_ = 0;
  file_ = file;
  startOffset_ = offset_ = offset;
  return true;
}

void BatchedReads::Stop() {
  if (!running_) return;
  if (!over_) ring_.Stop();
  running_ = false;
}

// Lets go of the ring, every read in flight completed, and puts the file where the channel reads
// on: at the first byte not taken.
void BatchedReads::EndBatches() {
  ring_.Stop();
  over_ = true;
  if (offset_ != startOffset_ &&
      ::lseek(static_cast<int>(file_.raw), static_cast<off_t>(offset_), SEEK_SET) < 0) {
    repositionFailure_ = FailureCodeFor(errno, FileAction::Read);
  }
}

ReadBlockResult BatchedReads::Next() {
  // A failure comes with bytes that are not null: null tells the channel to read for itself.
  static const unsigned char noBytes[1] = {};
  if (over_) {
    if (repositionFailure_ != 0) return {noBytes, 0, repositionFailure_};
    return {nullptr, 0, 0};
  }
  const FullBlocks blocks = ring_.Next();
  // The batches are over: read reads on from the first block not handed out, whatever made it so;
  // its answer is the file's.
  if (blocks.count == 0) {
    EndBatches();
    return Next();
  }
  offset_ += blocks.count;
  return {blocks.bytes, blocks.count, 0};
}

}  // namespace runtime
