// Finding the segments of a row's text: every segment wherever it starts and ends, across the
// 64-cell steps, and against a cell-by-cell scan on random rows.
#include "quorl/segment_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorl/limits.h"

namespace {

// The segments a row's text holds, as [start, end) pairs, read back from its segment bits: starts
// and ends in column order, each word's counts those of the words before it. The text is found in
// a block of its own length, so that a read past its end shows under the address sanitizer.
std::vector<std::pair<std::int32_t, std::int32_t>> SegmentsOf(std::string_view text) {
  static quorl::SegmentBits bits[(quorl::MaxColumns + 63) / 64 + quorl::SegmentBitsPastText];
  const auto exact = std::make_unique<char[]>(text.size());
  std::copy(text.begin(), text.end(), exact.get());
  const std::int32_t count = quorl::FindSegmentBits({exact.get(), text.size()}, bits);
  const std::size_t words = (text.size() + 63) / 64 + quorl::SegmentBitsPastText;
  std::vector<std::int32_t> starts, ends;
  for (std::size_t word = 0; word < words; ++word) {
    EXPECT_EQ(bits[word].startedBefore, static_cast<std::int32_t>(starts.size())) << word;
    EXPECT_EQ(bits[word].endedBefore, static_cast<std::int32_t>(ends.size())) << word;
    const auto column = static_cast<std::int32_t>(word * 64);
    for (std::uint64_t b = bits[word].starts; b != 0; b &= b - 1)
      starts.push_back(column + std::countr_zero(b));
    for (std::uint64_t b = bits[word].ends; b != 0; b &= b - 1)
      ends.push_back(column + std::countr_zero(b));
  }
  EXPECT_EQ(count, static_cast<std::int32_t>(starts.size()));
  std::vector<std::pair<std::int32_t, std::int32_t>> found;
  for (std::size_t i = 0; i < starts.size() && i < ends.size(); ++i)
    found.emplace_back(starts[i], ends[i]);
  if (starts.size() != ends.size()) found.emplace_back(-1, -1);  // a segment without its end
  return found;
}

// The same, one byte at a time.
std::vector<std::pair<std::int32_t, std::int32_t>> SegmentsByCell(std::string_view text) {
  std::vector<std::pair<std::int32_t, std::int32_t>> found;
  for (std::int32_t j = 0; j < static_cast<std::int32_t>(text.size()); ++j) {
    if (text[static_cast<std::size_t>(j)] != '1') continue;
    if (!found.empty() && found.back().second == j) {
      ++found.back().second;
    } else {
      found.emplace_back(j, j + 1);
    }
  }
  return found;
}

TEST(FindSegmentBits, FindsEverySegmentWhereverItStartsAndEnds) {
  using Segments = std::vector<std::pair<std::int32_t, std::int32_t>>;
  struct Case {
    std::string text;
    Segments segments;
  };
  const Case cases[] = {
      {"", {}},
      {"0", {}},
      {"1", {{0, 1}}},
      {"0110111", {{1, 3}, {4, 7}}},
      {"1 1\t1", {{0, 1}, {2, 3}, {4, 5}}},
      {"0x2\xB1\x31", {{4, 5}}},  // 0xB1 is 0x31 with the top bit set: not a digit
      {std::string(63, '0') + "1", {{63, 64}}},
      {std::string(64, '0') + "1", {{64, 65}}},
      {std::string(63, '0') + "11", {{63, 65}}},  // a segment across the 64-cell boundary
      {std::string(64, '1'), {{0, 64}}},          // a segment ending exactly at the boundary
      {std::string(128, '1'), {{0, 128}}},
      {std::string(200, '1') + "0" + std::string(55, '1'), {{0, 200}, {201, 256}}},
  };
  for (const Case& c : cases) EXPECT_EQ(SegmentsOf(c.text), c.segments) << c.text;
}

TEST(FindSegmentBits, AgreesWithACellByCellScanOnRandomRows) {
  std::mt19937 random(11);
  const char alphabet[] = {'0', '1', '1', ' ', '\0', '\x31' + 0x40, '\x71'};
  for (int trial = 0; trial < 2000; ++trial) {
    std::string text(random() % 300, '0');
    const std::size_t kinds = 2 + random() % (sizeof alphabet - 2);
    for (char& c : text) c = alphabet[random() % kinds];
    ASSERT_EQ(SegmentsOf(text), SegmentsByCell(text)) << "trial " << trial;
  }
}

}  // namespace
