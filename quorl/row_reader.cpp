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

// Whether a whole line (count bytes, its line feed after them) holds no carriage return but one
// at its end, which its length then leaves out.
bool HasNoCarriageReturnButAtItsEnd(const unsigned char* bytes, std::size_t count,
                                    std::size_t& length) {
  length = count;
  const void* cr = std::memchr(bytes, runtime::CarriageReturn, count);
  if (cr == nullptr) return true;
  length = count - 1;
  return cr == bytes + length;
}

}  // namespace

std::string_view ReadRow(runtime::TextInput& input, char* text, std::size_t capacity) {
  std::size_t kept = 0;
  for (bool firstPiece = true;; firstPiece = false) {
    const auto bytes = input.Buffered();
    if (bytes.empty()) return {text, kept};
    const void* lf = std::memchr(bytes.data(), runtime::LineFeed, bytes.size());
    const std::size_t piece =
        lf != nullptr
            ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - bytes.data())
            : bytes.size();
    // A line that lies in the block being read is handed out where it is, where nothing of it
    // would be left out but its line end.
    std::size_t length = 0;
    if (firstPiece && lf != nullptr &&
        HasNoCarriageReturnButAtItsEnd(bytes.data(), piece, length)) {
      input.Consume(piece);
      return {reinterpret_cast<const char*>(bytes.data()), length < capacity ? length : capacity};
    }
    kept = KeepRowBytes(bytes.data(), piece, text, kept, capacity);
    input.Consume(piece);
    if (lf != nullptr) return {text, kept};
  }
}

}  // namespace quorl
