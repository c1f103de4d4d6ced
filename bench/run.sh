#!/usr/bin/env bash
# Times whole runs of the built quorl against the floor (bench/read_floor: 128-byte reads counting
# the '1' bytes), against the same quorl built to read on its own thread only (READ_AHEAD=OFF), and
# against quorl with the frontier labeller it used before it labelled runs, whose answer must be the
# same. Prints one table; medians come from hyperfine when it is installed, otherwise from
# bench/run_measured. Peak memory is the median over several runs of a run's largest resident
# size: for a process of a megabyte or two it varies by a fifth from run to run.
#   bash bench/run.sh [RUNS]     (default 5 runs per median)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 >/dev/null
one_thread="$root/build-bench-one-thread"
cmake -S "$root" -B "$one_thread" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF \
  -DREAD_AHEAD=OFF >/dev/null
cmake --build "$one_thread" -j2 --target quorl >/dev/null
bin="$build/bench"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

# Median seconds of a program run in the current directory.
median() {
  if command -v hyperfine >/dev/null; then
    hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$data/h.json" "$1" >/dev/null 2>&1
    python3 -c 'import json,sys; print("%.6f" % json.load(open(sys.argv[1]))["results"][0]["median"])' "$data/h.json"
  else
    "$bin/run_measured" "$runs" "$1" | cut -d' ' -f1
  fi
}
peak_kb() {  # program [runs]
  for _ in $(seq "${2:-9}"); do "$bin/run_measured" 1 "$1" | cut -d' ' -f2; done | sort -n |
    awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# The scanning reference, timed only when one run finishes within a minute.
reference() {
  local once
  if ! once=$(timeout 60 "$bin/run_measured" 1 "$bin/quorl_scanning"); then
    echo "> 60"
  elif awk -v s="${once%% *}" 'BEGIN { exit !(s < 5) }'; then
    median "$bin/quorl_scanning"
  else
    echo "${once%% *}"
  fi
}

row() {  # name cells
  local quorl single floor frontier memory
  quorl=$(median "$build/quorl/quorl")
  local out; out=$(tr -d '\r' < quorl.out)
  single=$(median "$one_thread/quorl/quorl")
  floor=$(median "$bin/read_floor")
  memory=$(peak_kb "$build/quorl/quorl" 3)
  frontier=$(frontier_seconds)
  local agrees=no; [ "$(tr -d '\r' < quorl.out)" = "$out" ] && agrees=yes
  local frontier_memory; frontier_memory=$(peak_kb "$bin/quorl_frontier" 1)
  awk -v n="$1" -v c="$2" -v q="$quorl" -v s="$single" -v f="$floor" -v m="$memory" -v r="$frontier" \
      -v fm="$frontier_memory" -v o="$out" -v a="$agrees" 'BEGIN {
    printf "| %-25s | %9s | %7.3f s | %4.2f | %7.3f s | %4.2f | %6.3f s | %7.1f MB | %7.3f s | %5.1f | %7.1f MB | %-15s | %-3s |\n",
      n, c, q, q / f, s, s / f, f, m / 1024, r, r / q, fm / 1024, o, a }'
}

# The frontier labeller: a median where one run takes under 5 seconds, otherwise that one run.
frontier_seconds() {
  local once
  once=$("$bin/run_measured" 1 "$bin/quorl_frontier")
  if awk -v s="${once%% *}" 'BEGIN { exit !(s < 5) }'; then
    median "$bin/quorl_frontier"
  else
    echo "${once%% *}"
  fi
}

echo "| file                      |     cells |     quorl | ratio | one thread | ratio |    floor | quorl peak |  frontier |     x | its peak   | quorl.out       | same |"
echo "|---------------------------|-----------|-----------|-------|------------|-------|----------|------------|-----------|-------|------------|-----------------|------|"
while read -r name kind rows columns density; do
  dir="$data/$name"
  mkdir -p "$dir"
  case "$kind" in
    comb) "$bin/generate_grid" "$dir/quorl.in" comb "$columns" ;;
    short) "$bin/generate_grid" "$dir/quorl.in" short "$rows" "$columns" ;;
    *) "$bin/generate_grid" "$dir/quorl.in" random "$rows" "$columns" "$density" 12345 ;;
  esac
  cells=$((rows * columns))
  [ "$kind" = short ] && cells=$rows
  (cd "$dir" && row "$name" "$cells")
  rm -rf "$dir"
done <<'FILES'
random_3000x20000_0.5 random 3000 20000 0.5
random_5000x20000_0.5 random 5000 20000 0.5
random_2000x2000_0.7 random 2000 2000 0.7
random_20x1000000_0.5 random 20 1000000 0.5
random_100000x100_0.6 random 100000 100 0.6
comb_100000 comb 2 100000 0
comb_1000000 comb 2 1000000 0
random_1000x10000_0.5 random 1000 10000 0.5
short_30000_under_1000001 short 30000 1000001 0
FILES

echo
echo "Peak resident memory (kB, median of 9 runs): a tiny grid against kovra, many rows against few."
mem_dir="$data/memory"
mkdir -p "$mem_dir"
cd "$mem_dir"
printf '3 4\n1001\n1001\n1111\n' > quorl.in
printf '10 5\n' > kovra.in
echo "  quorl 3 x 4: $(peak_kb "$build/quorl/quorl")   kovra: $(peak_kb "$build/kovra/kovra")"
for columns in 100 1000; do
  line="  width $columns at 0.9:"
  for rows in 100 10000; do
    "$bin/generate_grid" quorl.in random "$rows" "$columns" 0.9 7
    line="$line  $rows rows $(peak_kb "$build/quorl/quorl")"
  done
  echo "$line"
done
echo
echo "kovra against starting a trivial C program (median seconds):"
echo "  kovra $(median "$build/kovra/kovra")   trivial $(median "$bin/trivial")"
