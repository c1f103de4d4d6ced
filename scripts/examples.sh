#!/usr/bin/env bash
# Builds both programs (with what cmake --install takes: the compressed manual pages and the
# changelog) and runs each on its example input in examples/, in a scratch directory, showing the
# line each one writes and its exit code. Needs only a C++ compiler, CMake and make (g++ cmake make
# on Debian: run as root, it installs those missing first; as another user it names them and stops):
# the tests are not configured. The build has a folder of its own (build-examples/, the preset
# examples), so that the test builds never meet a configuration without tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/require_packages.sh" g++ cmake make
cd "$root"
cmake --preset examples >/dev/null
cmake --build --preset examples >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for program in kovra quorl; do
  cp "$root/examples/$program.in" "$scratch/"
  status=0
  (cd "$scratch" && "$root/build-examples/$program/$program") || status=$?
  printf '%s.in:  %s\n' "$program" "$(head -c 200 "$scratch/$program.in" | tr '\n' ' ')"
  printf '%s.out: %s(exit code %d)\n' "$program" "$(tr -d '\r\n' < "$scratch/$program.out" 2>/dev/null) " "$status"
done
