/*
 * Labels a grid two rows at a time, cell by cell: LoadRow marks a row's set cells Pending, then
 * LabelFirstRow or LabelLaterRow gives each one its left neighbour's label, else the upper one's,
 * else a new one, and merges the upper label into the left where both are set and differ. Column 0
 * stays 0, so it is a blank left neighbour for column 1.
 */
#include "models/quorl_reference_labeller.h"

#include <algorithm>

#include "common/failure.h"

namespace quorl_reference {

namespace {
constexpr std::int32_t Pending = -1;
constexpr std::int32_t Unset = 0;
}  // namespace

std::int32_t ScanningLabeller::NewLabel() {
  // Past MaxLabels, 0 comes back; callers stop the row on it, and labelsExhausted_ makes every
  // later LoadRow and label pass do nothing.
  if (nextLabel_ > MaxLabels) {
    runtime::RecordFailure(runtime::ValueOutOfRange);
    labelsExhausted_ = true;
    return 0;
  }
  return nextLabel_++;
}

void ScanningLabeller::MergeLabels(std::int32_t j, std::int32_t left, std::int32_t up) {
  // Only columns before j of curRow_ hold labels yet, and only columns past j of prevRow_ will
  // still be read as up.
  for (std::int32_t k = 1; k <= j - 1; ++k) {
    if (curRow_[k] == up) curRow_[k] = left;
  }
  for (std::int32_t k = j + 1; k <= m_; ++k) {
    if (prevRow_[k] == up) prevRow_[k] = left;
  }
  regionSize_[left] += regionSize_[up];
  regionSize_[up] = Retired;
  ++mergeCount_;
}

// Clears only the labels handed out before rather than all MaxLabels entries: the tests start
// hundreds of runs, and the result is the same.
void ScanningLabeller::InitLabeller(std::int32_t columns) {
  std::fill(regionSize_ + 1, regionSize_ + std::min(nextLabel_, MaxLabels + 1), 0);
  if (columns >= 0) {
    std::fill(prevRow_, prevRow_ + columns + 1, 0);
    std::fill(curRow_, curRow_ + columns + 1, 0);
  }
  m_ = columns;
  nextLabel_ = 1;
  mergeCount_ = 0;
  labelsExhausted_ = false;
}

void ScanningLabeller::LoadRow(bool firstRow, std::string_view rowText) {
  if (m_ < 0 || labelsExhausted_) return;
  // The finished row becomes the row above before this one is overwritten.
  if (!firstRow) std::copy(curRow_, curRow_ + m_ + 1, prevRow_);
  curRow_[0] = 0;
  for (std::int32_t j = 1; j <= m_; ++j) {
    const bool set =
        std::size_t(j) <= rowText.size() && rowText[static_cast<std::size_t>(j - 1)] == '1';
    curRow_[j] = set ? Pending : Unset;
  }
}

void ScanningLabeller::LabelFirstRow() {
  for (std::int32_t j = 1; j <= m_ && !labelsExhausted_; ++j) {
    if (curRow_[j] != Pending) continue;
    if (curRow_[j - 1] != 0) {
      curRow_[j] = curRow_[j - 1];
    } else {
      curRow_[j] = NewLabel();
      if (curRow_[j] == 0) return;
    }
    ++regionSize_[curRow_[j]];
  }
}

void ScanningLabeller::LabelLaterRow() {
  for (std::int32_t j = 1; j <= m_ && !labelsExhausted_; ++j) {
    if (curRow_[j] != Pending) continue;
    const std::int32_t left = curRow_[j - 1];
    const std::int32_t up = prevRow_[j];
    if (left == 0) {
      curRow_[j] = up != 0 ? up : NewLabel();
      if (curRow_[j] == 0) return;
      ++regionSize_[curRow_[j]];
      continue;
    }
    // For example with left 2 and up 5, the cells labelled 5 become 2, size 5's count is added to
    // 2's, and RegionCount drops by one; an up that is already Retired was merged before.
    if (up != 0 && up != left && regionSize_[up] != Retired) MergeLabels(j, left, up);
    curRow_[j] = left;
    ++regionSize_[left];
  }
}

std::int64_t ScanningLabeller::LargestRegion() const {
  std::int64_t largest = 0;
  for (std::int32_t label = 1; label < nextLabel_; ++label) {
    largest = std::max(largest, regionSize_[label]);
  }
  return largest;
}

}  // namespace quorl_reference
