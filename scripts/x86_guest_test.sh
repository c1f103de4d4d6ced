#!/usr/bin/env bash
# The 32-bit programs on a kernel that runs them: builds the i686 suite to start its programs
# directly (build-i686-native/), the 32-bit Windows suite (build-win32/) and the x86-64 programs
# (build-examples/) here, then boots the x86 guest (scripts/guest/run.sh) and runs in it, each step
# timed:
#   - the i686 suite, every run that ends in an x87 trap included (qemu-i386 raises none);
#   - the i686 programs against the x86-64 ones on the examples, trap inputs and 300 random inputs
#     each (scripts/compare_builds.py, the report's address masked);
#   - a 32-bit wine prefix, made alone, and one first start of a program under a kept wine server;
#   - the 32-bit Windows suite under 32-bit wine, but the tests labelled slow;
#   - the PE32 programs against the x86-64 ones, on WINE_CASES (25) random inputs each: each start
#     under wine costs seconds.
# Every step runs whatever the earlier ones gave, and the leg fails naming each step that failed.
# A guest that does not boot fails the leg too; it never skips. The whole guest is stopped after
# GUEST_MINUTES (30) minutes, a test after ten, a program's run after its comparison's timeout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

failed=()
step() {  # step NAME COMMAND...: runs, times and records one step
  local name=$1 start=$SECONDS
  shift
  echo "x86 guest: $name"
  if "$@"; then
    echo "x86 guest: $name: passed, $((SECONDS - start)) s"
  else
    echo "x86 guest: $name: FAILED (exit code $?), $((SECONDS - start)) s"
    failed+=("$name")
  fi
}

# wine's own launcher gives up waiting on a new prefix after about 300 s, which a loaded machine
# can exceed: wineboot makes it and the server's end is awaited, both alone and under a timeout.
# The .NET and HTML engines (mscoree, mshtml), which console programs never load, are not looked
# for.
make_wine_prefix() {
  WINEDLLOVERRIDES=mscoree,mshtml= timeout 900 wine wineboot -i && timeout 300 wineserver -w
}

# A kept server spares each start its own server's start-up (a start then takes seconds, not a
# minute). The first start under a new server once gave no answer in 300 s where the ones after it
# took seconds, so it is made alone, before the suite, and tried twice.
start_wine_server() {
  local attempt
  wineserver -p
  for attempt in 1 2; do
    if timeout 300 bash scripts/wine_run.sh build-win32/tests/models_test.exe --gtest_list_tests \
      >/dev/null; then
      return 0
    fi
    echo "x86 guest: the first start under wine's server, try $attempt, did not answer in 300 s"
  done
  return 1
}

in_guest() {  # in_guest WINE_CASES
  export WINEDEBUG=-all
  # The prefix lives in the guest's memory: made fresh each time, 32-bit only, and apart from any
  # prefix the host's own wine left in the build tree.
  export WINEPREFIX=/tmp/wineprefix-win32 WINEARCH=win32
  step "the i686 suite" ctest --preset i686-native
  step "the i686 programs against the x86-64 ones" \
    python3 scripts/compare_builds.py build-examples build-i686-native --unit-traps
  step "a 32-bit wine prefix" make_wine_prefix
  step "the first start under a kept wine server" start_wine_server
  step "the 32-bit Windows suite under wine" ctest --preset win32 -LE slow
  step "the PE32 programs against the x86-64 ones" \
    python3 scripts/compare_builds.py build-examples build-win32 \
    --emulator "$root/scripts/wine_run.sh" --unit-traps --cases "$1" --timeout 120
  wineserver -k 2>/dev/null || true
  if [ ${#failed[@]} -gt 0 ]; then
    printf 'x86 guest: failed: %s\n' "${failed[@]}"
    return 1
  fi
}

if [ "${1:-}" = --in-guest ]; then
  in_guest "$2"
  exit
fi

bash scripts/require_packages.sh qemu-system-x86 linux-image-amd64 busybox-static wine wine32:i386 \
  g++-i686-linux-gnu g++-mingw-w64-i686-posix cmake make libgtest-dev g++ python3
start=$SECONDS
cmake --preset i686-native >/dev/null
cmake --build --preset i686-native
cmake --preset win32 >/dev/null
cmake --build --preset win32
cmake --preset examples >/dev/null
cmake --build --preset examples >/dev/null
echo "x86 guest: builds made in $((SECONDS - start)) s"
start=$SECONDS
status=0
bash scripts/guest/run.sh --timeout $((${GUEST_MINUTES:-30} * 60)) \
  bash scripts/x86_guest_test.sh --in-guest "${WINE_CASES:-25}" || status=$?
echo "x86 guest: the guest's part took $((SECONDS - start)) s"
exit "$status"
