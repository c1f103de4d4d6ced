#!/usr/bin/env bash
# Builds kovra.exe and quorl.exe for 32-bit Windows (build-win32/) and runs the Windows test suite
# under wine: the 32-bit build's where this machine can start 32-bit programs, else the same
# sources built for 64-bit Windows (build-win64/), whose programs wine64 runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEDEBUG=-all
# wine32 is an i386 package: the machine needs `dpkg --add-architecture i386` before it installs.
bash "$root/scripts/require_packages.sh" g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix \
  wine wine64 wine32:i386

configure() {  # configure BUILD_DIR TOOLCHAIN
  cmake -S "$root" -B "$root/$1" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$2" -DBUILD_TESTING=ON >/dev/null
}

# Whether wine starts a 32-bit program here: a kernel without 32-bit support refuses wine's own
# 32-bit loader.
can_run_32_bit() {
  local probe=$root/build-win32/tests/kovra_test.exe
  "$root/scripts/wine_run.sh" "$probe" --gtest_list_tests >/dev/null 2>&1
}

configure build-win32 mingw-i686.cmake
cmake --build "$root/build-win32" -j2 --target kovra quorl kovra_test
if can_run_32_bit; then
  cmake --build "$root/build-win32" -j2
  ctest --test-dir "$root/build-win32" --output-on-failure --timeout 600 -j2
else
  echo "windows_test.sh: this machine cannot start 32-bit programs; testing the 64-bit build"
  configure build-win64 mingw-x86_64.cmake
  cmake --build "$root/build-win64" -j2
  ctest --test-dir "$root/build-win64" --output-on-failure --timeout 600 -j2
fi
