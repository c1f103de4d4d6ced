#!/usr/bin/env bash
# Builds kovra.exe and quorl.exe for 32-bit Windows (build-win32/) and runs the Windows test suite
# under wine: the 32-bit build's where this machine's kernel starts 32-bit programs, else the same
# sources built for 64-bit Windows (build-win64/), whose programs wine64 runs.
#   windows_test.sh [--packages]
# --packages prints the Debian packages it needs on this machine and stops.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEDEBUG=-all

# Whether the kernel starts a 32-bit x86 program: the one test that holds whatever the kernel's
# configuration and boot options say, and that needs no 32-bit library or compiler. The program is
# 96 bytes that only exit with code 42: the ELF header, one loadable segment (the whole file, at
# 0x08048000) and, at its entry 0x08048054, mov $1,%eax (exit); mov $42,%ebx; int $0x80. A kernel
# without 32-bit support refuses it ("Exec format error"). It is written into the source tree where
# it can be, since a temporary directory may forbid running programs.
kernel_runs_32_bit() {
  local probe status=0
  probe=$(mktemp "$root/.32-bit-probe.XXXXXX" 2>/dev/null || mktemp) || return 1
  {
    printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'  # 32-bit, little-endian
    printf '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00'  # executable, i386, entry
    printf '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x28\x00\x00\x00\x00\x00'
    printf '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08'  # load from offset 0
    printf '\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00'  # 96 bytes, read+execute
    printf '\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80'
  } >"$probe"
  chmod +x "$probe"
  "$probe" 2>/dev/null || status=$?
  rm -f "$probe"
  [ "$status" -eq 42 ]
}

# wine's 32-bit loader (wine32, an i386 package) only where the kernel can start it.
packages=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64)
if kernel_runs_32_bit; then
  runs_32_bit=1
  packages+=(wine32:i386)
else
  runs_32_bit=0
fi
if [ "${1:-}" = --packages ]; then
  echo "${packages[*]}"
  exit 0
fi
bash "$root/scripts/require_packages.sh" "${packages[@]}"

# The builds are the presets win32 and win64 (build-win32/, build-win64/).
cd "$root"

# The first start of wine in a new prefix creates the prefix; two tests making that first start at
# once were seen to fail ("chdir to /tmp/wine-...: No such file or directory"). One start alone,
# through the same launcher as the tests, sets the prefix up before they run two at a time.
set_up_wine_prefix() {  # set_up_wine_prefix BUILD_DIR
  bash "$root/scripts/wine_run.sh" "$root/$1/tests/models_test.exe" --gtest_list_tests >/dev/null
}

cmake --preset win32 >/dev/null
if [ "$runs_32_bit" -eq 1 ]; then
  cmake --build --preset win32
  set_up_wine_prefix build-win32
  ctest --preset win32
else
  # The 32-bit programs still build, warnings and all: they are what ships for Windows, a 32-bit
  # compile can fail where a 64-bit one passes, and they cost little beside their suite, which
  # would take minutes to build and could not run here.
  echo "windows_test.sh: this kernel cannot start 32-bit programs; building the 32-bit programs" \
    "and testing the 64-bit build"
  cmake --build --preset win32-programs
  cmake --preset win64 >/dev/null
  cmake --build --preset win64
  set_up_wine_prefix build-win64
  ctest --preset win64
fi
