// A run of the run labeller past the 10,000,000 labels a cell-by-cell labeller once allowed,
// against the union-find model. Several seconds: labelled slow.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "quorl/labeller.h"
#include "tests/quorl_union_find_model.h"

namespace {

quorl::RunLabeller& runLabeller = quorl::RunLabeller::Instance();

TEST(Labeller, ARunPastTheOldLabelLimitAgreesWithAUnionFind) {
  // About 8.1 such labels a row.
  std::mt19937_64 random(99);
  const auto labelled = quorl_model::LabelRandomBitRows(runLabeller, random, 1'300'000);
  EXPECT_GT(labelled.cellLabels, 10'000'000);
  EXPECT_EQ(labelled.found, labelled.model);
}

}  // namespace
