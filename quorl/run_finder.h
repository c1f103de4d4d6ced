// Finding the runs of set cells in a row's text.
//
// A run is a maximal stretch of set cells (bytes that are the digit 1) in one row. The bytes are
// tested 64 at a time into a bit mask, and runs begin and end where the mask changes, found with
// count-trailing-zeros: the cost is per 64 bytes and per run, never a decision per cell.
//     "0110111" -> [1, 3) [4, 7)      "1" -> [0, 1)      "" or "0x2" -> no run
#pragma once

#include <cstdint>
#include <string_view>

namespace quorl {

// A row's runs as bits, 64 columns a word, so that the runs before any column are counted without
// walking them: bit c % 64 of word c / 64 is set where a run starts at column c (starts) or
// where one ends, c being the first unset column after it (ends), and each word carries the runs
// started and ended in the words before it.
struct RunBits {
  std::uint64_t starts;
  std::uint64_t ends;
  std::int32_t startedBefore;
  std::int32_t endedBefore;
};

// Words beyond the text's cells that FindRunBits writes: the one that may hold the end of a run
// closing the text, and one with no bits whose counts are the row's totals, standing for every
// column past the text.
inline constexpr std::int32_t RunBitsPastText = 2;

// Writes the runs of cells as bits: (cells.size() + 63) / 64 + RunBitsPastText words, the last of
// them standing for every column past the text. Returns how many runs there are. cells holds at
// most 2^31 - 1 bytes.
std::int32_t FindRunBits(std::string_view cells, RunBits* bits);

}  // namespace quorl
