// Whether the process's memory limits leave room for more memory: the reader thread starts only
// where they do, so that a limit that holds a run without the thread holds it with the thread too
// (a run over its memory cgroup's limit is killed, with no report).
//
// Two kinds of limit, each asked where the system shows it:
// - resident memory, by the memory cgroup: version 2's memory.max of the process's cgroup and of
//   every cgroup above it, against memory.current less the file cache (memory.stat's "file"), or
//   version 1's hierarchical_memory_limit against memory.usage_in_bytes less its "total_cache";
//   the cgroup file systems where systemd and container runtimes mount them (/sys/fs/cgroup and
//   /sys/fs/cgroup/memory);
// - address space, by RLIMIT_AS against the process's size and RLIMIT_DATA against its data
//   (/proc/self/statm).
// A limit the system does not show (no cgroup mounted, /proc hidden) is taken as no limit: the run
// is as it was before the limits were asked.
//     memory.max "8388608", memory.current 6291456, file 1048576: room for 3 MiB
//     memory.max "max" at every level: no limit
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace runtime {

// Whether resident more bytes fit under the memory cgroup's limit and mapped more bytes under the
// address-space limits.
bool MemoryLimitsLeaveRoomFor(std::uint64_t resident, std::uint64_t mapped);

// The parts of the files above, as their texts give them.
struct CgroupOfTheProcess {
  std::string_view path;  // from the root of its hierarchy: "/" or "/a/b"
  bool version1 = false;  // the memory controller's own hierarchy
};
// The process's memory cgroup from the text of /proc/self/cgroup: version 1's memory line where
// there is one, else version 2's "0::" line.
std::optional<CgroupOfTheProcess> MemoryCgroupIn(std::string_view procSelfCgroup);
// A limit file's number, "max" and any number of 2^62 or more being none: version 1 writes "no
// limit" as 2^63 - 4096, the largest page-aligned signed 64-bit number, and no memory nears 2^62.
std::optional<std::uint64_t> LimitIn(std::string_view limitFile);
// The value of a key of memory.stat.
std::optional<std::uint64_t> StatValueIn(std::string_view memoryStat, std::string_view key);

}  // namespace runtime
