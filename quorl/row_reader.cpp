#include "quorl/row_reader.h"

#include <cstring>

#include "common/text_bytes.h"

namespace quorl {

namespace {

// Appends the bytes of one piece of the line to text, leaving out carriage returns and stopping at
// capacity; returns the new number of bytes kept.
std::size_t KeepRowBytes(const unsigned char* bytes, std::size_t count, char* text,
                         std::size_t kept, std::size_t capacity) {
  while (count > 0 && kept < capacity) {
    const void* cr = std::memchr(bytes, runtime::CarriageReturn, count);
    const std::size_t plain =
        cr != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - bytes)
                      : count;
    const std::size_t taken = plain < capacity - kept ? plain : capacity - kept;
    std::memcpy(text + kept, bytes, taken);
    kept += taken;
    if (cr == nullptr) break;
    bytes += plain + 1;
    count -= plain + 1;
  }
  return kept;
}

// Takes the row of a line that lies in the block being read and has no carriage return but one just
// before its line feed, consuming it up to the line feed; false, with nothing consumed, for any
// other line and at the end of the data.
bool TakeRowInBlock(runtime::TextInput& input, std::size_t capacity, std::string_view& row) {
  const auto bytes = input.Buffered();
  if (bytes.empty()) return false;
  const void* lf = std::memchr(bytes.data(), runtime::LineFeed, bytes.size());
  if (lf == nullptr) return false;
  const auto piece = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - bytes.data());
  std::size_t length = piece;
  if (const void* cr = std::memchr(bytes.data(), runtime::CarriageReturn, piece)) {
    if (cr != bytes.data() + piece - 1) return false;
    length = piece - 1;
  }
  input.Consume(piece);
  row = {reinterpret_cast<const char*>(bytes.data()), length < capacity ? length : capacity};
  return true;
}

}  // namespace

std::string_view ReadRow(runtime::TextInput& input, char* text, std::size_t capacity) {
  if (std::string_view row; TakeRowInBlock(input, capacity, row)) return row;
  std::size_t kept = 0;
  for (;;) {
    const auto bytes = input.Buffered();
    if (bytes.empty()) return {text, kept};
    const void* lf = std::memchr(bytes.data(), runtime::LineFeed, bytes.size());
    const std::size_t piece =
        lf != nullptr
            ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - bytes.data())
            : bytes.size();
    kept = KeepRowBytes(bytes.data(), piece, text, kept, capacity);
    input.Consume(piece);
    if (lf != nullptr) return {text, kept};
  }
}

}  // namespace quorl
