// The cell-by-cell two-row labeller that quorl used before it labelled segments, kept to check the
// segment labeller against and to time the two side by side: every set cell takes its left or upper
// neighbour's label or a new one; where two labels meet, the larger region's survives (the left
// one on a tie) and the other is rewritten through a circular list per region threaded through the
// frontier. Its sizes live in region slots, at most m of them, so it has no label limit either; its
// cost is a decision per cell of every row, whatever the row holds.
#pragma once

#include <cstdint>
#include <string_view>

#include "quorl/limits.h"

namespace quorl_reference {

class FrontierLabeller {
 public:
  void InitLabeller(std::int32_t m);
  void LoadRow(bool firstRow, std::string_view rowText);
  void LabelFirstRow();
  void LabelLaterRow();
  std::int64_t RegionCount() const { return nextLabel_ - mergeCount_ - 1; }
  std::int64_t LargestRegion() const;

 private:
  using Slot = std::int32_t;
  static constexpr std::int32_t MaxColumns = quorl::MaxColumns;

  void StartList(std::int32_t column);
  void JoinListAfter(std::int32_t member, std::int32_t column);
  bool LeaveList(std::int32_t column);
  void SpliceLists(std::int32_t a, std::int32_t b);
  void FreeSlot(Slot slot);
  Slot NewRegion();
  void CompleteRegion(Slot slot);
  Slot MergeLabels(std::int32_t j, Slot left, Slot up);
  Slot ChooseRegion(std::int32_t j, Slot left, Slot up);

  std::int32_t freeCount_ = 0;
  Slot slotsUsed_ = 0;
  std::int32_t columns_ = 0;
  std::int64_t nextLabel_ = 1;
  std::int64_t mergeCount_ = 0;
  std::int64_t largestComplete_ = 0;
  std::int32_t columnsTouched_ = -1;
  Slot* curRow_ = nullptr;
  Slot* prevRow_ = nullptr;

  Slot rowA_[MaxColumns + 1];
  Slot rowB_[MaxColumns + 1];
  std::int32_t nextInList_[MaxColumns + 1];
  std::int32_t prevInList_[MaxColumns + 1];
  std::int64_t slotSize_[MaxColumns + 1];
  bool slotLive_[MaxColumns + 1];
  Slot freeSlots_[MaxColumns + 1];
};

}  // namespace quorl_reference
