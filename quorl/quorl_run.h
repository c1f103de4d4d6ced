// The region counter from its input to its output: reads the header n m and n rows of the grid from
// quorl.in, labels them row by row, writes the region count and the size of the largest region to
// quorl.out, both in the current directory.
//
// The labeller is a compile-time parameter of the run: the program uses SegmentLabeller, and any
// type with the same operations (InitLabeller, LoadRow, LabelFirstRow, LabelLaterRow, RegionCount,
// LargestRegion) can stand in for it, to compare labellers on the same runs.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text_input.h"
#include "quorl/labeller.h"

namespace quorl {

struct Header {
  std::int32_t n;
  std::int32_t m;
};

// The steps of the run that do not depend on the labeller; each ends with its check.
runtime::TextInput& OpenInput();
Header ReadHeader(runtime::TextInput& input);
// Reads the next row line and its line end; the first m characters are the row, valid until the
// next read from input.
std::string_view ReadRowLine(runtime::TextInput& input, const Header& header);
void CloseInput(runtime::TextInput& input);
void WriteResult(std::int64_t regions, std::int64_t largest);

// The labeller of a run lives in static storage: its tables are sized for the widest grid, and
// only the part a grid uses is ever touched. SegmentLabeller keeps its one instance itself; a
// labeller standing in for it is kept here.
template <typename Labeller>
Labeller& LabellerOfTheRun() {
  if constexpr (requires { Labeller::Instance(); }) {
    return Labeller::Instance();
  } else {
    static Labeller labeller;
    return labeller;
  }
}

template <typename Labeller>
void LabelRows(runtime::TextInput& input, const Header& header, Labeller& labeller) {
  for (std::int64_t i = 1; i <= header.n; ++i) {
    const std::string_view row = ReadRowLine(input, header);
    labeller.LoadRow(i == 1, row);
    if (i == 1) {
      labeller.LabelFirstRow();
    } else {
      labeller.LabelLaterRow();
    }
    // Past the end of the data every row reads as empty, and once one empty row has been labelled
    // another changes nothing. Stopping here keeps a short file with a huge n from running for
    // days.
    if (row.empty() && input.AtEndOfData()) break;
  }
}

// Runs after start-up and returns once the answer is written; a failure ends the run with the
// report instead, through the runtime. Nothing is kept from one run to the next in the same
// process.
template <typename Labeller>
void RunQuorlWith() {
  runtime::TextInput& input = OpenInput();
  const Header header = ReadHeader(input);
  Labeller& labeller = LabellerOfTheRun<Labeller>();
  labeller.InitLabeller(header.m);
  LabelRows(input, header, labeller);
  CloseInput(input);
  const std::int64_t largest = labeller.LargestRegion();
  WriteResult(labeller.RegionCount(), largest);
}

inline void RunQuorl() { RunQuorlWith<SegmentLabeller>(); }

}  // namespace quorl
