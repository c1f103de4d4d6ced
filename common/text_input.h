// The input text channel: a data file read once, front to back, in blocks of at most 128 bytes.
//
// The data ends at the physical end of the file or at the first byte 26, whichever comes first;
// that byte and everything after it are never handed out. A block read that fails records its
// failure code and ends the data, so every later read sees the end of the data.
//
// A regular file can be read in batches of blocks (batched_reads.h) from the moment the program
// asks for it: the same bytes in the same order, each block's outcome taken when the channel
// reaches it, and the channel's own reads from wherever the batches end.
#pragma once

#include <cassert>
#include <cstddef>
#include <span>
#include <string_view>

#include "common/failure.h"
#include "common/platform_file.h"
#include "common/reading/batched_reads.h"
#include "common/text_bytes.h"

namespace runtime {

class TextInput {
 public:
  static constexpr int EndOfData = -1;

  // Records the failure code when the file cannot be opened; the channel then stays closed.
  void Open(const char* name);
  void Close();
  bool IsOpen() const { return file_ != NoFile; }
  // True once a read has met the end of the data; never reads to find out.
  bool AtEndOfData() const { return ended_ && pos_ == len_; }

  // The next byte without consuming it, or EndOfData.
  int Peek() { return pos_ < len_ ? data_[pos_] : PeekAfterRefill(); }
  // Consumes the byte that Peek has just returned.
  void Advance() { ++pos_; }

  // The bytes buffered from the current position on, all before the end of the data; empty only at
  // the end of the data. Lets a caller scan a whole block at once.
  std::span<const unsigned char> Buffered();
  // Consumes count bytes of those Buffered has just returned, and no more.
  void Consume(std::size_t count) {
    assert(count <= len_ - pos_);
    pos_ += count;
  }

  // Closes the file ignoring failures: for the report, which ends the run anyway.
  void CloseQuietly();

  // Reads the rest of the file in batches of blocks when the file is worth it (batched_reads.h).
  // Only a program that asks reads in batches, and only from then on: one that reads a single line
  // must not have the bytes after it read for nothing. The plan, what the program knows of the
  // lines still to come and of the memory it may still take, sizes a reader thread, if any.
  void ReadInBatches(ReadingPlan plan = {});

 private:
  void Forget();
  int PeekAfterRefill();
  bool Refill();
  int ReadNextBlock(std::size_t& got);

  FileHandle file_ = NoFile;
  bool ended_ = true;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  // The block being read: buffer_, or a block of the batch.
  const unsigned char* data_ = buffer_;
  unsigned char buffer_[BufferSize] = {};
  std::uint64_t regularFileBytes_ = 0;  // 0 unless the file is a regular one
  std::uint64_t bytesRead_ = 0;         // by the channel's own reads: where they left the file
  BatchedReads batches_;
};

// Blanks separate numbers: the bytes 0 to 32 (byte 26 never gets here, it ends the data).
inline bool IsBlank(int byte) { return byte >= 0 && byte <= 32; }

// Skips blanks across line ends; false when the end of the data comes first.
bool SkipBlanks(TextInput& input);

// Reads the token (the non-blank bytes) at the current position, at most maxLength of them; the
// blank that ends it is left unread, and a longer token is cut so the next read begins with its
// rest.
std::size_t ReadToken(TextInput& input, char* text, std::size_t maxLength);

// Reads and discards bytes up to and including the next line feed, searching for it block by
// block; at the end of the data it stops.
void SkipPastLineFeed(TextInput& input);

// The same, where a line read up to its end, the common case, leaves its line feed next: that
// costs no search.
inline void SkipLine(TextInput& input) {
  if (input.Peek() == LineFeed) {
    input.Advance();
    return;
  }
  SkipPastLineFeed(input);
}

// What reading a number of either program does around its own parse: blanks skipped, the number's
// text read as one token of at most MaxLength bytes, and parse(text, value) deciding. The end of
// the data reads as 0 (no failure); text that does not parse records InvalidNumber and reads as 0.
template <std::size_t MaxLength, typename Value, typename Parse>
Value ReadNumber(TextInput& input, Parse parse) {
  if (!SkipBlanks(input)) return Value{0};
  char text[MaxLength];
  const std::size_t length = ReadToken(input, text, MaxLength);
  Value value{0};
  if (!parse(std::string_view(text, length), value)) {
    RecordFailure(InvalidNumber);
    return Value{0};
  }
  return value;
}

}  // namespace runtime
