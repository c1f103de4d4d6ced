#!/usr/bin/env bash
# Makes sure the Debian packages a command needs are installed: run as root it installs the missing
# ones, otherwise it names them and fails before anything is built.
#   require_packages.sh PACKAGE...
set -euo pipefail
if ! command -v dpkg-query >/dev/null; then
  echo "not a Debian system: make sure the equivalents of these are installed: $*" >&2
  exit 0
fi
missing=()
for package in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q ' installed$'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi
if [ "$(id -u)" -eq 0 ]; then
  echo "installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "missing Debian packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
