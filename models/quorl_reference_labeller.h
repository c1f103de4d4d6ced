// The straight two-row labeller, cell by cell: a merge keeps the left label whatever the sizes and
// finds the cells to rewrite by scanning the labelled part of curRow and the unlabelled part of
// prevRow, m - 1 columns per merge, with a size table of one entry per label ever created. Its cost
// is quadratic in the width on ordinary grids; it is kept as the plainest statement of what a
// labelling computes, to check the segment labeller against.
//
// Its size table holds MaxLabels labels; a grid needing more records ValueOutOfRange, and the
// labeller then ignores the rest of the run, which ends at the next check.
#pragma once

#include <cstdint>
#include <string_view>

#include "quorl/limits.h"

namespace quorl_reference {

class ScanningLabeller {
 public:
  // The size of a label merged away; it keeps this value to the end of the run.
  static constexpr std::int64_t Retired = -1;
  static constexpr std::int32_t MaxLabels = 10'000'000;

  void InitLabeller(std::int32_t m);
  void LoadRow(bool firstRow, std::string_view rowText);
  void LabelFirstRow();
  void LabelLaterRow();
  std::int64_t RegionCount() const { return std::int64_t{nextLabel_} - mergeCount_ - 1; }
  std::int64_t LargestRegion() const;

  // The state after a row, for tests that follow the labelling.
  std::int32_t LabelAt(std::int32_t column) const { return curRow_[column]; }
  std::int64_t RegionSize(std::int32_t label) const { return regionSize_[label]; }
  std::int32_t NextLabel() const { return nextLabel_; }
  std::int32_t MergeCount() const { return mergeCount_; }

 private:
  static constexpr std::int32_t MaxColumns = quorl::MaxColumns;

  std::int32_t NewLabel();
  void MergeLabels(std::int32_t j, std::int32_t left, std::int32_t up);

  std::int32_t m_ = 0;
  std::int32_t nextLabel_ = 1;
  std::int32_t mergeCount_ = 0;
  bool labelsExhausted_ = false;
  std::int32_t curRow_[MaxColumns + 1];
  std::int32_t prevRow_[MaxColumns + 1];
  std::int64_t regionSize_[MaxLabels + 1];
};

}  // namespace quorl_reference
