#!/usr/bin/env bash
# Builds the Debian package from a build tree, checks it with lintian, unpacks it into a scratch root
# with dpkg-deb -x, and runs both programs from there on examples/: the package must hold exactly
# the two programs, their two manual pages and Debian's files (the copyright file made from LICENSE,
# the changelog, and for static programs the lintian override), carry its control fields, and depend
# on nothing when the programs are static. Any lintian error or warning that is not overridden fails
# it; without lintian (LINTIAN names no program) that check is left out, and said so.
# Then it does what README shows a user: a tree of the preset examples (built apart, in the scratch
# directory) installed with cmake --install --prefix --strip; the prefix must hold the package's
# files but lintian's override, byte for byte (the package strips its programs too), and both
# programs must run from it.
#   package_test.sh CPACK BUILD_DIR EXAMPLES_DIR STATIC(1|0) LINTIAN CMAKE
set -uo pipefail
cpack=$1 build=$2 examples=$3 static=$4 lintian=$5 cmake=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  printf '%s\n' "$*"
  status=1
}

if ! (cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") \
    >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
packages=("$work"/out/*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || { echo "expected one .deb: ${packages[*]}"; exit 1; }
deb=${packages[0]}

if [ -x "$lintian" ]; then
  "$lintian" --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian: $(cat "$work/lintian.log")"
else
  echo "lintian not found: the package was not checked by lintian"
fi

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort | tr '\n' ' ')
expected="./usr/bin/kovra ./usr/bin/quorl ./usr/share/doc/kovra-quorl/changelog.Debian.gz \
./usr/share/doc/kovra-quorl/copyright "
[ "$static" = 1 ] && expected+="./usr/share/lintian/overrides/kovra-quorl "
expected+="./usr/share/man/man1/kovra.1.gz ./usr/share/man/man1/quorl.1.gz "
[ "$files" = "$expected" ] || fail "package holds: $files"

for field in Package Version Architecture Maintainer Section Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field field"
done
depends=$(dpkg-deb -f "$deb" Depends)
if [ "$static" = 1 ] && [ -n "$depends" ]; then fail "static programs, yet Depends: $depends"; fi
if [ "$static" = 0 ] && [ -z "$depends" ]; then fail "dynamic programs without a Depends field"; fi

root=$work/root
dpkg-deb -x "$deb" "$root"
# The copyright file carries LICENSE's copyright and its text word for word, in the format's layout.
doc=$root/usr/share/doc/kovra-quorl
licence=$examples/../LICENSE
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright: not the machine-readable format"
grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$licence")" "$doc/copyright" ||
  fail "copyright: not LICENSE's copyright line"
# Every line of the text is indented, and a paragraph break is " ." (a blank line would end it).
terms=$(sed -n '/^License: Expat$/,$p' "$doc/copyright" | tail -n +2)
grep -qv '^ .' <<<"$terms" && fail "copyright: the licence text has a line that is not indented text"
[ "$(sed 's/^ //; s/^\.$//' <<<"$terms")" = "$(sed -n '/^Permission is hereby granted/,$p' "$licence")" ] ||
  fail "copyright: the licence text differs from LICENSE"
# The changelog's latest entry is this version, signed by the package's maintainer.
changelog=$(gzip -dc "$doc/changelog.Debian.gz")
[ "$(head -n 1 <<<"$changelog")" = "kovra-quorl ($(dpkg-deb -f "$deb" Version)) unstable; urgency=medium" ] ||
  fail "changelog: first line $(head -n 1 <<<"$changelog")"
grep -qF -- " -- $(dpkg-deb -f "$deb" Maintainer)  " <<<"$changelog" || fail "changelog: not signed by the Maintainer"

for page in kovra quorl; do
  gzip -dc "$root/usr/share/man/man1/$page.1.gz" | grep -q "^\.TH ${page^^} 1" ||
    fail "$page.1.gz is not the manual page of $page"
done

# The examples' answers, and a failure's report, from the programs in a directory of them.
runs=0
check_run() {  # bin-dir program input expected-output-line expected-exit-code
  runs=$((runs + 1))
  local dir=$work/run-$runs
  mkdir -p "$dir"
  cp "$3" "$dir/$2.in"
  local code=0
  (cd "$dir" && "$1/$2" >"$dir/stdout") || code=$?
  [ "$code" -eq "$5" ] || fail "$1/$2 on $3: exit code $code, expected $5"
  if [ "$5" -eq 0 ]; then
    [ "$(cat "$dir/$2.out")" = "$(printf '%s\r' "$4")" ] || fail "$1/$2 on $3: wrote $(cat -A "$dir/$2.out")"
  else
    grep -q "^Runtime error $5 at " "$dir/stdout" || fail "$1/$2 on $3: report $(cat -A "$dir/stdout")"
  fi
}
printf '3,5 4' >"$work/invalid.in"
check_programs() {  # bin-dir
  check_run "$1" kovra "$examples/kovra.in" "909.1110964760" 0
  check_run "$1" quorl "$examples/quorl.in" "6 8" 0
  check_run "$1" kovra "$work/invalid.in" "" 106
}
check_programs "$root/usr/bin"

# README's install: a tree configured and built as the presets examples make build-examples/ (the
# build preset's targets, or all when it names none), then cmake --install from it.
source=$(cd "$examples/.." && pwd)
tree=$work/examples-tree
prefix=$work/prefix
if ! targets=$("$cmake" -DPRESETS="$source/CMakePresets.json" -DNAME=examples \
    -P "$source/tests/programs/build_preset_targets.cmake" 2>&1); then
  echo "$targets"
  exit 1
fi
target_options=()
for target in $targets; do target_options+=(--target "$target"); done
if ! (cd "$source" && "$cmake" --preset examples -B "$tree" &&
      "$cmake" --build "$tree" -j 2 ${target_options[@]+"${target_options[@]}"} &&
      "$cmake" --install "$tree" --prefix "$prefix" --strip) >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "cmake --install from a tree of the preset examples failed"
  exit 1
fi
installed=$(cd "$prefix" && find . ! -type d | sort | tr '\n' ' ')
expected_installed="./bin/kovra ./bin/quorl ./share/doc/kovra-quorl/changelog.Debian.gz \
./share/doc/kovra-quorl/copyright ./share/man/man1/kovra.1.gz ./share/man/man1/quorl.1.gz "
[ "$installed" = "$expected_installed" ] || fail "cmake --install put: $installed"
for file in bin/kovra bin/quorl share/doc/kovra-quorl/changelog.Debian.gz \
    share/doc/kovra-quorl/copyright share/man/man1/kovra.1.gz share/man/man1/quorl.1.gz; do
  cmp -s "$prefix/$file" "$root/usr/$file" || fail "$file: installed and packaged differ"
done
check_programs "$prefix/bin"
exit $status
