// A model of quorl's labelling for long runs, independent of its labellers: a union-find over the
// cells of two rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "models/quorl_grids.h"

namespace quorl_model {

// A model of the labelling for long runs: a union-find over the cells of two rows, every set cell
// joined with its left and upper neighbours, and each region of the finished row re-rooted at its
// leftmost cell there, so the model too holds only two rows. It also counts the labels a
// cell-by-cell labeller creates (one per set cell whose left and upper neighbours are unset).
class TwoRowUnionFind {
 public:
  explicit TwoRowUnionFind(int width)
      : width_(width),
        parent_(2 * static_cast<std::size_t>(width)),
        size_(parent_.size()),
        set_(parent_.size()),
        newRoot_(parent_.size(), -1),
        savedSize_(parent_.size()),
        roots_(static_cast<std::size_t>(width)) {}

  void AddRow(const std::string& row) {
    const int above = parity_ * width_;
    const int here = (1 - parity_) * width_;
    for (int j = 0; j < width_; ++j) {
      const bool set = row[j] == '1';
      set_[here + j] = set;
      if (!set) continue;
      parent_[here + j] = here + j;
      size_[here + j] = 1;
      ++regions_;
      const bool leftSet = j > 0 && set_[here + j - 1];
      const bool upSet = haveAbove_ && set_[above + j];
      if (!leftSet && !upSet) ++cellLabels_;
      if (leftSet) Join(here + j, here + j - 1);
      if (upSet) Join(here + j, above + j);
      largest_ = std::max(largest_, size_[Find(here + j)]);
    }
    ReRootRow(here);
    parity_ = 1 - parity_;
    haveAbove_ = true;
  }

  Regions Result() const { return {regions_, largest_}; }
  std::int64_t CellLabels() const { return cellLabels_; }

 private:
  void ReRootRow(int here) {
    for (int j = 0; j < width_; ++j) {
      if (!set_[here + j]) continue;
      const int root = roots_[j] = Find(here + j);
      if (newRoot_[root] < 0) {
        newRoot_[root] = here + j;
        savedSize_[root] = size_[root];
      }
    }
    for (int j = 0; j < width_; ++j) {
      if (set_[here + j]) parent_[here + j] = newRoot_[roots_[j]];
    }
    for (int j = 0; j < width_; ++j) {
      if (!set_[here + j]) continue;
      const int root = roots_[j];
      if (newRoot_[root] == here + j) size_[here + j] = savedSize_[root];
    }
    for (int j = 0; j < width_; ++j) {
      if (set_[here + j]) newRoot_[roots_[j]] = -1;
    }
  }
  int Find(int cell) {
    while (parent_[cell] != cell) cell = parent_[cell] = parent_[parent_[cell]];
    return cell;
  }
  void Join(int a, int b) {
    a = Find(a);
    b = Find(b);
    if (a == b) return;
    if (size_[a] < size_[b]) std::swap(a, b);
    parent_[b] = a;
    size_[a] += size_[b];
    --regions_;
  }

  int width_;
  std::vector<int> parent_;
  std::vector<std::int64_t> size_;
  std::vector<char> set_;
  std::vector<int> newRoot_;
  std::vector<std::int64_t> savedSize_;
  std::vector<int> roots_;
  int parity_ = 0;
  bool haveAbove_ = false;
  std::int64_t regions_ = 0;
  std::int64_t largest_ = 0;
  std::int64_t cellLabels_ = 0;
};

struct LongRun {
  Regions found;  // by the labeller
  Regions model;
  std::int64_t cellLabels;
};

// Rows of 64 cells, one random bit per cell (density 0.5), through the labeller and the model.
template <typename Labeller, typename Random>
LongRun LabelRandomBitRows(Labeller& labeller, Random& random, int rows) {
  constexpr int Width = 64;
  TwoRowUnionFind model(Width);
  labeller.InitLabeller(Width);
  std::string row(Width, '0');
  for (int i = 0; i < rows; ++i) {
    const std::uint64_t bits = random();
    for (int j = 0; j < Width; ++j) row[j] = (bits >> j) & 1 ? '1' : '0';
    model.AddRow(row);
    LabelRow(labeller, row, i == 0);
  }
  return {{labeller.RegionCount(), labeller.LargestRegion()}, model.Result(), model.CellLabels()};
}

}  // namespace quorl_model
