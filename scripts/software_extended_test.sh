#!/usr/bin/env bash
# The x86-64 build once more with extended precision carried by the software type
# (-DSOFTWARE_EXTENDED=ON, in build-soft/): the type against the x87 unit operation by operation,
# kovra's tests, its exact sweeps against the MPFR model and both programs' end-to-end tables,
# which must give what the x87 build gives, byte for byte.
# Left out as the other builds already run them and nothing of theirs depends on the arithmetic:
# the fault sweep, the tests labelled slow, the reading and labeller tests, the
# package and the manual pages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/require_packages.sh" g++ cmake make libgtest-dev libmpfr-dev
cmake -S "$root" -B "$root/build-soft" -DSOFTWARE_EXTENDED=ON -DBUILD_TESTING=ON \
  -DBUILD_BENCHMARKS=OFF >/dev/null
tests=(common_test soft_extended_test kovra_test kovra_exact_test kovra_end_to_end_test
  quorl_end_to_end_test fault_injection_test program_image_test)
cmake --build "$root/build-soft" -j2 --target kovra quorl "${tests[@]}"
ctest --test-dir "$root/build-soft" --output-on-failure --timeout 600 -j2 -LE 'slow|faults' \
  -E '_NOT_BUILT|debian_package|manual_pages|FastMathBuildIsRefused'
