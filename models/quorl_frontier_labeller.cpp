/*
 * Labels the 4-connected groups of '1' cells in a grid one row at a time, keeping only two rows,
 * and tracks the largest group's size. After InitLabeller, each row goes through LoadRow, then
 * LabelFirstRow for the first row or LabelLaterRow for later ones. A cell joins the region on its
 * left or above it, and two regions that meet are merged by relabelling the frontier cells of one
 * of them. A region is complete once it has no frontier cell left, and its slot is then reused.
 */
#include "models/quorl_frontier_labeller.h"

#include <algorithm>
#include <utility>

namespace quorl_reference {

namespace {
// Marks a '1' cell not yet labelled; being negative, it never equals a slot.
constexpr std::int32_t Pending = -1;
// Also means no region: slots start at 1, and column 0 stays Unset as the left neighbour of column
// 1.
constexpr std::int32_t Unset = 0;
}  // namespace

// The frontier at column j is curRow 1..j-1 followed by prevRow j..m: one cell per column, and
// exactly the cells a merge at column j may have to rewrite. Through the frontier cells of each
// region runs a circular doubly linked list, kept by column in nextInList/prevInList. The rows hold
// region slots; a slot is freed when its region leaves the frontier or is merged away.

void FrontierLabeller::StartList(std::int32_t column) {
  nextInList_[column] = column;
  prevInList_[column] = column;
}

void FrontierLabeller::JoinListAfter(std::int32_t member, std::int32_t column) {
  const std::int32_t after = nextInList_[member];
  nextInList_[column] = after;
  prevInList_[column] = member;
  prevInList_[after] = column;
  nextInList_[member] = column;
}

bool FrontierLabeller::LeaveList(std::int32_t column) {
  const std::int32_t before = prevInList_[column];
  const std::int32_t after = nextInList_[column];
  nextInList_[before] = after;
  prevInList_[after] = before;
  // True when column was its list's last member, so its region has left the frontier.
  return after == column;
}

// Exchanging the two successors joins two separate circular lists into one; called only when a and
// b lie in different lists.
void FrontierLabeller::SpliceLists(std::int32_t a, std::int32_t b) {
  const std::int32_t afterA = nextInList_[a];
  const std::int32_t afterB = nextInList_[b];
  nextInList_[a] = afterB;
  prevInList_[afterB] = a;
  nextInList_[b] = afterA;
  prevInList_[afterA] = b;
}

void FrontierLabeller::FreeSlot(Slot slot) {
  slotLive_[slot] = false;
  freeSlots_[freeCount_++] = slot;
}

FrontierLabeller::Slot FrontierLabeller::NewRegion() {
  const Slot slot = freeCount_ > 0 ? freeSlots_[--freeCount_] : ++slotsUsed_;
  slotLive_[slot] = true;
  slotSize_[slot] = 0;
  ++nextLabel_;
  return slot;
}

void FrontierLabeller::CompleteRegion(Slot slot) {
  largestComplete_ = std::max(largestComplete_, slotSize_[slot]);
  FreeSlot(slot);
}

FrontierLabeller::Slot FrontierLabeller::MergeLabels(std::int32_t j, Slot left, Slot up) {
  // Union by size: with left of size 3 and up of size 5, up survives and only left's cells are
  // walked, starting at column j-1; on equal sizes left survives.
  const bool upSurvives = slotSize_[up] > slotSize_[left];
  const Slot survivor = upSurvives ? up : left;
  const Slot retired = upSurvives ? left : up;
  const std::int32_t first = upSurvives ? j - 1 : j;
  std::int32_t column = first;
  do {
    (column < j ? curRow_ : prevRow_)[column] = survivor;
    column = nextInList_[column];
  } while (column != first);
  // Spliced only after the walk, so the walk covers just the retired region's cells.
  SpliceLists(j - 1, j);
  slotSize_[survivor] += slotSize_[retired];
  FreeSlot(retired);
  ++mergeCount_;
  return survivor;
}

//   prevRow:    .   up   .
//   curRow:   left  x
FrontierLabeller::Slot FrontierLabeller::ChooseRegion(std::int32_t j, Slot left, Slot up) {
  if (left == 0) {
    // x takes column j's place in up's list, so the list needs no change.
    if (up != 0) return up;
    const Slot slot = NewRegion();
    StartList(j);
    return slot;
  }
  if (up == 0) {
    // With nothing above, column j is in no list yet and joins the left region's.
    JoinListAfter(j - 1, j);
    return left;
  }
  if (up == left) return left;
  return MergeLabels(j, left, up);
}

void FrontierLabeller::InitLabeller(std::int32_t m) {
  // Clears only the columns the previous use touched.
  if (columnsTouched_ >= 0) {
    std::fill(rowA_, rowA_ + columnsTouched_ + 1, 0);
    std::fill(rowB_, rowB_ + columnsTouched_ + 1, 0);
  }
  curRow_ = rowA_;
  prevRow_ = rowB_;
  columns_ = m;
  columnsTouched_ = m;
  freeCount_ = 0;
  slotsUsed_ = 0;
  nextLabel_ = 1;
  mergeCount_ = 0;
  largestComplete_ = 0;
}

void FrontierLabeller::LoadRow(bool firstRow, std::string_view rowText) {
  if (columns_ < 0) return;
  if (!firstRow) std::swap(curRow_, prevRow_);
  curRow_[0] = Unset;
  const std::int32_t given =
      static_cast<std::int32_t>(std::min<std::size_t>(rowText.size(), std::size_t(columns_)));
  const char* text = rowText.data();
  for (std::int32_t j = 1; j <= given; ++j) curRow_[j] = text[j - 1] == '1' ? Pending : Unset;
  std::fill(curRow_ + given + 1, curRow_ + columns_ + 1, Unset);
}

void FrontierLabeller::LabelFirstRow() {
  for (std::int32_t j = 1; j <= columns_; ++j) {
    if (curRow_[j] != Pending) continue;
    const Slot slot = ChooseRegion(j, curRow_[j - 1], 0);
    curRow_[j] = slot;
    ++slotSize_[slot];
  }
}

void FrontierLabeller::LabelLaterRow() {
  for (std::int32_t j = 1; j <= columns_; ++j) {
    const Slot up = prevRow_[j];
    if (curRow_[j] != Pending) {
      // An empty cell below a region takes that column off the frontier; if it was the last one,
      // the region can grow no more.
      if (up != 0 && LeaveList(j)) CompleteRegion(up);
      continue;
    }
    const Slot slot = ChooseRegion(j, curRow_[j - 1], up);
    curRow_[j] = slot;
    ++slotSize_[slot];
  }
}

std::int64_t FrontierLabeller::LargestRegion() const {
  // Live regions count too, so the result also holds partway through a grid.
  std::int64_t largest = largestComplete_;
  for (Slot slot = 1; slot <= slotsUsed_; ++slot) {
    if (slotLive_[slot]) largest = std::max(largest, slotSize_[slot]);
  }
  return largest;
}

}  // namespace quorl_reference
