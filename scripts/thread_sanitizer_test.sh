#!/usr/bin/env bash
# Builds quorl and the tests of reading in batches and of the reader thread with ThreadSanitizer
# (clang, build-tsan/, the preset tsan) and runs them (the tests labelled reading, but the slow
# ones): a data race between the program's thread and the reader, or a lock taken in two orders,
# fails the run that shows it, and with it its test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/require_packages.sh" clang libclang-rt-14-dev cmake make libgtest-dev \
  libmpfr-dev strace
cd "$root"
# Every report ends the process that makes it, with a code no test expects.
export TSAN_OPTIONS=halt_on_error=1:exitcode=66
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan
