#!/usr/bin/env bash
# Whether quorl's labelling keeps pace with its reading: whole runs of quorl beside the batched
# baseline (bench/batched_baseline: the same file read in the same batches of 128-byte blocks,
# counting its '1' bytes and nothing more), interleaved round by round (bench/interleaved_runs) so
# that the machine's drift falls on both alike. Each grid twice: as quorl starts (its reader thread
# on a second processor where one is free) and with both programs pinned to one processor. The
# ratio is quorl's median wall time over the baseline's; 1.00 means the labelling costs nothing
# beyond the reading. QUORL_BEFORE=PATH adds an earlier build of quorl to the same rounds, its
# ratios to the baseline beside this build's; its answers must be the same.
#   QUORL_BEFORE=PATH bash bench/labelling_pace.sh [RUNS]     (default 21 rounds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-21}
build="$root/build-bench"  # the preset bench
(cd "$root" && cmake --preset bench >/dev/null &&
  cmake --build --preset bench --target quorl generate_grid interleaved_runs batched_baseline >/dev/null)
bin="$build/bench"
quorl="$build/quorl/quorl"
before=${QUORL_BEFORE:-}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

# The first processor this script may run on: every pinned run goes there.
cpu=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')
pinned() { echo "taskset --cpu-list $cpu $1"; }

# Median wall seconds of each program, in the order given.
interleaved() {
  "$bin/interleaved_runs" "$runs" . quorl.out "$@" |
    awk '$3 == "us" { printf "%s ", $2 / 1e6 } END { print "" }'
}

# name, then the generator's arguments after the file.
grids() {
  cat <<'GRIDS'
random_3000x20000_0.5 random 3000 20000 0.5 12345
random_2000x2000_0.7 random 2000 2000 0.7 12345
random_20x1000000_0.5 random 20 1000000 0.5 12345
random_100000x100_0.6 random 100000 100 0.6 12345
random_400000x30_0.5 random 400000 30 0.5 12345
random_1000x10000_0.5 random 1000 10000 0.5 12345
comb_1000000 comb 1000000
short_100000_under_1000001 short 100000 1000001
GRIDS
}

answer() { "$@" >/dev/null && tr -d '\r' < quorl.out; }

echo "quorl over the batched baseline, medians of $runs interleaved rounds (wall time);"
echo "\"two CPUs\": as both start; \"one CPU\": both pinned to processor $cpu."
if [ -n "$before" ]; then
  echo "before: QUORL_BEFORE=$before, its ratios to the same baseline runs."
  echo "| grid                       | quorl     | baseline  | two CPUs | before | 1 CPU: quorl | baseline  | one CPU | before |"
  echo "|----------------------------|-----------|-----------|----------|--------|--------------|-----------|---------|--------|"
else
  echo "| grid                       | quorl     | baseline  | two CPUs | 1 CPU: quorl | baseline  | one CPU |"
  echo "|----------------------------|-----------|-----------|----------|--------------|-----------|---------|"
fi
while read -r name arguments; do
  dir="$data/$name"
  mkdir -p "$dir"
  # shellcheck disable=SC2086  # the generator's arguments, one word each
  "$bin/generate_grid" "$dir/quorl.in" $arguments
  cd "$dir"
  if [ -n "$before" ] && [ "$(answer "$before")" != "$(answer "$quorl")" ]; then
    echo "$name: before answers otherwise" >&2
  fi
  if [ -n "$before" ]; then
    read -r q b pq pb bq pbq <<<"$(interleaved "$quorl" "$bin/batched_baseline" "$(pinned "$quorl")" \
      "$(pinned "$bin/batched_baseline")" "$before" "$(pinned "$before")")"
    awk -v n="$name" -v q="$q" -v b="$b" -v pq="$pq" -v pb="$pb" -v bq="$bq" -v pbq="$pbq" 'BEGIN {
      printf "| %-26s | %6.2f ms | %6.2f ms | %8.2f | %6.2f | %9.2f ms | %6.2f ms | %7.2f | %6.2f |\n",
        n, q * 1e3, b * 1e3, q / b, bq / b, pq * 1e3, pb * 1e3, pq / pb, pbq / pb }'
  else
    read -r q b pq pb <<<"$(interleaved "$quorl" "$bin/batched_baseline" "$(pinned "$quorl")" \
      "$(pinned "$bin/batched_baseline")")"
    awk -v n="$name" -v q="$q" -v b="$b" -v pq="$pq" -v pb="$pb" 'BEGIN {
      printf "| %-26s | %6.2f ms | %6.2f ms | %8.2f | %9.2f ms | %6.2f ms | %7.2f |\n",
        n, q * 1e3, b * 1e3, q / b, pq * 1e3, pb * 1e3, pq / pb }'
  fi
  cd "$data"
  rm -rf "$dir"
done < <(grids)
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
