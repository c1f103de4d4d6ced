#!/usr/bin/env bash
# The manual pages: each renders with every groff warning turned on (any warning fails), has the
# sections a reader of a command's page looks for, and its table of other examples matches what the
# built program writes.
#   manual_pages_test.sh SOURCE_DIR KOVRA QUORL
set -uo pipefail
source_dir=$1
declare -A program=([kovra]=$2 [quorl]=$3)
status=0
fail() {
  printf '%s\n' "$*"
  status=1
}

# The lines of the example table: the .EX block after "Other ...".
example_lines() {
  awk '/^Other / { table = 1 } table && /^\.EX/ { inside = 1; next } inside && /^\.EE/ { exit }
       inside { print }' "$1"
}

# Runs a program in a fresh directory on the given input; prints its output line without CR LF.
run_on() {  # program input
  local dir
  dir=$(mktemp -d)
  printf '%b' "$2" >"$dir/$1.in"
  (cd "$dir" && "${program[$1]}" >/dev/null) || printf 'exit code %d: ' $?
  tr -d '\r\n' <"$dir/$1.out" 2>/dev/null
  rm -rf "$dir"
}

for name in kovra quorl; do
  page=$source_dir/$name/$name.1
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$page: groff warns:"$'\n'"$warnings"
  for section in NAME SYNOPSIS DESCRIPTION EXAMPLES "EXIT STATUS" FILES LIMITS "SEE ALSO"; do
    grep -Eq "^\.SH \"?$section\"?\$" "$page" || fail "$page: no $section section"
  done
  [ -n "$(example_lines "$page")" ] || fail "$page: no table of examples"
done

# Every failure code of the table in docs/formats.md is explained on a page, and no page explains
# another.
table_codes=$(grep -Eo '^\| [0-9]+ \|' "$source_dir/docs/formats.md" | tr -dc '0-9\n' | sort -n |
  tr '\n' ' ')
page_codes=$(cat "$source_dir"/kovra/kovra.1 "$source_dir"/quorl/quorl.1 |
  awk '/^\.SH/ { inside = ($0 ~ /EXIT STATUS/) } inside && prev == ".TP" && /^\.B [0-9]+$/ { print $2 }
       { prev = $0 }' | sort -nu | tr '\n' ' ')
[ -n "$table_codes" ] || fail "docs/formats.md: no table of failure codes"
[ "$page_codes" = "$table_codes" ] ||
  fail "failure codes on the pages: $page_codes; in docs/formats.md: $table_codes"

# kovra's table: L and D, then from column 17 on the line written (an exponential answer keeps its
# leading blank there).
while IFS= read -r line; do
  read -r slant diameter _ <<<"$line"
  expected=${line:16}
  actual=$(run_on kovra "$slant $diameter\n")
  [ "$actual" = "$expected" ] || fail "kovra.1: $slant $diameter gives '$actual', the page says '$expected'"
done < <(example_lines "$source_dir/kovra/kovra.1")

# quorl's table: n, m, the n rows, then the line written.
while IFS= read -r line; do
  read -r -a fields <<<"$line"
  rows=${fields[0]}
  input="${fields[0]} ${fields[1]}\n"
  for ((i = 2; i < 2 + rows; ++i)); do input+="${fields[i]}\n"; done
  expected="${fields[*]:2+rows}"
  actual=$(run_on quorl "$input")
  [ "$actual" = "$expected" ] || fail "quorl.1: $line gives '$actual', the page says '$expected'"
done < <(example_lines "$source_dir/quorl/quorl.1")
exit $status
