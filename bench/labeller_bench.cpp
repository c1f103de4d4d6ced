// quorl's labellers in process, in nanoseconds per cell: finding the segments of each row's text
// and labelling them, on grids held in memory, the segment labeller side by side with the frontier
// labeller it replaced. Reading the file is left out; bench/run.sh times whole runs.
//   build-bench/bench/labeller_bench [--benchmark_repetitions=5 ...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "models/quorl_frontier_labeller.h"
#include "quorl/labeller.h"

namespace {

using Grid = std::vector<std::string>;

// splitmix64, as bench/generate_grid uses.
std::uint64_t NextRandom(std::uint64_t& state) {
  // Adds a fixed step to state and mixes the sum, so a given seed always yields the same sequence
  // of draws.
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The seed is fixed at 12345, so each call with the same arguments builds the same grid.
Grid RandomGrid(int rows, int columns, double density) {
  std::uint64_t state = 12345;
  // A cell is set when the top 53 bits of a draw fall below density * 2^53. For density 0.5 the
  // threshold is 2^52, so about half the cells are set. For 1.0 it is 2^53, above every draw, so
  // every cell is set.
  const auto threshold = static_cast<std::uint64_t>(density * 9007199254740992.0);
  Grid grid(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(columns), '0'));
  for (auto& row : grid) {
    for (char& cell : row) cell = (NextRandom(state) >> 11) < threshold ? '1' : '0';
  }
  return grid;
}

// 1010... above 1111...: a merge at every second column of the second row.
Grid Comb(int columns) {
  Grid grid(2, std::string(static_cast<std::size_t>(columns), '1'));
  // For 5 columns this clears columns 1 and 3 of the first row, giving "10101" above "11111".
  for (int c = 1; c < columns; c += 2) grid[0][static_cast<std::size_t>(c)] = '0';
  return grid;
}

// Stretches of set and unset cells whose lengths are uniform in 1 to 2 * mean - 1.
Grid LongSegments(int rows, int columns, int mean) {
  std::uint64_t state = 777;
  Grid grid(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(columns), '0'));
  for (auto& row : grid) {
    // Each row starts with a set or unset stretch at random. Later stretches alternate.
    bool set = NextRandom(state) & 1;
    for (std::size_t c = 0; c < row.size();) {
      // With mean 50 the lengths run from 1 to 99. The inner loop's bound cuts the last stretch
      // off at the row's end.
      const std::size_t length = 1 + NextRandom(state) % (2 * static_cast<std::size_t>(mean) - 1);
      for (std::size_t k = 0; k < length && c < row.size(); ++k, ++c) row[c] = set ? '1' : '0';
      set = !set;
    }
  }
  return grid;
}

struct GridRecipe {
  const char* name;
  Grid (*make)();
};

const GridRecipe Grids[] = {
    {"random_300x20000_0.5", [] { return RandomGrid(300, 20000, 0.5); }},
    {"random_300x20000_0.7", [] { return RandomGrid(300, 20000, 0.7); }},
    {"random_2000x2000_0.7", [] { return RandomGrid(2000, 2000, 0.7); }},
    {"random_20x1000000_0.5", [] { return RandomGrid(20, 1000000, 0.5); }},
    {"random_100000x100_0.6", [] { return RandomGrid(100000, 100, 0.6); }},
    {"comb_1000000", [] { return Comb(1000000); }},
    {"long_segments_300x20000_mean_50", [] { return LongSegments(300, 20000, 50); }},
    {"full_300x20000", [] { return RandomGrid(300, 20000, 1.0); }},
};

// try_emplace inserts an empty grid only on a recipe's first use, and make fills it then. Both
// labellers and every repetition then share the same grid, and it is built before the timed loop
// begins.
const Grid& GridNamed(const GridRecipe& recipe) {
  static std::map<std::string, Grid> made;
  auto [at, fresh] = made.try_emplace(recipe.name);
  if (fresh) at->second = recipe.make();
  return at->second;
}

quorl::SegmentLabeller& segmentLabeller = quorl::SegmentLabeller::Instance();
quorl_reference::FrontierLabeller frontierLabeller;

template <typename Labeller>
void LabelGrid(benchmark::State& state, Labeller& labeller, const GridRecipe& recipe) {
  const Grid& grid = GridNamed(recipe);
  const auto width = static_cast<std::int32_t>(grid.front().size());
  for (auto _ : state) {
    // The same labeller object serves every benchmark, and each iteration starts by calling
    // InitLabeller with the grid's width.
    labeller.InitLabeller(width);
    for (std::size_t row = 0; row < grid.size(); ++row) {
      // Each row is loaded before it is labelled. The first row is flagged true and goes to
      // LabelFirstRow; every other row goes to LabelLaterRow.
      labeller.LoadRow(row == 0, grid[row]);
      if (row == 0) {
        labeller.LabelFirstRow();
      } else {
        labeller.LabelLaterRow();
      }
    }
    // Consuming both results keeps the labelling from being optimised away.
    benchmark::DoNotOptimize(labeller.RegionCount());
    benchmark::DoNotOptimize(labeller.LargestRegion());
  }
  // The counter is value * iterations / time, then inverted, which gives nanoseconds per cell. For
  // example, 6e6 cells at 12 ms per iteration gives 0.012 / 0.006 = 2.
  const double cells = static_cast<double>(grid.size()) * width;
  state.counters["ns_per_cell"] = benchmark::Counter(
      cells * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // This is the region count left by the last iteration.
  state.counters["regions"] = static_cast<double>(labeller.RegionCount());
}

void RegisterAll() {
  // Two benchmarks are registered per recipe, 16 in all. The lambdas hold references into the
  // static Grids table.
  for (const GridRecipe& recipe : Grids) {
    benchmark::RegisterBenchmark(
        (std::string("segment/") + recipe.name).c_str(),
        [&recipe](benchmark::State& s) { LabelGrid(s, segmentLabeller, recipe); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        (std::string("frontier/") + recipe.name).c_str(),
        [&recipe](benchmark::State& s) { LabelGrid(s, frontierLabeller, recipe); })
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Registration comes before Initialize, so that argument filters can select these benchmarks.
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
