// The union-find model of long runs against the plainest model, a flood fill of the whole grid.
#include "models/quorl_union_find_model.h"

#include <gtest/gtest.h>

#include <random>

#include "models/quorl_grids.h"

namespace {

using quorl_model::FloodFill;
using quorl_model::Grid;
using quorl_model::RandomGrid;
using quorl_model::TwoRowUnionFind;

TEST(TwoRowUnionFind, AgreesWithAFloodFill) {
  std::mt19937 random(5);
  for (const int width : {1, 2, 7, 30}) {
    for (const double density : {0.3, 0.6, 0.8}) {
      const Grid grid = RandomGrid(random, 50, width, density);
      TwoRowUnionFind model(width);
      for (const auto& row : grid) model.AddRow(row);
      ASSERT_EQ(model.Result(), FloodFill(grid)) << width << " at " << density;
    }
  }
}

}  // namespace
