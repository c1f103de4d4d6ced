#!/usr/bin/env bash
# quorl's reader thread: whole runs as quorl starts (reading ahead on a second thread where two
# processors are free) beside the same runs pinned to one processor (no thread: the program reads
# every batch itself), on an idle machine and with one processor kept busy by a spinning process
# that the script starts and ends. Wall time and processor time (user and system, every thread),
# medians of interleaved rounds (bench/interleaved_runs), so that the machine's load falls on every
# program alike. QUORL_BEFORE=PATH adds an earlier build of quorl, run the same two ways, with the
# ratios against it; its answers must be the same.
#   QUORL_BEFORE=PATH bash bench/read_ahead.sh [RUNS]     (default 5 rounds)
# On a machine others share, "idle" is not: READ_AHEAD_PRIORITY=realtime runs the timed programs
# at real-time priority (chrt --fifo 10, as root), so that the other work on the machine takes no
# processor from them while they run and a second processor is as free as on an idle machine. It
# times the idle case only: a spinning process of the same priority would keep a woken thread
# waiting behind it, which is no busy processor as the ordinary scheduler shares one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/grids.sh"
runs=${1:-5}
build="$root/build-bench"  # the preset bench
(cd "$root" && cmake --preset bench >/dev/null &&
  cmake --build --preset bench --target quorl generate_grid interleaved_runs >/dev/null)
bin="$build/bench"
quorl="$build/quorl/quorl"
before=${QUORL_BEFORE:-}
data=$(mktemp -d)
spinner=""
stop_spinner() {
  if [ -n "$spinner" ]; then
    kill "$spinner" 2>/dev/null || true
    wait "$spinner" 2>/dev/null || true
    spinner=""
  fi
}
trap 'stop_spinner; rm -rf "$data"' EXIT

# The first processor this script may run on: every pinned run goes there.
cpu=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')
pinned() { echo "taskset --cpu-list $cpu $1"; }

priority=()
if [ "${READ_AHEAD_PRIORITY:-}" = realtime ]; then priority=(chrt --fifo 10); fi

# "wall cpu" in seconds for each program, in the order given.
interleaved() {
  "${priority[@]}" "$bin/interleaved_runs" "$runs" . quorl.out "$@" |
    awk '$3 == "us" { printf "%s %s ", $2 / 1e6, $5 / 1e6 } END { print "" }'
}

answer() { "$@" >/dev/null && tr -d '\r' < quorl.out; }

echo "quorl with its reader thread (\"quorl\") and pinned to processor $cpu (\"1 CPU\"), $runs interleaved rounds;"
echo "wall-time medians, processor time in brackets; \"busy\": a spinning process holds one processor."
if [ ${#priority[@]} -gt 0 ]; then echo "timed at real-time priority (${priority[*]}): idle only."; fi
if [ -n "$before" ]; then
  echo "before: QUORL_BEFORE=$before; the ratios are quorl's over before's."
  echo "| file                      | load | quorl (cpu)         | before (cpu)        | ratio | cpu ratio | 1 CPU: quorl | before   | ratio |"
  echo "|---------------------------|------|---------------------|---------------------|-------|-----------|--------------|----------|-------|"
else
  echo "| file                      | load | quorl (cpu)         | 1 CPU (cpu)         | ratio |"
  echo "|---------------------------|------|---------------------|---------------------|-------|"
fi
while read -r name kind rows columns density; do
  dir="$data/$name"
  mkdir -p "$dir"
  generate_bench_grid "$bin/generate_grid" "$dir/quorl.in" "$kind" "$rows" "$columns" "$density"
  cd "$dir"
  out=$(answer "$quorl")
  [ "$(answer $(pinned "$quorl"))" = "$out" ] || echo "$name: quorl on one processor answers otherwise" >&2
  if [ -n "$before" ]; then
    [ "$(answer "$before")" = "$out" ] || echo "$name: before answers otherwise" >&2
  fi
  loads=(idle busy)
  if [ ${#priority[@]} -gt 0 ]; then loads=(idle); fi
  for load in "${loads[@]}"; do
    if [ "$load" = busy ]; then
      bash -c 'while :; do :; done' &
      spinner=$!
    fi
    if [ -n "$before" ]; then
      read -r qw qc bw bc pw pc pbw pbc <<<"$(interleaved "$quorl" "$before" "$(pinned "$quorl")" "$(pinned "$before")")"
      awk -v n="$name" -v l="$load" -v qw="$qw" -v qc="$qc" -v bw="$bw" -v bc="$bc" -v pw="$pw" \
          -v pbw="$pbw" 'BEGIN {
        printf "| %-25s | %-4s | %7.3f s (%7.3f) | %7.3f s (%7.3f) | %5.2f | %9.2f | %10.3f s | %6.3f s | %5.2f |\n",
          n, l, qw, qc, bw, bc, qw / bw, qc / bc, pw, pbw, pw / pbw }'
    else
      read -r qw qc pw pc <<<"$(interleaved "$quorl" "$(pinned "$quorl")")"
      awk -v n="$name" -v l="$load" -v qw="$qw" -v qc="$qc" -v pw="$pw" -v pc="$pc" 'BEGIN {
        printf "| %-25s | %-4s | %7.3f s (%7.3f) | %7.3f s (%7.3f) | %5.2f |\n", n, l, qw, qc, pw, pc, qw / pw }'
    fi
    stop_spinner
  done
  cd "$data"
  rm -rf "$dir"
done < <(bench_grids)
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
