#!/usr/bin/env bash
# Start-up: a whole run of kovra on examples/kovra.in against a dynamically linked C program that
# does only kovra's file work through stdio (bench/kovra_file_work.c). Every program runs once per
# round, in an order turned from round to round, and the medians come from ROUNDS rounds (default
# 2000). Also timed: the same C program linked statically, kovra linked dynamically, and a C program
# that only starts and exits (bench/trivial.c).
#   bash bench/startup.sh [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-2000}
build="$root/build-bench"  # the preset bench
(cd "$root" && cmake --preset bench >/dev/null &&
  cmake --build --preset bench --target kovra kovra_file_work kovra_file_work_static \
    kovra_dynamic trivial interleaved_runs >/dev/null)
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
cp "$root/examples/kovra.in" "$data/"
echo "Median wall time of a whole run, $rounds interleaved rounds; ratio to kovra_file_work:"
"$build/bench/interleaved_runs" "$rounds" "$data" kovra.out "$build/bench/kovra_file_work" \
  "$build/kovra/kovra" "$build/bench/kovra_file_work_static" "$build/bench/kovra_dynamic" "$build/bench/trivial"
