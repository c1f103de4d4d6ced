// A model of quorl's labelling over many rows, independent of its labellers: a union-find over the
// cells of two rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "models/quorl_grids.h"

namespace quorl_model {

// A model of the labelling over many rows: a union-find over the cells of two rows, every set cell
// joined with its left and upper neighbours, and each region of the finished row re-rooted at its
// leftmost cell there, so the model too holds only two rows. It also counts the labels a
// cell-by-cell labeller creates (one per set cell whose left and upper neighbours are unset).
class TwoRowUnionFind {
 public:
  explicit TwoRowUnionFind(int width)
      : width_(static_cast<std::size_t>(width)),
        parent_(2 * width_),
        size_(parent_.size()),
        set_(parent_.size()),
        newRoot_(parent_.size(), NoCell),
        savedSize_(parent_.size()),
        roots_(width_) {}

  void AddRow(const std::string& row) {
    const std::size_t above = parity_ * width_;
    const std::size_t here = (1 - parity_) * width_;
    for (std::size_t j = 0; j < width_; ++j) {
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
  static constexpr std::size_t NoCell = static_cast<std::size_t>(-1);

  void ReRootRow(std::size_t here) {
    for (std::size_t j = 0; j < width_; ++j) {
      if (!set_[here + j]) continue;
      const std::size_t root = roots_[j] = Find(here + j);
      if (newRoot_[root] == NoCell) {
        newRoot_[root] = here + j;
        savedSize_[root] = size_[root];
      }
    }
    for (std::size_t j = 0; j < width_; ++j) {
      if (set_[here + j]) parent_[here + j] = newRoot_[roots_[j]];
    }
    for (std::size_t j = 0; j < width_; ++j) {
      if (!set_[here + j]) continue;
      const std::size_t root = roots_[j];
      if (newRoot_[root] == here + j) size_[here + j] = savedSize_[root];
    }
    for (std::size_t j = 0; j < width_; ++j) {
      if (set_[here + j]) newRoot_[roots_[j]] = NoCell;
    }
  }
  std::size_t Find(std::size_t cell) {
    while (parent_[cell] != cell) cell = parent_[cell] = parent_[parent_[cell]];
    return cell;
  }
  void Join(std::size_t a, std::size_t b) {
    a = Find(a);
    b = Find(b);
    if (a == b) return;
    if (size_[a] < size_[b]) std::swap(a, b);
    parent_[b] = a;
    size_[a] += size_[b];
    --regions_;
  }

  std::size_t width_;
  std::vector<std::size_t> parent_;
  std::vector<std::int64_t> size_;
  std::vector<char> set_;
  std::vector<std::size_t> newRoot_;
  std::vector<std::int64_t> savedSize_;
  std::vector<std::size_t> roots_;
  std::size_t parity_ = 0;
  bool haveAbove_ = false;
  std::int64_t regions_ = 0;
  std::int64_t largest_ = 0;
  std::int64_t cellLabels_ = 0;
};

struct LongLabelling {
  Regions found;  // by the labeller
  Regions model;
  std::int64_t cellLabels;
};

// Rows of 64 cells, one random bit per cell (density 0.5), through the labeller and the model.
template <typename Labeller, typename Random>
LongLabelling LabelRandomBitRows(Labeller& labeller, Random& random, int rows) {
  constexpr int Width = 64;
  TwoRowUnionFind model(Width);
  labeller.InitLabeller(Width);
  std::string row(Width, '0');
  for (int i = 0; i < rows; ++i) {
    const std::uint64_t bits = random();
    for (std::size_t j = 0; j < row.size(); ++j) row[j] = (bits >> j) & 1 ? '1' : '0';
    model.AddRow(row);
    LabelRow(labeller, row, i == 0);
  }
  return {{labeller.RegionCount(), labeller.LargestRegion()}, model.Result(), model.CellLabels()};
}

}  // namespace quorl_model
