#!/usr/bin/env bash
# Times whole runs of the built quorl against two baselines, both counting the '1' bytes of the same
# quorl.in: bench/read_baseline (one 128-byte read call per block) and bench/batched_baseline (128-byte
# reads handed to io_uring 256 at a time, unlinked, as quorl reads its rows). quorl and the baselines run
# interleaved (bench/interleaved_runs, RUNS rounds), so that the machine's load falls on all three
# alike. Then quorl with the frontier labeller it used before it labelled segments, whose answer must
# be the same, with medians from hyperfine when it is installed, otherwise from bench/run_measured.
# Peak memory is the median over several runs of a run's largest resident size: for a process of
# a megabyte or two it varies by a fifth from run to run. When /usr/bin/python3 has scipy and
# OpenCV, a second table runs what a user might reach for instead (bench/python_labellers.py) on
# the same files, answers checked equal. Both tables are also written as TSV to bench/results/.
# QUORL_BEFORE=PATH adds a quorl built elsewhere (an earlier commit, say) to the interleaved runs,
# with its time over this quorl's and its peak memory.
#   bash bench/run.sh [RUNS]     (default 5 runs per median)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/grids.sh"
runs=${1:-5}
build="$root/build-bench"  # the preset bench
(cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench >/dev/null)
bin="$build/bench"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
results="$root/bench/results"
mkdir -p "$results"
printf 'file\tquorl\tread_baseline\tbatched_baseline\n' > "$results/whole_runs.tsv"
printf 'file\tquorl\tquorl_kb\tscipy\tscipy_kb\topencv\topencv_kb\n' > "$results/alternatives.tsv"
printf 'file\tquorl\tbefore\tquorl_kb\tbefore_kb\tsame\n' > "$results/before.tsv"
python=/usr/bin/python3
alternatives=no
if "$python" -c 'import scipy.ndimage, cv2' 2>/dev/null; then alternatives=yes; fi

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

before=${QUORL_BEFORE:-}
# Medians of quorl and the two baselines from interleaved rounds, and of the earlier quorl if given:
# "read_baseline quorl batched_baseline [before]".
interleaved() {
  "$bin/interleaved_runs" "$runs" . quorl.out "$bin/read_baseline" "$build/quorl/quorl" \
    "$bin/batched_baseline" ${before:+"$before"} |
    awk '$3 == "us" { printf "%s ", $2 / 1e6 } END { print "" }'
}

row() {  # name cells declared_cells
  local baseline quorl batched earlier memory frontier
  read -r baseline quorl batched earlier <<<"$(interleaved)"
  "$build/quorl/quorl" >/dev/null
  local out; out=$(tr -d '\r' < quorl.out)
  memory=$(peak_kb "$build/quorl/quorl" 3)
  frontier=$(frontier_seconds)
  local agrees=no; [ "$(tr -d '\r' < quorl.out)" = "$out" ] && agrees=yes
  local frontier_memory; frontier_memory=$(peak_kb "$bin/quorl_frontier" 1)
  printf '%s\t%s\t%s\t%s\n' "$1" "$quorl" "$baseline" "$batched" >> "$results/whole_runs.tsv"
  awk -v n="$1" -v c="$2" -v q="$quorl" -v f="$baseline" -v b="$batched" -v m="$memory" -v r="$frontier" \
      -v fm="$frontier_memory" -v o="$out" -v a="$agrees" 'BEGIN {
    printf "| %-25s | %9s | %7.3f s | %11.3f s | %5.2f | %14.3f s | %5.2f | %7.1f MB | %7.3f s | %6.1f | %7.1f MB | %-15s | %-3s |\n",
      n, c, q, f, q / f, b, q / b, m / 1024, r, r / q, fm / 1024, o, a }'
  if [ -n "$before" ]; then
    local before_out; before_out=$("$before" >/dev/null; tr -d '\r' < quorl.out)
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$quorl" "$earlier" "$memory" \
      "$(peak_kb "$before" 3)" "$([ "$before_out" = "$out" ] && echo yes || echo no)" >> "$results/before.tsv"
  fi
  # The Python labellers hold the grid whole: beyond 2e8 cells it would not fit in memory here.
  if [ "$alternatives" = yes ] && [ "$3" -le 200000000 ]; then alternative_row "$1" "$out"; fi
}

# quorl against scipy.ndimage.label and OpenCV, one run each (median of 3 when quick), answers checked.
alternative_row() {  # name answer
  local line="$1" quorl_measure
  quorl_measure=$("$bin/run_measured" 3 "$build/quorl/quorl")
  local fields=("${quorl_measure% *}" "${quorl_measure#* }")
  for tool in scipy opencv; do
    local answer measured
    answer=$("$python" "$root/bench/python_labellers.py" "$tool")
    [ "$answer" = "$2" ] || echo "$1: $tool answers $answer, quorl $2" >&2
    measured=$("$bin/run_measured" 1 "$python" "$root/bench/python_labellers.py" "$tool")
    fields+=("${measured% *}" "${measured#* }")
  done
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$line" "${fields[@]}" >> "$results/alternatives.tsv"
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

echo "| file                      |     cells |     quorl | read baseline | ratio | batched baseline | ratio | quorl peak |  frontier |      x | its peak   | quorl.out       | same |"
echo "|---------------------------|-----------|-----------|---------------|-------|------------------|-------|------------|-----------|--------|------------|-----------------|------|"
while read -r name kind rows columns density; do
  dir="$data/$name"
  mkdir -p "$dir"
  generate_bench_grid "$bin/generate_grid" "$dir/quorl.in" "$kind" "$rows" "$columns" "$density"
  cells=$((rows * columns))
  [ "$kind" = short ] && cells=$rows
  (cd "$dir" && row "$name" "$cells" $((rows * columns)))
  rm -rf "$dir"
done < <(bench_grids)

if [ "$alternatives" = yes ]; then
  echo
  echo "What a user might run instead (bench/python_labellers.py, end to end, same answers):"
  echo "| file                      |     quorl |  its peak |     scipy |  its peak |    opencv |  its peak | time over quorl's | memory over quorl's |"
  echo "|---------------------------|-----------|-----------|-----------|-----------|-----------|-----------|-------------------|---------------------|"
  tail -n +2 "$results/alternatives.tsv" | while IFS=$'\t' read -r n q qm s sm o om; do
    awk -v n="$n" -v q="$q" -v qm="$qm" -v s="$s" -v sm="$sm" -v o="$o" -v om="$om" 'BEGIN {
      printf "| %-25s | %7.3f s | %6.1f MB | %7.3f s | %6.1f MB | %7.3f s | %6.1f MB | %7.1f and %6.1f | %8.0f and %6.0f |\n",
        n, q, qm / 1024, s, sm / 1024, o, om / 1024, s / q, o / q, sm / qm, om / qm }'
  done
fi
if [ -n "$before" ]; then
  echo
  echo "Against QUORL_BEFORE=$before (interleaved medians; peak memory median of 3 runs):"
  echo "| file                      |     quorl |    before | quorl / before | quorl peak | before's peak | same answer |"
  echo "|---------------------------|-----------|-----------|----------------|------------|---------------|-------------|"
  tail -n +2 "$results/before.tsv" | while IFS=$'\t' read -r n q b qm bm same; do
    awk -v n="$n" -v q="$q" -v b="$b" -v qm="$qm" -v bm="$bm" -v same="$same" 'BEGIN {
      printf "| %-25s | %7.3f s | %7.3f s | %14.2f | %7.1f MB | %10.1f MB | %-11s |\n", n, q, b, q / b, qm / 1024, bm / 1024, same }'
  done
fi
if command -v "$python" >/dev/null && "$python" -c 'import matplotlib' 2>/dev/null; then
  "$python" "$root/bench/chart.py" "$results/whole_runs.tsv" "$root/bench/whole_runs.png"
fi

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
