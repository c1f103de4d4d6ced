#!/usr/bin/env bash
# Makes sure the Debian packages a command needs are installed, before anything is built. Run as root
# it installs the missing ones, first adding the architecture of any package named with one (such
# as wine32:i386) that dpkg does not know yet, since apt finds no such package before. Run as
# another user it names every missing package and the one command that installs them, and fails.
#   require_packages.sh [--dry-run] PACKAGE...
# --dry-run names the missing packages and the commands it would run as root, and runs none.
set -euo pipefail
dry_run=0
if [ "${1:-}" = --dry-run ]; then
  dry_run=1
  shift
fi
if ! command -v dpkg-query >/dev/null; then
  echo "not a Debian system: make sure the equivalents of these are installed: $*" >&2
  exit 0
fi

is_installed() {  # is_installed PACKAGE[:ARCH]
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q ' installed$'
}

missing=()
for package in "$@"; do
  is_installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi

# The architectures of the missing packages that dpkg knows neither as its own nor as foreign.
known=" $(dpkg --print-architecture) $(dpkg --print-foreign-architectures | tr '\n' ' ') "
new_architectures=()
for package in "${missing[@]}"; do
  if [[ $package == *:* ]]; then
    architecture=${package##*:}
    if [[ $known != *" $architecture "* ]]; then
      new_architectures+=("$architecture")
      known+="$architecture "
    fi
  fi
done

commands=()
for architecture in ${new_architectures[@]+"${new_architectures[@]}"}; do
  commands+=("dpkg --add-architecture $architecture")
done
commands+=("apt-get update" "apt-get install -y --no-install-recommends ${missing[*]}")

if [ "$dry_run" -eq 1 ]; then
  echo "missing Debian packages: ${missing[*]}"
  printf 'would run: %s\n' "${commands[@]}"
elif [ "$(id -u)" -eq 0 ]; then
  echo "installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  for command in "${commands[@]}"; do
    $command >/dev/null
  done
else
  echo "missing Debian packages: ${missing[*]}" >&2
  install_command=$(printf ' && sudo %s' "${commands[@]}")
  echo "install them with: ${install_command# && }" >&2
  exit 1
fi
