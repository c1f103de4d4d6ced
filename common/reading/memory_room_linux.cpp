// The memory limits of memory_room.h, read from the cgroup file systems and /proc by
// system_files.h: this runs once, before the reader thread would start.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "common/reading/memory_room.h"
#include "common/reading/system_files.h"

namespace runtime {

namespace {

// The longest text read of a file: /proc/self/cgroup and memory.stat are a few hundred bytes to a
// few kilobytes. Two buffers: the cgroup's path stays in the first while its files are read.
constexpr std::size_t TextBytes = 16384;
char cgroupText[TextBytes];
char fileText[TextBytes];

// The text of the file name in the directory of the cgroup at path under root, or nullopt.
std::optional<std::string_view> CgroupFile(std::string_view root, std::string_view path,
                                           std::string_view name) {
  return ReadSystemFile({root, path == "/" ? std::string_view() : path, "/", name}, fileText);
}

// The number a cgroup file holds alone on its line, or nullopt.
std::optional<std::uint64_t> CgroupNumber(std::string_view root, std::string_view path,
                                          std::string_view name) {
  std::optional<std::string_view> text = CgroupFile(root, path, name);
  return text ? NumberIn(TakeField(*text, '\n')) : std::nullopt;
}

// No limit at or above 2^62, as LimitIn says.
std::optional<std::uint64_t> AsLimit(std::optional<std::uint64_t> value) {
  if (!value || *value >= (std::uint64_t{1} << 62)) return std::nullopt;
  return value;
}

// The room under limit for the memory in use that the limit counts and cannot give back: the usage
// less the file cache, which the kernel reclaims before it kills anything.
std::uint64_t RoomUnder(std::uint64_t limit, std::uint64_t usage, std::uint64_t cache) {
  const std::uint64_t used = usage > cache ? usage - cache : 0;
  return limit > used ? limit - used : 0;
}

// Room under version 1's limit: the hierarchical limit covers the cgroups above.
std::optional<std::uint64_t> Version1Room(std::string_view path) {
  constexpr std::string_view root = "/sys/fs/cgroup/memory";
  const std::optional<std::uint64_t> usage = CgroupNumber(root, path, "memory.usage_in_bytes");
  const std::optional<std::string_view> stat =
      usage ? CgroupFile(root, path, "memory.stat") : std::nullopt;
  if (!stat) return std::nullopt;
  const std::optional<std::uint64_t> limit =
      AsLimit(StatValueIn(*stat, "hierarchical_memory_limit"));
  if (!limit) return std::nullopt;
  return RoomUnder(*limit, *usage, StatValueIn(*stat, "total_cache").value_or(0));
}

// Room under version 2's limits: the least room of the cgroup and of every cgroup above it.
std::optional<std::uint64_t> Version2Room(std::string_view path) {
  constexpr std::string_view root = "/sys/fs/cgroup";
  std::optional<std::uint64_t> room;
  for (;;) {
    const std::optional<std::string_view> maxText = CgroupFile(root, path, "memory.max");
    const std::optional<std::uint64_t> limit = maxText ? LimitIn(*maxText) : std::nullopt;
    const std::optional<std::uint64_t> current =
        limit ? CgroupNumber(root, path, "memory.current") : std::nullopt;
    if (current) {
      const std::optional<std::string_view> stat = CgroupFile(root, path, "memory.stat");
      const std::uint64_t cache = stat ? StatValueIn(*stat, "file").value_or(0) : 0;
      room = std::min(room.value_or(UINT64_MAX), RoomUnder(*limit, *current, cache));
    }
    const std::size_t parentEnd = path.rfind('/');
    if (parentEnd == path.npos || path == "/") return room;
    path = path.substr(0, parentEnd);
  }
}

bool CgroupLeavesRoomFor(std::uint64_t bytes) {
  const std::optional<std::string_view> text = ReadSystemFile({"/proc/self/cgroup"}, cgroupText);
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
  std::optional<std::string_view> statm = ReadSystemFile({"/proc/self/statm"}, fileText);
  if (!statm) return true;
  std::uint64_t fields[6] = {};
  for (std::uint64_t& field : fields) field = NumberIn(TakeField(*statm, ' ')).value_or(0);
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
    // ID:controllers:path, the path being the rest of the line.
    std::string_view path = TakeField(procSelfCgroup, '\n');
    if (std::count(path.begin(), path.end(), ':') < 2) continue;
    const std::string_view id = TakeField(path, ':');
    std::string_view controllers = TakeField(path, ':');
    if (id == "0" && controllers.empty()) version2 = CgroupOfTheProcess{path, false};
    while (!controllers.empty()) {
      if (TakeField(controllers, ',') == "memory") return CgroupOfTheProcess{path, true};
    }
  }
  return version2;
}

std::optional<std::uint64_t> LimitIn(std::string_view limitFile) {
  return AsLimit(NumberIn(TakeField(limitFile, '\n')));
}

std::optional<std::uint64_t> StatValueIn(std::string_view memoryStat, std::string_view key) {
  while (!memoryStat.empty()) {
    std::string_view value = TakeField(memoryStat, '\n');
    if (TakeField(value, ' ') == key) return NumberIn(value);
  }
  return std::nullopt;
}

bool MemoryLimitsLeaveRoomFor(std::uint64_t resident, std::uint64_t mapped) {
  return AddressSpaceLeavesRoomFor(mapped) && CgroupLeavesRoomFor(resident);
}

}  // namespace runtime
