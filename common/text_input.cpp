#include "common/text_input.h"

#include <cstring>

#include "common/failure.h"
#include "common/platform_file.h"

namespace runtime {

void TextInput::Open(const char* name) {
  CloseQuietly();
  const int failure = OpenForReading(name, file_);
  RecordFailure(failure);
  ended_ = failure != 0;
  if (failure != 0) return;
  // Whether the file is worth reading in batches, asked once and now so that a refusal ends the run
  // at the open's check, like the open's own would.
  const int sizeFailure = InputFileSize(file_, regularFileBytes_);
  RecordFailure(sizeFailure);
  ended_ = sizeFailure != 0;
}

void TextInput::ReadInBatches(ReadingPlan plan) {
  // The batches go on from where the program's own reads have left the file.
  if (IsOpen() && !ended_) batches_.Start(file_, bytesRead_, regularFileBytes_, plan);
}

void TextInput::Close() {
  if (!IsOpen()) {
    RecordFailure(FileNotOpen);
    return;
  }
  const FileHandle file = file_;
  Forget();
  RecordFailure(CloseFile(file));
}

void TextInput::CloseQuietly() {
  const FileHandle file = file_;
  Forget();
  if (file != NoFile) static_cast<void>(CloseFile(file));
}

// The batches, if any, are stopped here, before the file is closed.
void TextInput::Forget() {
  batches_.Stop();
  file_ = NoFile;
  bytesRead_ = 0;
  ended_ = true;
  pos_ = len_ = 0;
  data_ = buffer_;
}

std::span<const unsigned char> TextInput::Buffered() {
  if (pos_ == len_ && !Refill()) return {};
  return {data_ + pos_, len_ - pos_};
}

int TextInput::PeekAfterRefill() { return Refill() ? data_[pos_] : EndOfData; }

int TextInput::ReadNextBlock(std::size_t& got) {
  if (batches_.Running()) {
    const ReadBlockResult block = batches_.Next();
    if (block.bytes != nullptr) {
      data_ = block.bytes;
      got = block.count;
      return block.failure;
    }
  }
  data_ = buffer_;
  const int failure = ReadBlock(file_, buffer_, BufferSize, got);
  bytesRead_ += got;
  return failure;
}

bool TextInput::Refill() {
  pos_ = len_ = 0;
  if (ended_) return false;
  std::size_t got = 0;
  const int failure = ReadNextBlock(got);
  if (failure != 0 || got == 0) {
    RecordFailure(failure);
    ended_ = true;
    return false;
  }
  // Finding byte 26 once per block keeps every reader free of it.
  if (const void* stop = std::memchr(data_, EndOfDataByte, got)) {
    got = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - data_);
    ended_ = true;
  }
  len_ = got;
  return got > 0;
}

bool SkipBlanks(TextInput& input) {
  for (;;) {
    const int byte = input.Peek();
    if (byte == TextInput::EndOfData) return false;
    if (!IsBlank(byte)) return true;
    input.Advance();
  }
}

std::size_t ReadToken(TextInput& input, char* text, std::size_t maxLength) {
  std::size_t length = 0;
  while (length < maxLength) {
    const int byte = input.Peek();
    if (byte == TextInput::EndOfData || IsBlank(byte)) break;
    text[length++] = static_cast<char>(byte);
    input.Advance();
  }
  return length;
}

void SkipPastLineFeed(TextInput& input) {
  for (;;) {
    const auto bytes = input.Buffered();
    if (bytes.empty()) return;
    if (const void* end = std::memchr(bytes.data(), LineFeed, bytes.size())) {
      input.Consume(
          static_cast<std::size_t>(static_cast<const unsigned char*>(end) - bytes.data()) + 1);
      return;
    }
    input.Consume(bytes.size());
  }
}

}  // namespace runtime
