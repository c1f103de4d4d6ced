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
cd "$root"
cmake --preset aarch64 >/dev/null
cmake --build --preset aarch64
ctest --preset aarch64
