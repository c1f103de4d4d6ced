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

// Columns start to end - 1, counted from 0; region is left to the labeller.
struct Run {
  std::int32_t start;
  std::int32_t end;
  std::int32_t region;
};

// Writes the runs of cells, left to right, into runs (room for (cells.size() + 1) / 2 of them) and
// returns how many there are. cells holds at most 2^31 - 1 bytes.
std::int32_t FindRuns(std::string_view cells, Run* runs);

}  // namespace quorl
