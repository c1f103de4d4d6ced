#!/usr/bin/env bash
# wine_run.sh PROGRAM.exe [ARGS...]: runs a Windows program of this project under wine, quietly, in
# the wine prefix of the build it belongs to. CTest runs every test of a Windows build through it.
#
# The prefix is WINEPREFIX when set, else wineprefix/ in the build directory (the first start there
# takes several seconds to set it up). A 64-bit program goes to wine64's loader: Debian's `wine`
# command prefers the 32-bit loader whenever it is installed, even where the kernel cannot run it.
set -euo pipefail
program=$1
if [[ -z ${WINEPREFIX:-} ]]; then
  dir=$(cd "$(dirname "$program")" && pwd)
  while [[ $dir != / && ! -f $dir/CMakeCache.txt ]]; do dir=$(dirname "$dir"); done
  [[ $dir == / ]] && dir=$(cd "$(dirname "$program")" && pwd)
  export WINEPREFIX=$dir/wineprefix
fi
export WINEDEBUG=${WINEDEBUG:--all}
# PE32+ (64-bit) images carry the machine number 0x8664 after their "PE\0\0" signature.
pe_offset=$(od -An -t u4 -j 60 -N 4 "$program" | tr -d ' ')
machine=$(od -An -t x2 -j $((pe_offset + 4)) -N 2 "$program" | tr -d ' ')
if [[ $machine == 8664 && -x /usr/lib/wine/wine64 ]]; then
  exec /usr/lib/wine/wine64 "$@"
fi
exec wine "$@"
