// The system's own text files (/proc's, the cgroup file systems', the mount table), read with plain
// calls into fixed buffers, and the one way their texts are taken apart: they are read on the
// program's thread before a batch or the reader thread starts, with no heap and little stack.
// Linux only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace runtime {

// The next field of text up to the separator (the whole text where there is none), taken off text
// with its separator: "a:b" gives "a" and leaves "b", "a:" gives "a" and leaves "".
std::string_view TakeField(std::string_view& text, char separator);

// The decimal number that is the whole of text: a field is a number or it is not, so a sign, a
// space, a line end or more than 64 bits is none.
std::optional<std::uint64_t> NumberIn(std::string_view text);

// A path given as its parts, joined in a fixed buffer of PATH_MAX bytes: {"/sys/fs/cgroup", "/a",
// "/", "memory.max"}. A path that does not fit cannot be opened.
using PathParts = std::initializer_list<std::string_view>;

// As much of the file's text as fits in buffer; nullopt where it cannot be opened or read.
std::optional<std::string_view> ReadSystemFile(PathParts path, std::span<char> buffer);

// The lines of a file too long to be held whole (the mount table is hundreds of KiB), each without
// its line end, through one static buffer of LineBytes: one object at a time in the process. The
// lines end at the end of the file (a last line without a line end is not one), at a failed read,
// and at a line longer than the buffer (with its line end), which cannot be read whole.
class SystemFileLines {
 public:
  static constexpr std::size_t LineBytes = 64 * 1024;  // an overlay of many layers: several KiB

  explicit SystemFileLines(PathParts path);
  ~SystemFileLines();
  SystemFileLines(const SystemFileLines&) = delete;
  SystemFileLines& operator=(const SystemFileLines&) = delete;

  // The next line; false where there is none.
  bool Next(std::string_view& line);

 private:
  int fd_;
  std::string_view rest_;  // the bytes in the buffer not yet given as lines
};

}  // namespace runtime
