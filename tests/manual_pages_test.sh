#!/usr/bin/env bash
# Renders each manual page with every groff warning turned on (any warning fails), and checks that
# it has the sections a reader of a command's page looks for.
#   manual_pages_test.sh PAGE...
set -uo pipefail
status=0
for page in "$@"; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    printf '%s: groff warns:\n%s\n' "$page" "$warnings"
    status=1
  fi
  for section in NAME SYNOPSIS DESCRIPTION EXAMPLES "EXIT STATUS" FILES LIMITS "SEE ALSO"; do
    if ! grep -Eq "^\.SH \"?$section\"?\$" "$page"; then
      printf '%s: no %s section\n' "$page" "$section"
      status=1
    fi
  done
done
exit $status
