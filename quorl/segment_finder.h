// Finding the segments of set cells in a row's text, and reading them back from the bits it leaves.
//
// A segment is a maximal stretch of set cells (bytes that are the digit 1) in one row. The bytes
// are tested 64 at a time into a bit mask, and segments begin and end where the mask changes, found
// with count-trailing-zeros: the cost is per 64 bytes and per segment, never a decision per cell.
//     "0110111" -> [1, 3) [4, 7)      "1" -> [0, 1)      "" or "0x2" -> no segment
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string_view>

namespace quorl {

// A row's segments as bits, 64 columns a word, so that the segments before any column are counted
// without walking them: bit c % 64 of word c / 64 is set where a segment starts at column c
// (starts) or where one ends, c being the first unset column after it (ends), and each word carries
// the segments started and ended in the words before it.
struct SegmentBits {
  std::uint64_t starts;
  std::uint64_t ends;
  std::int32_t startedBefore;
  std::int32_t endedBefore;
};

// Words beyond the text's cells that FindSegmentBits writes: the one that may hold the end of a
// segment closing the text, and one with no bits whose counts are the row's totals, standing for
// every column past the text.
inline constexpr std::int32_t SegmentBitsPastText = 2;

// Writes the segments of cells as bits: (cells.size() + 63) / 64 + SegmentBitsPastText words, the
// last of them standing for every column past the text. Returns how many segments there are. cells
// holds at most 2^31 - 1 bytes.
std::int32_t FindSegmentBits(std::string_view cells, SegmentBits* bits);

// Reading a row's segment bits back. The queries are inline: the labeller's loop over a row takes
// them in whole, in each of its versions (with and without the processor's bit-count instruction,
// see labeller.cpp), and each costs one look-up and one bit count, never a walk along the row.
//
// The segments of a row that end at or before column c (ended by it), and those that start before
// column c, from its segment bits, which must reach column c: a row's own bits reach every column
// of its text and the one after, and a row above is extended (ExtendSegmentBits) to the columns of
// the row below it.
// Columns are never negative; as unsigned numbers they divide without a sign correction.
inline std::int32_t SegmentsEndedBy(const SegmentBits* bits, std::uint32_t c) {
  const SegmentBits& word = bits[c / 64];
  return word.endedBefore + std::popcount(word.ends & (~std::uint64_t{0} >> (63 - c % 64)));
}
inline std::int32_t SegmentsStartedBefore(const SegmentBits* bits, std::uint32_t c) {
  const SegmentBits& word = bits[c / 64];
  return word.startedBefore + std::popcount(word.starts & ((std::uint64_t{1} << (c % 64)) - 1));
}

// Makes a row's segment bits reach word toWord (from fromWord, the last it has, which stands for
// every column past the row's text): the words between are copies of it.
inline void ExtendSegmentBits(SegmentBits* bits, std::int32_t fromWord, std::int32_t toWord) {
  for (std::int32_t word = fromWord + 1; word <= toWord; ++word) bits[word] = bits[fromWord];
}

// Walks a row's segments left to right from its segment bits: starts and ends each come from their
// own masks, a word at a time.
class SegmentWalk {
 public:
  explicit SegmentWalk(const SegmentBits* bits)
      : bits_(bits), starts_(bits[0].starts), ends_(bits[0].ends) {}

  // The next segment's first column and the column past its last; called only while segments
  // remain.
  void Next(std::int32_t& start, std::int32_t& end) {
    while (starts_ == 0) starts_ = bits_[++startWord_].starts;
    while (ends_ == 0) ends_ = bits_[++endWord_].ends;
    start = startWord_ * 64 + std::countr_zero(starts_);
    end = endWord_ * 64 + std::countr_zero(ends_);
    starts_ &= starts_ - 1;
    ends_ &= ends_ - 1;
  }

 private:
  const SegmentBits* bits_;
  std::uint64_t starts_;
  std::uint64_t ends_;
  std::int32_t startWord_ = 0;
  std::int32_t endWord_ = 0;
};

}  // namespace quorl
