// The memory limits' files as the system writes them, read as memory_room.h says: the process's
// memory cgroup from /proc/self/cgroup, a limit, a key of memory.stat.
#include "common/reading/memory_room.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace {

using runtime::CgroupOfTheProcess;

TEST(MemoryRoom, FindsTheMemoryCgroupOfEitherVersion) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> path;  // none: no memory cgroup named
    bool version1;
  };
  const Case cases[] = {
      {"0::/user.slice/session-2.scope\n", "/user.slice/session-2.scope", false},
      {"0::/\n", "/", false},
      // Version 1 beside version 2's line, as a hybrid system lists them: version 1's memory wins.
      {"5:cpu,cpuacct:/\n4:memory:/process_api/c0ffee\n1:name=systemd:/\n0::/\n",
       "/process_api/c0ffee", true},
      {"7:blkio,memory:/a/b\n", "/a/b", true},
      {"4:memoryless:/x\n0::/y\n", "/y", false},
      // A line without its path's colon names nothing.
      {"4:memory\n0::/y\n", "/y", false},
      {"3:cpu:/\n", std::nullopt, false},
      {"", std::nullopt, false},
      {"garbage without colons\n", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const std::optional<CgroupOfTheProcess> cgroup = runtime::MemoryCgroupIn(c.text);
    ASSERT_EQ(cgroup.has_value(), c.path.has_value()) << c.text;
    if (!cgroup) continue;
    EXPECT_EQ(cgroup->path, *c.path) << c.text;
    EXPECT_EQ(cgroup->version1, c.version1) << c.text;
  }
}

TEST(MemoryRoom, ReadsLimitsAndTheirAbsence) {
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"8388608\n", 8388608},
      {"max\n", std::nullopt},
      // Version 1's "no limit", 2^63 - 4096, and everything from 2^62 up; just below, a limit.
      {"9223372036854771712\n", std::nullopt},
      {"4611686018427387904\n", std::nullopt},
      {"4611686018427387903\n", 4611686018427387903},
      {"", std::nullopt},
  };
  for (const auto& [text, limit] : cases) EXPECT_EQ(runtime::LimitIn(text), limit) << text;
}

TEST(MemoryRoom, ReadsAKeyOfMemoryStatOnlyWhole) {
  constexpr std::string_view stat =
      "cache 4096\ntotal_cache 978214912\nfile_mapped 0\nfile 12288\n"
      "hierarchical_memory_limit 9223372036854771712\n";
  EXPECT_EQ(runtime::StatValueIn(stat, "file"), std::optional<std::uint64_t>(12288));
  EXPECT_EQ(runtime::StatValueIn(stat, "total_cache"), std::optional<std::uint64_t>(978214912));
  EXPECT_EQ(runtime::StatValueIn(stat, "cache"), std::optional<std::uint64_t>(4096));
  EXPECT_EQ(runtime::StatValueIn(stat, "anon"), std::nullopt);
}

}  // namespace
