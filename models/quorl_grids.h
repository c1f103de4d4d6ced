// Grids as the quorl tests write them (one string a row, the digit 1 set), the way any labeller is
// fed one, and the plainest model of their regions: a flood fill over the whole grid held in
// memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorl_model {

using Grid = std::vector<std::string>;

struct Regions {
  std::int64_t count;
  std::int64_t largest;
  bool operator==(const Regions&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Regions& r) {
  return out << r.count << " regions, largest " << r.largest;
}

inline std::int32_t Width(const Grid& grid) {
  return grid.empty() ? 0 : static_cast<std::int32_t>(grid.front().size());
}

inline Grid RandomGrid(std::mt19937& random, int rows, int width, double density) {
  std::bernoulli_distribution set(density);
  Grid grid(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(width), '0'));
  for (auto& row : grid) {
    for (auto& cell : row) cell = set(random) ? '1' : '0';
  }
  return grid;
}

// Feeds one row to a labeller as the run does.
template <typename Labeller>
void LabelRow(Labeller& labeller, std::string_view row, bool firstRow) {
  labeller.LoadRow(firstRow, row);
  if (firstRow) {
    labeller.LabelFirstRow();
  } else {
    labeller.LabelLaterRow();
  }
}

template <typename Labeller>
Regions RegionsOf(Labeller& labeller, const Grid& grid, std::int32_t width) {
  labeller.InitLabeller(width);
  for (std::size_t row = 0; row < grid.size(); ++row) LabelRow(labeller, grid[row], row == 0);
  return {labeller.RegionCount(), labeller.LargestRegion()};
}

template <typename Labeller>
Regions RegionsOf(Labeller& labeller, const Grid& grid) {
  return RegionsOf(labeller, grid, Width(grid));
}

// The plain answer: a flood fill over the whole grid held in memory.
inline Regions FloodFill(Grid grid) {
  Regions result{0, 0};
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  for (std::size_t r = 0; r < grid.size(); ++r) {
    for (std::size_t c = 0; c < grid[r].size(); ++c) {
      if (grid[r][c] != '1') continue;
      std::int64_t size = 0;
      grid[r][c] = 'x';
      stack.push_back({r, c});
      while (!stack.empty()) {
        const auto [y, x] = stack.back();
        stack.pop_back();
        ++size;
        const std::pair<std::size_t, std::size_t> neighbours[] = {
            {y - 1, x}, {y + 1, x}, {y, x - 1}, {y, x + 1}};
        for (const auto& [ny, nx] : neighbours) {
          if (ny < grid.size() && nx < grid[ny].size() && grid[ny][nx] == '1') {
            grid[ny][nx] = 'x';
            stack.push_back({ny, nx});
          }
        }
      }
      ++result.count;
      result.largest = std::max(result.largest, size);
    }
  }
  return result;
}

}  // namespace quorl_model
