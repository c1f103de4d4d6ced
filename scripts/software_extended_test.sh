#!/usr/bin/env bash
# The x86-64 build once more with extended precision carried by the software type
# (the preset software-extended: -DSOFTWARE_EXTENDED=ON, in build-soft/): the arithmetic's and
# kovra's tests, its exact sweeps against the MPFR model and both programs' end-to-end tables,
# which must give what the x87 build gives, byte for byte.
# Left out as the other builds already run them and nothing of theirs depends on the arithmetic:
# the fault sweep, the tests labelled slow, the reading and labeller tests, the
# package and the manual pages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/require_packages.sh" g++ cmake make libgtest-dev libmpfr-dev
# The preset software-extended names the test programs it builds and the tests it leaves out.
cd "$root"
cmake --preset software-extended >/dev/null
cmake --build --preset software-extended
ctest --preset software-extended
