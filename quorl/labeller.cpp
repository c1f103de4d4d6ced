#include "quorl/labeller.h"

#include <algorithm>

namespace quorl {

RunLabeller& RunLabeller::Instance() {
  static RunLabeller labeller;
  return labeller;
}

// Region ids form a union-find forest: a root's entry in regionLinks_ is minus its region's size,
// any other id's entry is the id it was merged into. A run's region is found by following links to
// the root, halving the path as it goes. Because the larger region survives a merge, a chain of
// links is at most log2 of a region's size long, and halving keeps the chains that are followed
// often short.
//
// Ids are handed out in increasing order. When the next row could run past the capacity, the ids
// still reachable from the row above (at most one per run of it) are renumbered 1, 2, 3, ... and
// everything else is dropped: ids of regions that have left the frontier can never be reached
// again, so nothing about them is needed but the largest size, which is kept as sizes grow. The
// renumbering costs one step per run of the row above, and since a row of m cells has at most
// (m + 1) / 2 runs, capacity m + 1 always leaves room for the next row's new regions.

void RunLabeller::InitLabeller(std::int32_t m) {
  columns_ = std::max(m, 0);
  regionsCreated_ = 0;
  mergeCount_ = 0;
  largest_ = 0;
  idsInUse_ = 0;
  idCapacity_ = columns_ + 1;
  curRuns_ = 0;
  prevRuns_ = 0;
  cur_ = 0;
}

void RunLabeller::LoadRow(bool firstRow, std::string_view rowText) {
  if (columns_ == 0) return;
  // For row 1 the row above is empty; later the finished row becomes the row above by swapping
  // the two run arrays.
  if (firstRow) {
    prevRuns_ = 0;
  } else {
    cur_ = 1 - cur_;
    prevRuns_ = curRuns_;
  }
  curRuns_ = FindRuns(rowText.substr(0, static_cast<std::size_t>(columns_)), CurRow());
}

void RunLabeller::LabelFirstRow() { LabelRow(); }
void RunLabeller::LabelLaterRow() { LabelRow(); }

namespace {

// Follows the links from id to its region's root, halving the path on the way.
std::int32_t FindRegion(std::int64_t* links, std::int32_t id) {
  while (links[id] > 0) {
    const auto parent = static_cast<std::int32_t>(links[id]);
    const std::int64_t grandparent = links[parent];
    if (grandparent <= 0) return parent;
    links[id] = grandparent;
    id = static_cast<std::int32_t>(grandparent);
  }
  return id;
}

// Two roots meet through a run: the larger region survives, left (met first) on a tie.
std::int32_t MergeLabels(std::int64_t* links, std::int32_t left, std::int32_t up,
                         std::int64_t& mergeCount) {
  if (left == up) return left;
  // Sizes are stored negated: the larger region has the smaller entry.
  const bool upSurvives = links[up] < links[left];
  const std::int32_t survivor = upSurvives ? up : left;
  const std::int32_t retired = upSurvives ? left : up;
  links[survivor] += links[retired];
  links[retired] = survivor;
  ++mergeCount;
  return survivor;
}

}  // namespace

void RunLabeller::MakeRoomForRow() {
  if (idCapacity_ - idsInUse_ < curRuns_) RecycleRegionIds();
}

// Renumbers the regions of the row above 1, 2, 3, ... A renumbered root's entry temporarily holds
// idCapacity_ plus its new id (above every real id, so it reads as neither a size nor a link), and
// the sizes wait in recycledSizes_ until every old id has been read.
void RunLabeller::RecycleRegionIds() {
  Run* const above = PrevRow();
  std::int32_t renumbered = 0;
  for (std::int32_t i = 0; i < prevRuns_; ++i) {
    std::int32_t id = above[i].region;
    while (regionLinks_[id] > 0 && regionLinks_[id] <= idCapacity_) {
      id = static_cast<std::int32_t>(regionLinks_[id]);
    }
    if (regionLinks_[id] <= 0) {
      recycledSizes_[++renumbered] = -regionLinks_[id];
      regionLinks_[id] = std::int64_t{idCapacity_} + renumbered;
    }
    above[i].region = static_cast<std::int32_t>(regionLinks_[id] - idCapacity_);
  }
  for (std::int32_t id = 1; id <= renumbered; ++id) regionLinks_[id] = -recycledSizes_[id];
  idsInUse_ = renumbered;
}

// Each run of the current row joins the regions of every run above that shares a column with it:
//   row above:   [----)   [--)  [------)
//   this row:       [--------)     [-)
// A run of the row above that reaches past the end of a run below may touch the next run below as
// well, so it stays the current run above; runs touching only at a corner do not overlap. A run
// past the last one above (at column MaxColumns + 1, beyond every run) ends every search.
void RunLabeller::LabelRow() {
  if (columns_ == 0) return;
  MakeRoomForRow();
  Run* const above = PrevRow();
  above[prevRuns_] = {EndOfRow, EndOfRow, 0};
  // The counters live in registers for the row: the link table is written all the time, and
  // could otherwise be taken to alias them.
  std::int64_t* const links = regionLinks_;
  std::int32_t ids = idsInUse_;
  std::int64_t created = regionsCreated_;
  std::int64_t merges = mergeCount_;
  std::int64_t largest = largest_;
  const Run* up = above;
  Run* const row = CurRow();
  for (Run* run = row; run != row + curRuns_; ++run) {
    const std::int32_t start = run->start;
    const std::int32_t end = run->end;
    while (up->end <= start) ++up;
    std::int32_t region;
    if (up->start < end) {
      region = FindRegion(links, up->region);
      while (up[1].start < end) {
        ++up;
        region = MergeLabels(links, region, FindRegion(links, up->region), merges);
      }
      up += up->end <= end ? 1 : 0;
    } else {
      region = ++ids;
      links[region] = 0;
      ++created;
    }
    const std::int64_t size = links[region] - (end - start);
    links[region] = size;
    largest = std::max(largest, -size);
    run->region = region;
  }
  idsInUse_ = ids;
  regionsCreated_ = created;
  mergeCount_ = merges;
  largest_ = largest;
}

}  // namespace quorl
