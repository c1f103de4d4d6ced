// The two-row streaming region labeller, working on segments of set cells.
//
// Counts the regions of set cells (joined through left, right, upper and lower neighbours, never
// diagonally) of a grid that arrives one row at a time, and the cells of the largest one, while
// holding only two rows: the segments of set cells of the row being labelled and those of the row
// above. A segment (a maximal stretch of set cells in one row) is one region's by construction, so
// the labeller decides once per segment, never once per cell.
//
// Each segment takes a region id. A segment that shares at least one column with segments of the
// row above joins all their regions; where two different regions meet, they merge: the larger
// region so far survives (the one met first, from the left, on a tie) and the other becomes a link
// to it. A segment that touches nothing above starts a new region. Ids whose regions can no longer
// be reached from the frontier (the row above) are recycled, so the tables depend on m alone and a
// grid of any number of rows and regions answers. Region sizes and counts are 64-bit.
//
// Calling order: InitLabeller once; per row LoadRow, then LabelFirstRow for row 1 or LabelLaterRow
// for every later row; RegionCount and LargestRegion at the end (they change nothing).
//     rows 1001, 1001, 1111 -> RegionCount 1, LargestRegion 8
//     rows 1010, 0101       -> RegionCount 4, LargestRegion 1
//
// The tables are large and fixed (about 17 MB, sized by MaxColumns) but only the part a grid of
// width m uses is ever touched. So there is one labeller, in static storage, where the untouched
// rest costs nothing: Instance() hands it out, and no other can be made (on a stack it would not
// fit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quorl/huge_pages.h"
#include "quorl/limits.h"
#include "quorl/segment_finder.h"

namespace quorl {

class SegmentLabeller {
 public:
  static SegmentLabeller& Instance();
  SegmentLabeller(const SegmentLabeller&) = delete;
  SegmentLabeller& operator=(const SegmentLabeller&) = delete;

  // Starts a labelling over m columns. m is at most MaxColumns; m of 0 or less labels nothing.
  void InitLabeller(std::int32_t m);
  // The most memory of its tables a grid of m columns may touch, huge pages included.
  static std::uint64_t BytesAtMostFor(std::int32_t m);
  // Turns the first m characters of rowText into the segments of the row (character j is column j;
  // the digit 1 is set, any other byte or a position past the end of the text is unset), after
  // making the finished row the row above unless this is row 1.
  void LoadRow(bool firstRow, std::string_view rowText);
  void LabelFirstRow();
  void LabelLaterRow();
  // Regions created and not merged away.
  std::int64_t RegionCount() const { return regionsCreated_ - mergeCount_; }
  // The cells of the largest region, 0 when there is no set cell.
  std::int64_t LargestRegion() const { return largest_; }

 private:
  SegmentLabeller() = default;

  // A row of m cells has at most (m + 1) / 2 segments.
  static constexpr std::int32_t MaxSegments = (MaxColumns + 1) / 2;
  // Words of a row's segment bits: its cells', then the ones FindSegmentBits adds past them.
  static constexpr std::int32_t MaxSegmentBitWords = (MaxColumns + 63) / 64 + SegmentBitsPastText;
  // Each row's region ids start on a huge page of their own.
  static constexpr std::int32_t RegionsRowStride =
      (MaxSegments + 1 + HugePageBytes / 4 - 1) / (HugePageBytes / 4) * (HugePageBytes / 4);
  // Live ids never exceed the segments of two rows, so m + 1 ids are always enough after recycling.
  static constexpr std::int32_t MaxRegionIds = MaxColumns + 1;

  void LabelRow();
  void LabelRowAlone();
  void MakeRoomForRow();
  void RecycleRegionIds();

  std::int32_t columns_ = 0;
  std::int64_t regionsCreated_ = 0;
  std::int64_t mergeCount_ = 0;
  std::int64_t largest_ = 0;
  std::int32_t idsInUse_ = 0;  // ids 1 to idsInUse_ have been handed out since the last recycling
  std::int32_t idCapacity_ = 0;
  std::int32_t curSegments_ = 0;
  std::int32_t prevSegments_ = 0;
  std::int32_t curLastWord_ = 0;   // the word of curBits standing for every column past the text
  std::int32_t prevLastWord_ = 0;  // the same for the row above
  // How far each table has been asked for as huge pages (huge_pages.h).
  std::size_t advisedRegions_[2] = {0, 0};
  std::size_t advisedLinks_ = 0;
  int cur_ = 0;  // which of the pairs below is the row being labelled; the other is the row above

  // Each row is held as its segment bits and its segments' region ids, in order.
  SegmentBits bits_[2][MaxSegmentBitWords];
  // Room for the region of the row above's closing segment.
  alignas(LargeTableAlignment) std::int32_t regions_[2][RegionsRowStride];
  // Per region id: a root holds minus the region's size; a merged-away id holds the id it joined.
  alignas(LargeTableAlignment) std::int64_t regionLinks_[MaxRegionIds + 1];
  // Sizes of the surviving regions while their ids are renumbered.
  std::int64_t recycledSizes_[MaxSegments + 1];
};

}  // namespace quorl
