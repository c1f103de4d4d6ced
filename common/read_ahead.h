// Reading a data file ahead, on a thread of its own, while the program works on what it has read.
//
// The reading thread makes exactly the reads the channel would make itself: blocks of BufferSize
// bytes, front to back, stopping after a block that failed, came back empty (the end of the file)
// or holds byte 26 (the end of the data). Each block keeps its own outcome, bytes, count and error,
// and the channel takes them in order, so a failed read is seen when the channel reaches that block
// and not a moment before, just as if it had made the read then. The only reads that can differ
// are the ones past the point where the channel stops taking blocks; their outcomes are never
// looked at.
//
// The blocks wait in a ring, bounded by a window the channel sets (by default a few blocks; a
// program that knows its line lengths lets it grow to about two lines). Hand-off between the two
// threads is through two block counters with release/acquire ordering. A thread that finds nothing
// to do sleeps on the counter it needs to change (std::atomic wait/notify) and is woken once a
// batch is ready (half the window of room, or a few dozen blocks), never once per block.
//
// Only regular files of at least ReadAheadMinimumBytes are read ahead: for a small file starting a
// thread would cost more than it saves, and a pipe or a device may have nothing more to give until
// the program has finished with it, so reading it ahead could wait forever.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "common/platform_file.h"

namespace runtime {

constexpr std::uint64_t ReadAheadMinimumBytes = 64 * 1024;
// The largest window: two lines of a million bytes and their line ends.
constexpr std::size_t ReadAheadMaxBlocks = 16 * 1024;
constexpr std::size_t ReadAheadDefaultBlocks = 64;

struct ReadBlockResult {
  const unsigned char* bytes;
  std::size_t count;
  int error;  // 0, or the error number of a refused read
};

class ReadAhead {
 public:
  // Starts reading the file ahead, from where it stands, when it is worth it (see above:
  // regularFileBytes is 0 for a file that is not a regular one) and the process's ring is free.
  // False when the caller is to read the file itself.
  bool Start(FileHandle file, std::uint64_t regularFileBytes);
  bool Running() const { return running_; }
  // The next block in file order, once it has been read; the block returned before goes back to
  // the reading thread. Never called again after a block that failed, was empty or held byte 26.
  ReadBlockResult Next();
  // Lets the reading thread run up to about this many bytes ahead (within ReadAheadMaxBlocks).
  void AllowAhead(std::size_t bytes);
  // Stops the reading thread and waits for it; the file is then read by no one. Nothing when not
  // running.
  void Stop();

 private:
  void ReadBlocks();
  void WaitForRoom(std::uint32_t block, std::uint32_t window);
  void WaitForBlock();

  std::thread reader_;
  FileHandle file_ = NoFile;
  bool running_ = false;
  // The channel's side: blocks taken, whether the last one is still in use, blocks known read.
  std::uint32_t taken_ = 0;
  bool holding_ = false;
  std::uint32_t knownRead_ = 0;
  // The window the channel asks for, and the one the reading thread uses from switchBlock_ on.
  std::atomic<std::uint32_t> requestedWindow_{0};
  std::atomic<std::uint32_t> window_{ReadAheadDefaultBlocks};
  std::atomic<std::uint32_t> switchBlock_{0};
  std::atomic<bool> switched_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> finished_{false};  // the last block has been read
  // A sleeping thread sleeps on a bell of its own, which the other thread rings only when there
  // is a reason to wake: the reading thread, while readerWaits_, once consumed_ reaches resumeAt_;
  // the channel, while channelWaits_, once produced_ reaches wakeChannelAt_ or the reading ends.
  std::atomic<bool> readerWaits_{false};
  std::atomic<std::uint32_t> resumeAt_{0};
  std::atomic<std::uint32_t> readerBell_{0};
  std::atomic<bool> channelWaits_{false};
  std::atomic<std::uint32_t> wakeChannelAt_{0};
  std::atomic<std::uint32_t> channelBell_{0};
  // Written by one thread each; apart, so that neither thread's writes slow the other's reads.
  alignas(64) std::atomic<std::uint32_t> produced_{0};
  alignas(64) std::atomic<std::uint32_t> consumed_{0};
};

}  // namespace runtime
