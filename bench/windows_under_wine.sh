#!/usr/bin/env bash
# For information only: quorl's Windows build run under wine beside the native build, on the same
# grids, as medians of whole runs from hyperfine. The 32-bit build is timed where this machine can
# start 32-bit programs, else the 64-bit one (the same sources; see docs/platforms.md, Windows).
#   bash bench/windows_under_wine.sh [RUNS]     (default 5 runs per median)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
build_preset() {  # build_preset PRESET [TARGET...]
  local preset=$1
  shift
  (cd "$root" && cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" ${1+--target "$@"} >/dev/null)
}
native="$root/build-bench"
build_preset bench quorl generate_grid
windows="$root/build-bench-win32"
build_preset bench-win32
export WINEDEBUG=-all WINEPREFIX="$windows/wineprefix"
# A kernel without 32-bit support refuses wine's 32-bit loader with exit code 126.
set +e
(cd "$(mktemp -d)" && "$root/scripts/wine_run.sh" "$windows/quorl/quorl.exe" >/dev/null 2>&1)
status=$?
set -e
if [[ $status -eq 126 ]]; then
  windows="$root/build-bench-win64"
  build_preset bench-win64
  export WINEPREFIX="$windows/wineprefix"
fi
exe="$windows/quorl/quorl.exe"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
# Back-to-back runs share one wine server, which stays up a few seconds after each run: a run then
# pays for starting its own process only, as on Windows.

median() {  # command...
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$data/h.json" "$*" >/dev/null 2>&1
  python3 -c 'import json,sys; print("%.3f" % json.load(open(sys.argv[1]))["results"][0]["median"])' "$data/h.json"
}

echo "Windows build: $(basename "$windows")"
printf '| %-24s | %9s | %9s | %9s | %-14s |\n' grid native wine ratio quorl.out
printf '|%s|%s|%s|%s|%s|\n' "--------------------------" "-----------" "-----------" "-----------" "----------------"
for grid in "3 4 0.5" "2000 2000 0.7" "1000 10000 0.5" "3000 20000 0.5"; do
  read -r rows columns density <<<"$grid"
  dir="$data/$rows-$columns"
  mkdir -p "$dir" && cd "$dir"
  "$native/bench/generate_grid" quorl.in random "$rows" "$columns" "$density" 12345
  t_native=$(median "$native/quorl/quorl")
  answer=$(tr -d '\r' <quorl.out)
  rm quorl.out
  t_wine=$(median "$root/scripts/wine_run.sh $exe")
  [[ $(tr -d '\r' <quorl.out) == "$answer" ]] || { echo "answers differ on $grid" >&2; exit 1; }
  ratio=$(awk -v a="$t_wine" -v b="$t_native" 'BEGIN { printf "%.2f", a / b }')
  printf '| %-24s | %7s s | %7s s | %9s | %-14s |\n' "random_${rows}x${columns}_$density" \
    "$t_native" "$t_wine" "$ratio" "$answer"
done
