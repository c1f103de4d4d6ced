#!/usr/bin/env bash
# Builds and runs every test: the source format check, the regular build's suite, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer (without the tests labelled slow), the
# reading tests under ThreadSanitizer, the Windows build's tests under wine, the suite once more
# with extended precision in software, once built for aarch64 under qemu, the 32-bit x86 and
# Windows suites in an x86 guest under qemu-system (scripts/x86_guest_test.sh), then every fuzz
# target for a bounded time (FUZZ_SECONDS each: 30 here, so that the whole command stays well under
# 45 minutes on two cores; scripts/fuzz.sh alone gives each 60). The tests of reading in batches
# mount a FUSE file system (fuse3, python3-fusepy).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Every package of every step, the Windows step's for this machine among them, before anything is
# built: without root, the one list of what is missing.
read -ra windows_packages < <(bash "$root/scripts/windows_test.sh" --packages)
bash "$root/scripts/require_packages.sh" g++ cmake make libgtest-dev libmpfr-dev clang libclang-rt-14-dev groff-base strace clang-format lintian \
  fuse3 python3-fusepy g++-aarch64-linux-gnu g++-i686-linux-gnu qemu-user "${windows_packages[@]}" \
  qemu-system-x86 linux-image-amd64 busybox-static wine32:i386
bash "$root/scripts/check_format.sh"
# The builds are the presets of CMakePresets.json. Every ctest run gives each test at most ten
# minutes: a hang fails its test instead of the whole run.
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan
bash "$root/scripts/thread_sanitizer_test.sh"  # the reading tests under ThreadSanitizer
bash "$root/scripts/windows_test.sh"  # the Windows build and its tests under wine
bash "$root/scripts/software_extended_test.sh"  # x86-64 with the software extended type
bash "$root/scripts/aarch64_test.sh"  # the aarch64 build and its tests under qemu
bash "$root/scripts/x86_guest_test.sh"  # the i686 and PE32 programs on a 32-bit-capable kernel
FUZZ_SECONDS=${FUZZ_SECONDS:-30} bash "$root/scripts/fuzz.sh"
