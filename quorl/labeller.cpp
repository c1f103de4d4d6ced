#include "quorl/labeller.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>

#include "quorl/bit_count_versions.h"

namespace quorl {

SegmentLabeller& SegmentLabeller::Instance() {
  static SegmentLabeller labeller;
  return labeller;
}

// Region ids form a union-find forest: a root's entry in regionLinks_ is minus its region's size,
// any other id's entry is the id it was merged into. A segment's region is found by following links
// to the root, halving the path as it goes. Because the larger region survives a merge, a chain of
// links is at most log2 of a region's size long, and halving keeps the chains that are followed
// often short.
//
// Ids are handed out in increasing order. When the next row could run past the capacity, the ids
// still reachable from the row above (at most one per segment of it) are renumbered 1, 2, 3, ...
// and everything else is dropped: ids of regions that have left the frontier can never be reached
// again, so nothing about them is needed but the largest size, which is kept as sizes grow. The
// renumbering costs one step per segment of the row above, and since a row of m cells has at most
// (m + 1) / 2 segments, capacity m + 1 always leaves room for the next row's new regions.

namespace {

// A comparison's outcome as 0 or 1, kept as data: the empty asm hides where it came from, so the
// compiler cannot turn the arithmetic on it back into a branch, which on random rows would be
// mispredicted about every other segment.
inline std::int32_t Flag(bool condition) {
  std::int32_t flag = condition;
  asm("" : "+r"(flag));
  return flag;
}

// a where flag is 1, b where it is 0, without a branch.
inline std::int32_t Choose(std::int32_t flag, std::int32_t a, std::int32_t b) {
  return b ^ ((a ^ b) & -flag);
}

// Follows the links from id to its region's root, halving the path on the way. The first step is
// taken as data: an id that is a root stands for its own parent, so the only branch asks whether
// the chain is two links or longer, which is rare, where asking whether id is a root would be
// mispredicted all the time on random rows.
std::int32_t FindRegion(std::int64_t* links, std::int32_t id) {
  const std::int64_t link = links[id];
  auto parent = static_cast<std::int32_t>(link > 0 ? link : id);
  std::int64_t grandparent = links[parent];
  while (grandparent > 0) {
    links[id] = grandparent;
    id = static_cast<std::int32_t>(grandparent);
    if (links[id] <= 0) return id;
    parent = static_cast<std::int32_t>(links[id]);
    grandparent = links[parent];
  }
  return parent;
}

// Two roots meet through a segment: the larger region survives, left (met first) on a tie. Meeting
// the same root again changes nothing.
//
// A segment touching two or three segments above meets them in no pattern, so the choices are made
// as data: the survivor's entry is written last, so it keeps the sum only where the two roots
// differ.
std::int32_t MergeRegions(std::int64_t* links, std::int32_t left, std::int32_t up,
                          std::int64_t& mergeCount) {
  const std::int64_t leftEntry = links[left];
  const std::int64_t upEntry = links[up];
  const std::int32_t same = Flag(left == up);
  // Sizes are stored negated: the larger region has the smaller entry.
  const std::int32_t upSurvives = Flag(upEntry < leftEntry);
  const std::int32_t survivor = Choose(upSurvives, up, left);
  const std::int32_t retired = Choose(upSurvives, left, up);
  links[retired] = survivor;
  links[survivor] = same != 0 ? leftEntry : leftEntry + upEntry;
  mergeCount += 1 - same;
  return survivor;
}

// A segment bridging many segments above (a comb's back) merges them one after another into the
// same growing region: there the branches are predicted and cost less than the data dependencies of
// the version above.
std::int32_t MergeRegionsInARow(std::int64_t* links, std::int32_t left, std::int32_t up,
                                std::int64_t& mergeCount) {
  if (left == up) return left;
  const bool upSurvives = links[up] < links[left];
  const std::int32_t survivor = upSurvives ? up : left;
  const std::int32_t retired = upSurvives ? left : up;
  links[survivor] += links[retired];
  links[retired] = survivor;
  ++mergeCount;
  return survivor;
}

// Segments above from which a segment's merges are taken as a row of merges.
constexpr std::int32_t ManySegmentsAbove = 4;

}  // namespace

std::uint64_t SegmentLabeller::BytesAtMostFor(std::int32_t m) {
  const auto columns = static_cast<std::uint64_t>(std::clamp(m, 0, MaxColumns));
  const std::uint64_t segments = (columns + 1) / 2 + 1;
  const std::uint64_t bitWords = (columns + 63) / 64 + SegmentBitsPastText;
  // The three tables asked for as huge pages (the two rows' region ids and the links) may each
  // hold the unused part of a huge page past what a row uses (huge_pages.h).
  const std::uint64_t hugePageSlack = 3 * UnusedHugePageBytes;
  return 2 * bitWords * sizeof(SegmentBits) + 2 * segments * sizeof(std::int32_t) +
         (columns + 2) * sizeof(std::int64_t) + segments * sizeof(std::int64_t) + hugePageSlack;
}

void SegmentLabeller::InitLabeller(std::int32_t m) {
  columns_ = std::max(m, 0);
  regionsCreated_ = 0;
  mergeCount_ = 0;
  largest_ = 0;
  idsInUse_ = 0;
  idCapacity_ = columns_ + 1;
  curSegments_ = 0;
  prevSegments_ = 0;
  cur_ = 0;
  advisedRegions_[0] = 0;
  advisedRegions_[1] = 0;
  advisedLinks_ = 0;
}

void SegmentLabeller::LoadRow(bool firstRow, std::string_view rowText) {
  if (columns_ == 0) return;
  // For row 1 the row above is empty: one word with no bits and no segments stands for all of it.
  // Later the finished row becomes the row above by swapping the two halves of the tables.
  if (firstRow) {
    prevSegments_ = 0;
    prevLastWord_ = 0;
    bits_[1 - cur_][0] = {0, 0, 0, 0};
  } else {
    cur_ = 1 - cur_;
    prevSegments_ = curSegments_;
    prevLastWord_ = curLastWord_;
  }
  const std::string_view cells = rowText.substr(0, static_cast<std::size_t>(columns_));
  curSegments_ = FindSegmentBits(cells, bits_[cur_]);
  curLastWord_ = static_cast<std::int32_t>((cells.size() + 63) / 64) + SegmentBitsPastText - 1;
}

void SegmentLabeller::LabelFirstRow() { LabelRowAlone(); }

void SegmentLabeller::MakeRoomForRow() {
  if (idCapacity_ - idsInUse_ < curSegments_) RecycleRegionIds();
  OfferHugePages(regions_[cur_], sizeof regions_[cur_], advisedRegions_[cur_],
                 static_cast<std::size_t>(curSegments_) * sizeof(std::int32_t));
  OfferHugePages(regionLinks_, sizeof regionLinks_, advisedLinks_,
                 static_cast<std::size_t>(idsInUse_ + curSegments_ + 1) * sizeof(std::int64_t));
}

// Renumbers the regions of the row above 1, 2, 3, ... A renumbered root's entry temporarily holds
// idCapacity_ plus its new id (above every real id, so it reads as neither a size nor a link), and
// the sizes wait in recycledSizes_ until every old id has been read.
void SegmentLabeller::RecycleRegionIds() {
  std::int32_t* const above = regions_[1 - cur_];
  std::int32_t renumbered = 0;
  for (std::int32_t i = 0; i < prevSegments_; ++i) {
    std::int32_t id = above[i];
    while (regionLinks_[id] > 0 && regionLinks_[id] <= idCapacity_) {
      id = static_cast<std::int32_t>(regionLinks_[id]);
    }
    if (regionLinks_[id] <= 0) {
      recycledSizes_[++renumbered] = -regionLinks_[id];
      regionLinks_[id] = std::int64_t{idCapacity_} + renumbered;
    }
    above[i] = static_cast<std::int32_t>(regionLinks_[id] - idCapacity_);
  }
  for (std::int32_t id = 1; id <= renumbered; ++id) regionLinks_[id] = -recycledSizes_[id];
  idsInUse_ = renumbered;
}

// With no segment above, every segment starts a region of its own.
void SegmentLabeller::LabelRowAlone() {
  if (columns_ == 0) return;
  MakeRoomForRow();
  std::int64_t* const links = regionLinks_;
  std::int32_t* const regions = regions_[cur_];
  std::int32_t ids = idsInUse_;
  std::int32_t longest = 0;
  SegmentWalk walk(bits_[cur_]);
  for (std::int32_t i = 0; i < curSegments_; ++i) {
    std::int32_t start;
    std::int32_t end;
    walk.Next(start, end);
    const std::int32_t length = end - start;
    assert(ids < idCapacity_ && "MakeRoomForRow leaves an id for every segment of the row");
    links[++ids] = -length;
    longest = std::max(longest, length);
    regions[i] = ids;
  }
  regionsCreated_ += ids - idsInUse_;
  idsInUse_ = ids;
  largest_ = std::max<std::int64_t>(largest_, longest);
}

// Each segment of the current row joins the regions of every segment above that shares a column
// with it:
//   row above:   [----)   [--)  [------)
//   this row:       [--------)     [-)
// The segments above that it touches are those that end after it starts and start before it ends.
// Both are counted from the row above's segment bits, so each segment's segments above are found on
// their own, never by walking the row above with a branch per step (which on random rows is
// mispredicted about every other segment). A segment above reaching past the end of a segment below
// is simply counted again for the next segment below; segments touching only at a corner do not
// overlap.
// Counting the segments before a column takes two bit counts per segment.
WITH_BIT_COUNT_VERSION void SegmentLabeller::LabelRow() {
  if (columns_ == 0) return;
  MakeRoomForRow();
  // The row above is read at every column of this one.
  SegmentBits* const aboveBits = bits_[1 - cur_];
  if (curLastWord_ > prevLastWord_) ExtendSegmentBits(aboveBits, prevLastWord_, curLastWord_);
  std::int32_t* const aboveRegions = regions_[1 - cur_];
  // Past the last segment above: region 0, a root of its own that no segment ever joins.
  aboveRegions[prevSegments_] = 0;
  std::int32_t* const regions = regions_[cur_];
  // The counters live in registers for the row: the link table is written all the time, and
  // could otherwise be taken to alias them.
  std::int64_t* const links = regionLinks_;
  std::int32_t ids = idsInUse_;
  std::int64_t merges = mergeCount_;
  std::int64_t largest = largest_;
  SegmentWalk walk(bits_[cur_]);
  for (std::int32_t i = 0; i < curSegments_; ++i) {
    std::int32_t start;
    std::int32_t end;
    walk.Next(start, end);
    const std::int32_t first = SegmentsEndedBy(aboveBits, static_cast<std::uint32_t>(start));
    const std::int32_t past = SegmentsStartedBefore(aboveBits, static_cast<std::uint32_t>(end));
    // Touching nothing above, the segment starts a region with the next id; touching segments
    // above, it joins the first one's region. Both are worked out and one is kept, so the choice
    // costs no branch: the next id's entry is free until it is taken.
    const std::int32_t touches = Flag(past > first);
    const std::int32_t fresh = ids + 1;
    assert(fresh <= idCapacity_ && "MakeRoomForRow leaves an id for every segment of the row");
    links[fresh] = 0;
    std::int32_t region = Choose(touches, FindRegion(links, aboveRegions[first]), fresh);
    ids += 1 - touches;
    // A segment touching two or more segments above merges their regions.
    if (past - first < ManySegmentsAbove) {
      for (std::int32_t k = first + 1; k < past; ++k) {
        region = MergeRegions(links, region, FindRegion(links, aboveRegions[k]), merges);
      }
    } else {
      for (std::int32_t k = first + 1; k < past; ++k) {
        region = MergeRegionsInARow(links, region, FindRegion(links, aboveRegions[k]), merges);
      }
    }
    const std::int64_t size = links[region] - (end - start);
    links[region] = size;
    largest = std::max(largest, -size);
    regions[i] = region;
  }
  // Ids are recycled only between rows, so the row's new regions are its new ids.
  regionsCreated_ += ids - idsInUse_;
  idsInUse_ = ids;
  mergeCount_ = merges;
  largest_ = largest;
}

// After LabelRow's definition: a function with versions for several processors must have them
// declared before its first call.
void SegmentLabeller::LabelLaterRow() {
  if (prevSegments_ == 0) {
    LabelRowAlone();
  } else {
    LabelRow();
  }
}

}  // namespace quorl
