#include "common/text_output.h"

#include <cstring>

#include "common/failure.h"

namespace runtime {

void TextOutput::Create(const char* name) {
  CloseQuietly();
  FileHandle file = NoFile;
  FileKind kind = FileKind::Unknown;
  const int failure = CreateForWriting(name, file, kind);
  if (failure != 0) {
    RecordFailure(failure);
    return;
  }
  if (kind == FileKind::Unknown) {
    static_cast<void>(CloseFile(file));
    RecordFailure(InvalidFileKind);
    return;
  }
  file_ = file;
  kind_ = kind;
  held_ = 0;
}

void TextOutput::Write(const char* text, std::size_t length) {
  if (!IsOpen()) {
    RecordFailure(FileNotOpen);
    return;
  }
  // A full buffer is written only when another byte comes, so a line that fills it exactly waits
  // for the close like any other.
  while (length > BufferSize - held_) {
    const std::size_t room = BufferSize - held_;
    std::memcpy(buffer_ + held_, text, room);
    held_ = BufferSize;
    text += room;
    length -= room;
    Flush();
  }
  std::memcpy(buffer_ + held_, text, length);
  held_ += length;
}

void TextOutput::WriteLineEnd() {
  static constexpr char LineEnd[] = {CarriageReturn, LineFeed};
  Write(LineEnd, sizeof LineEnd);
  if (IsOpen() && kind_ == FileKind::CharacterDevice) Flush();
}

void TextOutput::Flush() {
  const std::size_t count = held_;
  held_ = 0;  // bytes the file refused are lost either way; a full buffer must not refuse new ones
  if (count > 0) RecordFailure(WriteAll(file_, buffer_, count));
}

void TextOutput::Close() {
  if (!IsOpen()) {
    RecordFailure(FileNotOpen);
    return;
  }
  Flush();
  const FileHandle file = file_;
  file_ = NoFile;
  RecordFailure(CloseFile(file));
}

void TextOutput::FlushQuietly() {
  if (IsOpen() && held_ > 0) WriteAll(file_, buffer_, held_);
  held_ = 0;
}

void TextOutput::CloseQuietly() {
  if (IsOpen()) static_cast<void>(CloseFile(file_));
  file_ = NoFile;
  held_ = 0;
}

}  // namespace runtime
