#!/usr/bin/env bash
# Builds both programs and the test suite for 64-bit ARM Linux (build-aarch64/, with
# cmake/aarch64-linux-gnu.cmake) and runs it under qemu's user-mode emulator: the unit tests and
# both end-to-end tables, whose outputs, reports and exit codes are the x86-64 builds' byte for
# byte. Extended precision is the software type there. The tests labelled slow are left out: under
# the emulator they take minutes, and the native builds run them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# GoogleTest for the target is built from the sources that libgtest-dev installs.
bash "$root/scripts/require_packages.sh" g++-aarch64-linux-gnu qemu-user cmake make libgtest-dev
cmake -S "$root" -B "$root/build-aarch64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
  -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$root/build-aarch64" -j2
ctest --test-dir "$root/build-aarch64" --output-on-failure --timeout 600 -j2 -LE slow
