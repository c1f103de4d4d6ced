#!/usr/bin/env bash
# Builds the Debian package from a build tree, checks it with lintian, unpacks it into a scratch root
# with dpkg-deb -x, and runs both programs from there on examples/: the package must hold exactly
# the two programs, their two manual pages and Debian's files (the copyright file made from LICENSE,
# the changelog, and for static programs the lintian override), carry its control fields, and depend
# on nothing when the programs are static. Any lintian error or warning that is not overridden fails
# it; without lintian (LINTIAN names no program) that check is left out, and said so.
#   package_test.sh CPACK BUILD_DIR EXAMPLES_DIR STATIC(1|0) LINTIAN
set -uo pipefail
cpack=$1 build=$2 examples=$3 static=$4 lintian=$5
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

# The examples' answers, and a failure's report from the unpacked program.
check_run() {  # program input expected-output-line expected-exit-code
  local dir=$work/run-$1-$4
  mkdir -p "$dir"
  cp "$2" "$dir/$1.in"
  local code=0
  (cd "$dir" && "$root/usr/bin/$1" >"$dir/stdout") || code=$?
  [ "$code" -eq "$4" ] || fail "$1 on $2: exit code $code, expected $4"
  if [ "$4" -eq 0 ]; then
    [ "$(cat "$dir/$1.out")" = "$(printf '%s\r' "$3")" ] || fail "$1 on $2: wrote $(cat -A "$dir/$1.out")"
  else
    grep -q "^Runtime error $4 at " "$dir/stdout" || fail "$1 on $2: report $(cat -A "$dir/stdout")"
  fi
}
check_run kovra "$examples/kovra.in" "909.1110964760" 0
check_run quorl "$examples/quorl.in" "6 8" 0
printf '3,5 4' >"$work/invalid.in"
check_run kovra "$work/invalid.in" "" 106
exit $status
