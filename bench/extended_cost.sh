#!/usr/bin/env bash
# What the software extended type costs on x86-64: kovra's whole run built with it
# (-DSOFTWARE_EXTENDED=ON, build-bench-soft/) against the x87 build (build-bench/), interleaved
# over ROUNDS rounds (default 2000) on examples/kovra.in; then, in process, each operation of
# both types per call and kovra's search with each build's Extended (bench/extended_bench).
#   bash bench/extended_cost.sh [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-2000}
# The presets bench (build-bench/) and bench-software-extended (build-bench-soft/).
for preset in bench bench-software-extended; do
  (cd "$root" && cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" --target kovra extended_bench interleaved_runs >/dev/null)
done
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
cp "$root/examples/kovra.in" "$data/"
cp "$root/build-bench/kovra/kovra" "$data/kovra_x87"
cp "$root/build-bench-soft/kovra/kovra" "$data/kovra_software"
echo "Median wall time of a whole run, $rounds interleaved rounds; ratio to the x87 build:"
"$root/build-bench/bench/interleaved_runs" "$rounds" "$data" kovra.out "$data/kovra_x87" \
  "$data/kovra_software"
echo
echo "In process (x87 build: both types per operation, and the search with long double):"
"$root/build-bench/bench/extended_bench" --benchmark_min_time=0.2
echo
echo "The search with the software type (its own build):"
"$root/build-bench-soft/bench/extended_bench" --benchmark_filter=Search --benchmark_min_time=0.2
