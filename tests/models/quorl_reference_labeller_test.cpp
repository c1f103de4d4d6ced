// The straight scanning labeller's own rule, which the other labellers do not share: a merge keeps
// the left label whatever the sizes, and the label it retires keeps the size -1. (Its answers are
// checked with the segment labeller's, in tests/quorl/labeller_test.cpp.)
#include "models/quorl_reference_labeller.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "models/quorl_grids.h"

namespace {

using quorl_model::Grid;
using quorl_model::RegionsOf;

// The tables are sized for the widest grid: a static instance.
quorl_reference::ScanningLabeller scanningLabeller;

TEST(ScanningLabeller, AMergeKeepsTheLeftLabel) {
  struct Case {
    Grid grid;
    std::vector<std::int32_t> lastRow;  // labels of columns 1 to m after the last row
  };
  const Case cases[] = {
      // The newer left label 2 survives; label 1 is rewritten in column 1 of the current row.
      {{"11111", "10001", "10111"}, {2, 0, 2, 2, 2}},
      {{"00111", "11111"}, {2, 2, 2, 2, 2}},
      // Label 2 is rewritten ahead of the merge in prevRow, so column 5 takes label 1 from above.
      {{"10111", "11101"}, {1, 1, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    RegionsOf(scanningLabeller, c.grid);
    EXPECT_EQ(scanningLabeller.MergeCount(), 1);
    for (std::size_t j = 1; j <= c.lastRow.size(); ++j) {
      EXPECT_EQ(scanningLabeller.LabelAt(static_cast<std::int32_t>(j)), c.lastRow[j - 1]);
    }
  }
  // The retired label keeps the size -1.
  EXPECT_EQ(scanningLabeller.RegionSize(2), quorl_reference::ScanningLabeller::Retired);
  EXPECT_EQ(scanningLabeller.RegionSize(1), 8);
}

}  // namespace
