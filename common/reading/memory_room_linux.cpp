// The memory limits of memory_room.h, read from the cgroup file systems and /proc with plain
// calls into fixed buffers: this runs once, before the reader thread would start.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "common/platform_file_posix.h"
#include "common/reading/memory_room.h"

namespace runtime {

namespace {

// The longest path of a cgroup file asked for, and the longest text read of one: /proc/self/cgroup
// and memory.stat are a few hundred bytes to a few kilobytes.
constexpr std::size_t PathBytes = 4096;
constexpr std::size_t TextBytes = 16384;
char cgroupText[TextBytes];
char fileText[TextBytes];
char pathText[PathBytes];

// The text of a file, as much of it as fits; nullopt where it cannot be read.
std::optional<std::string_view> ReadText(const char* path, char* buffer) {
  const int fd = RetryingInterruptions([&] { return ::open(path, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return std::nullopt;
  std::size_t length = 0;
  bool failed = false;
  while (length < TextBytes) {
    const ssize_t got =
        RetryingInterruptions([&] { return ::read(fd, buffer + length, TextBytes - length); });
    if (got <= 0) {
      failed = got < 0;
      break;
    }
    length += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (failed) return std::nullopt;
  return std::string_view(buffer, length);
}

std::optional<std::uint64_t> NumberIn(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The file's text at directory/name, or nullopt; directory is a prefix of pathText's length
// directoryLength.
std::optional<std::string_view> CgroupFile(std::size_t directoryLength, const char* name) {
  const std::size_t nameLength = std::strlen(name);
  if (directoryLength + 1 + nameLength + 1 > PathBytes) return std::nullopt;
  pathText[directoryLength] = '/';
  std::memcpy(pathText + directoryLength + 1, name, nameLength + 1);
  const std::optional<std::string_view> text = ReadText(pathText, fileText);
  pathText[directoryLength] = '\0';
  return text;
}

// Puts root and the cgroup's path into pathText; its length, or 0 where it does not fit.
std::size_t CgroupDirectory(std::string_view root, std::string_view path) {
  if (path == "/") path = {};
  if (root.size() + path.size() + 1 > PathBytes) return 0;
  std::memcpy(pathText, root.data(), root.size());
  std::memcpy(pathText + root.size(), path.data(), path.size());
  pathText[root.size() + path.size()] = '\0';
  return root.size() + path.size();
}

// Version 1 says "no limit" as the largest page-aligned signed 64-bit number.
std::optional<std::uint64_t> AsLimit(std::optional<std::uint64_t> value) {
  if (!value || *value >= (std::uint64_t{1} << 62)) return std::nullopt;
  return value;
}

// Memory in use that the limit counts and cannot give back: the usage less the file cache, which
// the kernel reclaims before it kills anything.
std::uint64_t UsageLessCache(std::uint64_t usage, std::uint64_t cache) {
  return usage > cache ? usage - cache : 0;
}

// Room under version 1's limit: the hierarchical limit covers the cgroups above.
std::optional<std::uint64_t> Version1Room(std::string_view path) {
  const std::size_t directory = CgroupDirectory("/sys/fs/cgroup/memory", path);
  if (directory == 0) return std::nullopt;
  const std::optional<std::string_view> usageText = CgroupFile(directory, "memory.usage_in_bytes");
  if (!usageText) return std::nullopt;
  const std::optional<std::uint64_t> usage = NumberIn(*usageText);
  const std::optional<std::string_view> stat = CgroupFile(directory, "memory.stat");
  if (!usage || !stat) return std::nullopt;
  const std::optional<std::uint64_t> limit =
      AsLimit(StatValueIn(*stat, "hierarchical_memory_limit"));
  if (!limit) return std::nullopt;
  const std::uint64_t used = UsageLessCache(*usage, StatValueIn(*stat, "total_cache").value_or(0));
  return *limit > used ? *limit - used : 0;
}

// Room under version 2's limits: the least room of the cgroup and of every cgroup above it.
std::optional<std::uint64_t> Version2Room(std::string_view path) {
  std::optional<std::uint64_t> room;
  for (;;) {
    const std::size_t directory = CgroupDirectory("/sys/fs/cgroup", path);
    if (directory == 0) return room;
    const std::optional<std::string_view> maxText = CgroupFile(directory, "memory.max");
    if (const std::optional<std::uint64_t> limit = maxText ? LimitIn(*maxText) : std::nullopt) {
      const std::optional<std::string_view> currentText = CgroupFile(directory, "memory.current");
      const std::optional<std::uint64_t> current =
          currentText ? NumberIn(*currentText) : std::nullopt;
      if (current) {
        const std::optional<std::string_view> stat = CgroupFile(directory, "memory.stat");
        const std::uint64_t used =
            UsageLessCache(*current, stat ? StatValueIn(*stat, "file").value_or(0) : 0);
        room = std::min(room.value_or(UINT64_MAX), *limit > used ? *limit - used : 0);
      }
    }
    if (path.empty() || path == "/") return room;
    path = path.substr(0, path.rfind('/'));
  }
}

bool CgroupLeavesRoomFor(std::uint64_t bytes) {
  const std::optional<std::string_view> text = ReadText("/proc/self/cgroup", cgroupText);
  const std::optional<CgroupOfTheProcess> cgroup = text ? MemoryCgroupIn(*text) : std::nullopt;
  if (!cgroup) return true;
  const std::optional<std::uint64_t> room =
      cgroup->version1 ? Version1Room(cgroup->path) : Version2Room(cgroup->path);
  return !room || *room >= bytes;
}

bool AddressSpaceLeavesRoomFor(std::uint64_t bytes) {
  rlimit addressSpace{};
  rlimit data{};
  const bool limitsKnown =
      ::getrlimit(RLIMIT_AS, &addressSpace) == 0 && ::getrlimit(RLIMIT_DATA, &data) == 0;
  if (!limitsKnown) return true;
  if (addressSpace.rlim_cur == RLIM_INFINITY && data.rlim_cur == RLIM_INFINITY) return true;
  // /proc/self/statm: size resident shared text lib data(with the stack) 0, in pages.
  const std::optional<std::string_view> statm = ReadText("/proc/self/statm", fileText);
  if (!statm) return true;
  std::uint64_t fields[6] = {};
  const char* at = statm->data();
  const char* const end = statm->data() + statm->size();
  for (std::uint64_t& field : fields) {
    while (at < end && *at == ' ') ++at;
    at = std::from_chars(at, end, field).ptr;
  }
  const auto pageBytes = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const auto fits = [bytes](rlim_t limit, std::uint64_t used) {
    return limit == RLIM_INFINITY || (used <= limit && limit - used >= bytes);
  };
  return fits(addressSpace.rlim_cur, fields[0] * pageBytes) &&
         fits(data.rlim_cur, fields[5] * pageBytes);
}

}  // namespace

std::optional<CgroupOfTheProcess> MemoryCgroupIn(std::string_view procSelfCgroup) {
  std::optional<CgroupOfTheProcess> version2;
  while (!procSelfCgroup.empty()) {
    const std::size_t lineEnd = std::min(procSelfCgroup.find('\n'), procSelfCgroup.size());
    const std::string_view line = procSelfCgroup.substr(0, lineEnd);
    procSelfCgroup.remove_prefix(std::min(lineEnd + 1, procSelfCgroup.size()));
    // ID:controllers:path, the path being the rest of the line.
    const std::size_t first = line.find(':');
    const std::size_t second = first == line.npos ? line.npos : line.find(':', first + 1);
    if (second == line.npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (line.substr(0, first) == "0" && controllers.empty()) {
      version2 = CgroupOfTheProcess{path, false};
      continue;
    }
    for (std::string_view rest = controllers; !rest.empty();) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      if (rest.substr(0, comma) == "memory") return CgroupOfTheProcess{path, true};
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
  }
  return version2;
}

std::optional<std::uint64_t> LimitIn(std::string_view limitFile) {
  while (!limitFile.empty() && (limitFile.back() == '\n' || limitFile.back() == ' ')) {
    limitFile.remove_suffix(1);
  }
  return AsLimit(NumberIn(limitFile));
}

std::optional<std::uint64_t> StatValueIn(std::string_view memoryStat, std::string_view key) {
  while (!memoryStat.empty()) {
    const std::size_t lineEnd = std::min(memoryStat.find('\n'), memoryStat.size());
    const std::string_view line = memoryStat.substr(0, lineEnd);
    memoryStat.remove_prefix(std::min(lineEnd + 1, memoryStat.size()));
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ' ') {
      return NumberIn(line.substr(key.size() + 1));
    }
  }
  return std::nullopt;
}

bool MemoryLimitsLeaveRoomFor(std::uint64_t resident, std::uint64_t mapped) {
  return AddressSpaceLeavesRoomFor(mapped) && CgroupLeavesRoomFor(resident);
}

}  // namespace runtime
