#!/usr/bin/env bash
# Builds both programs and the test suite for 32-bit x86 Linux (build-i686/, with
# cmake/i686-linux-gnu.cmake: the 32-bit Windows programs' code generation, -msse2 -mfpmath=sse and
# extended precision in the x87 unit) and runs it under qemu's user-mode emulator: the unit tests,
# both end-to-end tables, the fault handler's tests and the counts past 32 bits. Then both programs
# of this build and of the x86-64 one (build-examples/) run on the examples and on 300 random
# inputs each, and must leave the same output bytes, report and exit code
# (scripts/compare_builds.py). The tests labelled slow are left out, as on aarch64.
#
# qemu-i386 flags the x87 unit's exceptions but never raises their trap: the runs that end in 200,
# 205 or 207 are skipped there, saying so (docs/platforms.md, i686). The test command runs the
# same suite with those runs in the x86 guest instead (scripts/x86_guest_test.sh); this is the
# quicker round by hand, with no guest to boot.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# GoogleTest for the target is built from the sources that libgtest-dev installs.
bash "$root/scripts/require_packages.sh" g++-i686-linux-gnu qemu-user cmake make libgtest-dev g++ \
  python3
cd "$root"
cmake --preset i686 >/dev/null
cmake --build --preset i686
ctest --preset i686
cmake --preset examples >/dev/null
cmake --build --preset examples >/dev/null
python3 "$root/scripts/compare_builds.py" build-examples build-i686 --emulator "$(command -v qemu-i386)"
