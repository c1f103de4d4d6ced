// The segment labeller, and with it the two cell-by-cell labellers of models/ it is checked
// against (the straight scanning one and the frontier one quorl used before): literal grids with
// their region count and largest size, all of them against a flood fill on random grids, the
// segment labeller against the scanning one after every row, long labellings of many regions
// against a union-find model, and the huge-page advice the segment labeller gives its tables.
#include "quorl/labeller.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "models/quorl_frontier_labeller.h"
#include "models/quorl_grids.h"
#include "models/quorl_reference_labeller.h"
#include "models/quorl_union_find_model.h"

namespace {

using quorl_model::FloodFill;
using quorl_model::Grid;
using quorl_model::LabelRow;
using quorl_model::RandomGrid;
using quorl_model::Regions;
using quorl_model::RegionsOf;
using quorl_model::TwoRowUnionFind;

// Each labeller's tables are sized for the widest grid: one static instance of each.
quorl::SegmentLabeller& segmentLabeller = quorl::SegmentLabeller::Instance();
quorl_reference::FrontierLabeller frontierLabeller;
quorl_reference::ScanningLabeller scanningLabeller;

// Calls check(labeller, name) for each of the three labellers.
template <typename Check>
void ForEachLabeller(Check check) {
  check(segmentLabeller, "segment labeller");
  check(frontierLabeller, "frontier labeller");
  check(scanningLabeller, "scanning labeller");
}

struct GridCase {
  Grid grid;
  Regions expected;
  const char* shows;
};

const GridCase LiteralGrids[] = {
    {{"1001", "1001", "1111"}, {1, 8}, "two arms merge in the last row"},
    {{"1111", "1001", "1001"}, {1, 8}, "the same shape upside down: no merge"},
    {{"1101", "0101", "1111"}, {1, 9}, ""},
    {{"10001", "10001", "10001", "11111"}, {1, 11}, "joined only in a later row"},
    {{"1010101", "1111111"}, {1, 11}, "one segment below bridging four segments above"},
    {{"1111111", "1010101"}, {1, 11}, "four segments meeting one segment above"},
    {{"1111111", "1010101", "1111111"}, {1, 18}, "segments that split and join again"},
    {{"11111", "10001", "10111"}, {1, 11}, "a new region on the left meets an old one above"},
    {{"10111", "11101"},
     {1, 8},
     "a segment above reaching past the segment below touches the next one"},
    {{"1111111", "0000001", "1111101", "1000101", "1011101", "1000001", "1111111"},
     {1, 31},
     "a spiral"},
    {{"1010", "0101", "1010", "0101"}, {8, 1}, "diagonal neighbours stay apart"},
    {{"1100", "0011", "1100", "0011"}, {4, 2}, "segments touching only at a corner stay apart"},
    {{"0011", "1100"}, {2, 2}, "the same, the other way"},
    {{"11111", "10001", "10101", "10001", "11111"}, {2, 16}, "a ring and the cell inside it"},
    {{"1101110111"}, {3, 3}, "row 1 only looks left"},
    {{"1", "1", "0", "1", "1", "1"}, {2, 3}, "one column"},
    {{"000", "000"}, {0, 0}, "no set cell"},
    {{"1"}, {1, 1}, "a single cell"},
    {{"1#1x", "2111"}, {2, 4}, "only the digit 1 is set"},
    {{"01110", "11011", "10001", "11011", "01110"}, {1, 16}, "merges on both sides of a hole"},
    {{"101010101", "111111111", "100000001", "101010101"}, {4, 18}, "combs up and down"},
    {{"1000001", "1000001", "1111111"}, {1, 11}, "segments at column 1 and column m"},
    {{"1000000", "0000001"}, {2, 1}, "a segment at column 1 above one at column m"},
    {{"0000001", "1111111", "1000000"}, {1, 9}, "a full row between the two edges"},
    {{"10101010101010101010101010101010101010101010101010101010101010101010101",
      "11111111111111111111111111111111111111111111111111111111111111111111111"},
     {1, 107},
     "one segment bridging 36 segments above, across a 64-cell boundary"},
    {{"11111111111111111111111111111111111111111111111111111111111111111111111",
      "10101010101010101010101010101010101010101010101010101010101010101010101",
      "10000000000000000000000000000000000000000000000000000000000000000000001"},
     {1, 109},
     "36 segments meeting one above, then only the two at the edges going on"},
};

TEST(Labeller, CountsRegionsOfLiteralGrids) {
  for (const GridCase& c : LiteralGrids) {
    EXPECT_EQ(FloodFill(c.grid), c.expected) << c.shows;
    ForEachLabeller([&](auto& labeller, const char* name) {
      EXPECT_EQ(RegionsOf(labeller, c.grid), c.expected) << name << ": " << c.shows;
    });
  }
}

// "1010...": cells set and unset in turn.
std::string Alternating(std::size_t cells) {
  std::string row(cells, '0');
  for (std::size_t c = 0; c < cells; c += 2) row[c] = '1';
  return row;
}

TEST(Labeller, ReadsOnlyTheFirstMCharactersAndUnsetsTheRest) {
  struct Case {
    std::int32_t width;
    Grid rows;
    Regions expected;
  };
  const Case cases[] = {
      {5, {"11", "", "0001111111"}, {2, 2}},   // short, empty and long rows
      {3, {"1110000111", "1011111"}, {1, 5}},  // characters after column m are ignored
      {4, {"1", "1", "1"}, {1, 3}},            // a short row's missing cells are unset
      {70, {std::string(65, '1'), std::string(70, '1')}, {1, 135}},
      {2, {"1\xB1", "\x31\x31"}, {1, 3}},  // a byte above 127 is no digit
      // A one-cell row between two long ones: the row below sees nothing of the row above it
      // past its first cell.
      {200, {Alternating(200), "1", std::string(200, '1').replace(1, 150, 150, '0')}, {101, 49}},
  };
  for (const Case& c : cases) {
    ForEachLabeller([&](auto& labeller, const char* name) {
      EXPECT_EQ(RegionsOf(labeller, c.rows, c.width), c.expected) << name << " m " << c.width;
    });
  }
}

TEST(Labeller, NoColumnsLabelNothing) {
  for (const std::int32_t m : {0, -1, -2147483647 - 1}) {
    ForEachLabeller([&](auto& labeller, const char* name) {
      EXPECT_EQ(RegionsOf(labeller, {"111", "111"}, m), (Regions{0, 0})) << name << " m " << m;
    });
  }
}

TEST(Labeller, AgreesWithAFloodFillOnRandomGrids) {
  std::mt19937 random(20260101);
  const int widths[] = {1, 2, 3, 5, 8, 13, 40, 63, 64, 65, 101, 200};
  const double densities[] = {0.1, 0.3, 0.5, 0.6, 0.7, 0.9, 1.0};
  for (const int width : widths) {
    for (const double density : densities) {
      for (int trial = 0; trial < 4; ++trial) {
        const int rows = 1 + static_cast<int>(random() % 60);
        const Grid grid = RandomGrid(random, rows, width, density);
        const Regions expected = FloodFill(grid);
        ForEachLabeller([&](auto& labeller, const char* name) {
          ASSERT_EQ(RegionsOf(labeller, grid), expected)
              << name << ": " << rows << " x " << width << " at " << density;
        });
      }
    }
  }
}

// Rows shorter than m, of any length, between and below longer ones: a row is read at every column
// of the row below it, the missing cells of a short row unset, never what a longer row two rows up
// left in the same place.
TEST(Labeller, AgreesWithAFloodFillOnRaggedRows) {
  std::mt19937 random(20261214);
  const int widths[] = {3, 64, 65, 129, 300};
  const double densities[] = {0.3, 0.5, 0.7, 0.9};
  for (const int width : widths) {
    for (const double density : densities) {
      for (int trial = 0; trial < 6; ++trial) {
        Grid grid = RandomGrid(random, 2 + static_cast<int>(random() % 40), width, density);
        for (std::string& row : grid) row.resize(random() % (static_cast<std::size_t>(width) + 1));
        const Regions expected = FloodFill(grid);
        ForEachLabeller([&](auto& labeller, const char* name) {
          ASSERT_EQ(RegionsOf(labeller, grid, width), expected)
              << name << ": " << grid.size() << " ragged rows of at most " << width << " at "
              << density;
        });
      }
    }
  }
}

// After every row the regions counted so far and the largest so far agree with the scanning
// labeller: the segment labeller's recycling of ids must never lose or double a region that is
// still on the frontier, whatever the width and the density.
TEST(Labeller, SegmentLabellerMatchesTheScanningOneAfterEveryRow) {
  std::mt19937 random(7);
  const int widths[] = {1, 4, 17, 64, 300};
  const double densities[] = {0.3, 0.45, 0.55, 0.6, 0.7, 0.8, 0.9};
  for (const int width : widths) {
    for (const double density : densities) {
      for (int trial = 0; trial < 3; ++trial) {
        const int rows = 1 + static_cast<int>(random() % 300);
        const Grid grid = RandomGrid(random, rows, width, density);
        segmentLabeller.InitLabeller(width);
        scanningLabeller.InitLabeller(width);
        for (std::size_t row = 0; row < grid.size(); ++row) {
          LabelRow(segmentLabeller, grid[row], row == 0);
          LabelRow(scanningLabeller, grid[row], row == 0);
          ASSERT_EQ(segmentLabeller.RegionCount(), scanningLabeller.RegionCount())
              << "row " << row + 1 << " of " << rows << " x " << width << " at " << density;
          ASSERT_EQ(segmentLabeller.LargestRegion(), scanningLabeller.LargestRegion())
              << "row " << row + 1 << " of " << rows << " x " << width << " at " << density;
        }
      }
    }
  }
}

// Narrow grids fill the segment labeller's ids within a few rows, so their ids are recycled over
// and over, with regions merging across the recycling.
TEST(Labeller, RecyclesIdsOfNarrowGridsWithoutLosingARegion) {
  std::mt19937 random(17);
  for (int width = 1; width <= 9; ++width) {
    for (const double density : {0.4, 0.5, 0.6, 0.75}) {
      for (int trial = 0; trial < 20; ++trial) {
        const Grid grid = RandomGrid(random, 400, width, density);
        TwoRowUnionFind model(width);
        for (const auto& row : grid) model.AddRow(row);
        ASSERT_EQ(RegionsOf(segmentLabeller, grid), model.Result()) << width << " at " << density;
      }
    }
  }
}

TEST(Labeller, AGridLeavesNothingBehindForTheNext) {
  // A wide, busy grid followed by a small one in the same process.
  std::mt19937 random(3);
  const Grid wide = RandomGrid(random, 50, 400, 0.6);
  ForEachLabeller([&](auto& labeller, const char* name) {
    RegionsOf(labeller, wide);
    EXPECT_EQ(RegionsOf(labeller, {"01", "11"}), (Regions{1, 3})) << name;
  });
}

TEST(Labeller, CountsSizesBeyondThe32BitRange) {
  // One region of 2,148 full rows of MaxColumns cells: 2,148,002,148 cells, past 2^31 - 1.
  const std::string full(quorl::MaxColumns, '1');
  constexpr int Rows = 2148;
  segmentLabeller.InitLabeller(quorl::MaxColumns);
  for (int row = 1; row <= Rows; ++row) LabelRow(segmentLabeller, full, row == 1);
  EXPECT_EQ(segmentLabeller.RegionCount(), 1);
  EXPECT_EQ(segmentLabeller.LargestRegion(), std::int64_t{Rows} * quorl::MaxColumns);
}

TEST(Labeller, ShortRowsUnderTheWidestHeader) {
  // Rows of one character under m = MaxColumns: every other row has a set cell in column 1.
  constexpr int Rows = 30'000;
  segmentLabeller.InitLabeller(quorl::MaxColumns);
  for (int row = 1; row <= Rows; ++row)
    LabelRow(segmentLabeller, row % 2 == 1 ? "1" : "0", row == 1);
  EXPECT_EQ(segmentLabeller.RegionCount(), Rows / 2);
  EXPECT_EQ(segmentLabeller.LargestRegion(), 1);
}

// Segments whose ends lie on either side of the 64-cell words of the segment bits (columns 63, 64,
// 65, 127, 128, 129), among them segments above that reach past a segment below into the next one,
// and segments reaching the end of a row of whole words: random cells near the word edges, unset
// elsewhere.
TEST(Labeller, SegmentsAtTheEdgesOfBitWords) {
  std::mt19937 random(64);
  for (const int width : {64, 65, 127, 128, 129, 130, 192}) {
    for (int trial = 0; trial < 300; ++trial) {
      Grid grid(2 + random() % 4, std::string(static_cast<std::size_t>(width), '0'));
      for (auto& row : grid) {
        for (int c = 0; c < width; ++c) {
          const int toEdge = std::min({c % 64, 63 - c % 64, width - 1 - c});
          if (toEdge <= 3 && random() % 3 != 0) row[static_cast<std::size_t>(c)] = '1';
        }
      }
      ForEachLabeller([&](auto& labeller, const char* name) {
        ASSERT_EQ(RegionsOf(labeller, grid), FloodFill(grid))
            << name << ", width " << width << ", trial " << trial;
      });
    }
  }
  // One segment above touching two below across each edge, and the other way round.
  for (const int edge : {64, 128}) {
    std::string above(140, '0');
    std::string below(140, '0');
    std::fill_n(above.begin() + edge - 2, 4, '1');  // [edge - 2, edge + 2)
    std::fill_n(below.begin() + edge - 3, 2, '1');  // [edge - 3, edge - 1)
    std::fill_n(below.begin() + edge + 1, 3, '1');  // [edge + 1, edge + 4)
    const Grid splitting = {above, below, above};
    EXPECT_EQ(RegionsOf(segmentLabeller, splitting), (Regions{1, 13})) << "edge " << edge;
    const Grid joining = {below, above, below};
    EXPECT_EQ(RegionsOf(segmentLabeller, joining), (Regions{1, 14})) << "edge " << edge;
  }
}

// The segment labeller has m + 1 region ids and recycles them before a row whose segments could
// need more than are free. These grids bring the free ids to exactly the new segments of a row, and
// to one fewer, and then keep recycling with live regions on the frontier: with m + 1 ids, a filler
// row of f single cells, an empty row, then 1010... ((m + 1) / 2 new segments) leaves m + 1 - f -
// (m + 1) / 2 free, which is exactly the m / 2 new segments of the row 0101... below it for f = 1
// and one fewer for f = 2. A full row at the end merges everything on the frontier. The labeller
// asserts (where assertions are compiled in) that it never hands out an id beyond its table.
TEST(Labeller, FreeIdsExactlyARowsNewSegmentsAndOneFewer) {
  for (const int width : {3, 4, 63, 64, 65, 128, 1001, 1'000'001}) {
    if (width > quorl::MaxColumns) continue;
    const auto columns = static_cast<std::size_t>(width);
    std::string evenCells(columns, '0');
    std::string oddCells(columns, '0');
    for (std::size_t c = 0; c < columns; ++c) (c % 2 == 0 ? evenCells : oddCells)[c] = '1';
    for (const int filler : {1, 2}) {
      std::string fillerRow(columns, '0');
      for (int k = 0; k < filler; ++k) fillerRow[2 * static_cast<std::size_t>(k)] = '1';
      Grid grid = {fillerRow, std::string(columns, '0')};
      for (int pair = 0; pair < 3; ++pair) {
        grid.push_back(evenCells);
        grid.push_back(oddCells);
      }
      grid.push_back(std::string(columns, '1'));
      TwoRowUnionFind model(width);
      for (const auto& row : grid) model.AddRow(row);
      ASSERT_EQ(RegionsOf(segmentLabeller, grid), model.Result())
          << "width " << width << ", filler " << filler;
    }
  }
}

#if defined(__linux__) && defined(__x86_64__)
// The huge-page advice the labeller gives, seen at the system call: this program's own madvise
// (the C library's is found after it, here where tests link it dynamically) records each request
// before making it.
struct Advice {
  std::uintptr_t from;
  std::size_t bytes;
  friend bool operator==(const Advice&, const Advice&) = default;
};
void PrintTo(const Advice& advice, std::ostream* out) {
  *out << advice.bytes << " bytes at " << std::hex << advice.from << std::dec;
}
std::vector<Advice>* recordedAdvice = nullptr;

}  // namespace

extern "C" int madvise(void* address, std::size_t length, int advice) noexcept {
  if (recordedAdvice != nullptr && advice == MADV_HUGEPAGE) {
    recordedAdvice->push_back({reinterpret_cast<std::uintptr_t>(address), length});
  }
  return static_cast<int>(::syscall(SYS_madvise, address, length, advice));
}

namespace {

std::vector<Advice> AdviceWhileLabelling(const Grid& grid) {
  std::vector<Advice> advice;
  recordedAdvice = &advice;
  RegionsOf(segmentLabeller, grid);
  recordedAdvice = nullptr;
  return advice;
}

// Each table is advised from its start in steps that go on where the last one ended: the chains of
// adjacent requests, each one table's advice.
std::vector<std::size_t> ChainLengths(const std::vector<Advice>& advice) {
  std::vector<Advice> chains;
  for (const Advice& a : advice) {
    const auto chain = std::find_if(chains.begin(), chains.end(),
                                    [&](const Advice& c) { return c.from + c.bytes == a.from; });
    if (chain != chains.end()) {
      chain->bytes += a.bytes;
    } else {
      chains.push_back(a);
    }
  }
  std::vector<std::size_t> lengths;
  for (const Advice& c : chains) lengths.push_back(c.bytes);
  return lengths;
}

// The widest grid's two rows 1010...1 and 0101...0: the second row's segments take new ids up to
// the last entry of the link table (m + 1 ids after 0, 8 bytes each), where the advice that rounds
// its end up to a huge page would reach into the table after it. Advice stays inside the table it
// is for, and a second labelling in the same process is advised as the first was.
TEST(Labeller, AdvisesHugePagesOnlyWithinItsTablesAndAfreshForEachGrid) {
  if (quorl::MaxColumns < 1'000'001) GTEST_SKIP() << "built with quorl's widths shrunk";
  const auto columns = static_cast<std::size_t>(quorl::MaxColumns);
  std::string evenCells(columns, '0');
  std::string oddCells(columns, '0');
  for (std::size_t c = 0; c < columns; ++c) (c % 2 == 0 ? evenCells : oddCells)[c] = '1';
  const Grid grid = {evenCells, oddCells};
  const std::vector<Advice> first = AdviceWhileLabelling(grid);
  ASSERT_FALSE(first.empty()) << "the widest grid asks for no huge page";
  constexpr std::size_t LinkTableBytes = (std::size_t{quorl::MaxColumns} + 2) * 8;
  for (const std::size_t length : ChainLengths(first)) EXPECT_LE(length, LinkTableBytes);
  EXPECT_EQ(AdviceWhileLabelling(grid), first);
}
#endif

// Many rows of 64 cells at density 0.5 (one random bit per cell, the same rows for every size):
// about 8 new labels a row for a cell-by-cell labeller, and the segment labeller recycles its ids
// every few rows. The long one goes past the 10,000,000 labels a cell-by-cell labeller once allowed
// and takes several seconds: labelled slow.
struct ManyRowsCase {
  const char* name;
  int rows;
  std::int64_t moreCellLabelsThan;
};

void PrintTo(const ManyRowsCase& c, std::ostream* out) { *out << c.rows << " rows"; }

class ManyRows : public ::testing::TestWithParam<ManyRowsCase> {};

TEST_P(ManyRows, ManyRegionsAgreeWithAUnionFind) {
  std::mt19937_64 random(99);
  const auto labelled = quorl_model::LabelRandomBitRows(segmentLabeller, random, GetParam().rows);
  EXPECT_GT(labelled.cellLabels, GetParam().moreCellLabelsThan);
  EXPECT_EQ(labelled.found, labelled.model);
}

INSTANTIATE_TEST_SUITE_P(Labeller, ManyRows,
                         ::testing::Values(ManyRowsCase{"Rows150000", 150'000, 1'000'000},
                                           ManyRowsCase{"Rows1300000", 1'300'000, 10'000'000}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
