#!/usr/bin/env bash
# Checks that every tracked C and C++ source file is formatted as .clang-format says (clang-format 14).
# Fails with the list of files that differ and the command that formats them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# Other major versions format some constructs differently: the files are kept as version 14 has them.
if ! clang-format --version | grep -q 'version 14\.'; then
  echo "warning: $(clang-format --version) is not clang-format 14; differences may be the version's" >&2
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
differing=()
for file in "${files[@]}"; do
  if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then differing+=("$file"); fi
done
if [ "${#differing[@]}" -ne 0 ]; then
  printf 'not formatted: %s\n' "${differing[@]}"
  echo "format them with:  git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i"
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
