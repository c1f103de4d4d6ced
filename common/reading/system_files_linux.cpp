// The system's text files of system_files.h: the path joined in a static buffer, opened, read.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "common/platform_file_posix.h"
#include "common/reading/system_files.h"

namespace runtime {

namespace {

// Static, as the lines' buffer: a path of PATH_MAX bytes would be half of a small stack.
char pathText[PATH_MAX];
char lineText[SystemFileLines::LineBytes];

int OpenToRead(PathParts path) {
  std::size_t length = 0;
  for (const std::string_view part : path) {
    if (part.size() >= sizeof pathText - length) return -1;
    std::memcpy(pathText + length, part.data(), part.size());
    length += part.size();
  }
  pathText[length] = '\0';
  return RetryingInterruptions([] { return ::open(pathText, O_RDONLY | O_CLOEXEC); });
}

}  // namespace

std::string_view TakeField(std::string_view& text, char separator) {
  const std::string_view field = text.substr(0, text.find(separator));
  text.remove_prefix(std::min(field.size() + 1, text.size()));
  return field;
}

std::optional<std::uint64_t> NumberIn(std::string_view text) {
  std::uint64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<std::string_view> ReadSystemFile(PathParts path, std::span<char> buffer) {
  const int fd = OpenToRead(path);
  if (fd < 0) return std::nullopt;
  std::size_t length = 0;
  ssize_t got = 1;
  while (length < buffer.size() && got > 0) {
    got = RetryingInterruptions(
        [&] { return ::read(fd, buffer.data() + length, buffer.size() - length); });
    if (got > 0) length += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (got < 0) return std::nullopt;
  return std::string_view(buffer.data(), length);
}

SystemFileLines::SystemFileLines(PathParts path) : fd_(OpenToRead(path)), rest_(lineText, 0) {}

SystemFileLines::~SystemFileLines() {
  if (fd_ >= 0) ::close(fd_);
}

bool SystemFileLines::Next(std::string_view& line) {
  for (;;) {
    if (rest_.find('\n') != rest_.npos) {
      line = TakeField(rest_, '\n');
      return true;
    }
    if (rest_.size() == sizeof lineText) return false;
    // The part of a line left at the buffer's end moves to its start, for the rest of the line.
    const std::size_t held = rest_.size();
    std::memmove(lineText, rest_.data(), held);
    const ssize_t got =
        RetryingInterruptions([&] { return ::read(fd_, lineText + held, sizeof lineText - held); });
    if (got <= 0) return false;
    rest_ = std::string_view(lineText, held + static_cast<std::size_t>(got));
  }
}

}  // namespace runtime
