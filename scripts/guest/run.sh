#!/usr/bin/env bash
# run.sh [--writable DIR]... [--timeout SECONDS] [--] COMMAND [ARG...]
#
# Runs COMMAND in a 32-bit-capable x86-64 guest: qemu-system-x86_64 (TCG, no KVM needed) boots
# Debian's amd64 kernel, whose 32-bit compatibility is on, where the host's kernel may refuse
# 32-bit programs. The guest sees the host's whole root read-only with a writable layer in memory
# over it, and runs COMMAND as root in the current directory; COMMAND's output comes to this
# terminal as it is written, and its exit code is this script's. Each DIR given with --writable is
# the host's own directory in the guest, writable: what COMMAND writes there stays. Everything else
# COMMAND writes vanishes with the guest. /tmp and /run are the guest's own, empty: the host's hold
# sockets of the host's servers (wine's among them), which no guest process could reach. The
# current directory and this checkout, where they lie below /tmp or /run, are carried into the
# guest's at their own paths, as the host has them and writable as any other directory (a clone
# made with mktemp works as one anywhere else); the rest of the host's /tmp and /run stays out.
# Only /tmp and /run themselves cannot be the current directory.
#
#   scripts/guest/run.sh build-i686-native/kovra/kovra           # the i686 program, x87 traps and all
#   scripts/guest/run.sh wine build-win32/kovra/kovra.exe         # the PE32 program under 32-bit wine
#   scripts/guest/run.sh --writable "$PWD/out" ctest --preset i686-native
#
# Needs qemu-system-x86, linux-image-amd64 and busybox-static (the boot files are made from them in
# build-guest/, or GUEST_BOOT_DIR). The guest has two processors and GUEST_MEMORY_MIB (2048) of
# memory, which its writable layer shares. COMMAND starts 5 to 15 s after launch, and programs run
# many times slower than on the host. Exits 124 when COMMAND has not ended after SECONDS (default
# 3600), 125 when the guest stopped before COMMAND ended (it then says why).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
boot_dir=${GUEST_BOOT_DIR:-$root/build-guest}
memory_mib=${GUEST_MEMORY_MIB:-2048}
timeout_seconds=3600
writable=()

usage() {
  echo "usage: $0 [--writable DIR]... [--timeout SECONDS] [--] COMMAND [ARG...]" >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case $1 in
    --writable) [ $# -ge 2 ] || usage; writable+=("$(cd "$2" && pwd -P)"); shift 2 ;;
    --timeout) [ $# -ge 2 ] || usage; timeout_seconds=$2; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || usage
case $(pwd -P) in
  /tmp | /run)
    echo "$0: the guest's /tmp and /run are its own: start from a directory below them or elsewhere" >&2
    exit 2 ;;
esac

# The directories below /tmp or /run that the guest's init puts back over its own /tmp and /run:
# the current directory and the checkout, by their real paths (a symbolic link to one leads there
# in the guest as well), each once, an outer one before one inside it.
carried=()
carry() {  # carry DIR
  local dir=$1 outer
  case $dir in /tmp/?* | /run/?*) ;; *) return 0 ;; esac
  for outer in ${carried[@]+"${carried[@]}"}; do
    case $dir/ in "$outer"/*) return 0 ;; esac
  done
  carried+=("$dir")
}
work_dir=$(pwd -P)
checkout=$(cd "$root" && pwd -P)
if [ ${#checkout} -le ${#work_dir} ]; then
  carry "$checkout"; carry "$work_dir"
else
  carry "$work_dir"; carry "$checkout"
fi

# One word for the guest's /bin/sh, whatever it holds.
shell_quote() {
  printf "'%s'" "${1//\'/\'\\\'\'}"
}

# The command file the guest's init runs: the directory, then COMMAND.
write_command() {  # write_command FILE ARG...
  local file=$1 word line
  shift
  line="cd $(shell_quote "$PWD") && exec"
  for word in "$@"; do line+=" $(shell_quote "$word")"; done
  echo "$line" >"$file"
}

# -fsdev and -device arguments of the 9p shares: the host's root, the results, the writable ones
# (their tags and paths listed for the init, beside the carried directories).
share_arguments() {  # share_arguments RESULTS_DIR
  local results=$1 i
  : >"$results/carried"
  for i in ${carried[@]+"${carried[@]}"}; do echo "$i" >>"$results/carried"; done
  shares=(-fsdev "local,id=host,path=/,security_model=none,readonly=on,multidevs=remap"
          -device virtio-9p-pci,fsdev=host,mount_tag=host
          -fsdev "local,id=results,path=$results,security_model=none"
          -device virtio-9p-pci,fsdev=results,mount_tag=results)
  for i in "${!writable[@]}"; do
    shares+=(-fsdev "local,id=w$i,path=${writable[$i]},security_model=none,multidevs=remap"
             -device "virtio-9p-pci,fsdev=w$i,mount_tag=w$i")
    echo "w$i ${writable[$i]}" >>"$results/writable"
  done
}

# SMAP is left out of the emulated processor: with it, qemu 7.2's TCG made the guest kernel oops at
# a return to user mode in every wine process. Ctrl-C on the terminal ends qemu (signal=on).
boot() {  # boot RESULTS_DIR
  local cpus
  cpus=$(( $(nproc) < 2 ? $(nproc) : 2 ))
  local input=/dev/stdin
  [ -t 0 ] || input=/dev/null
  timeout -k 10 "$timeout_seconds" qemu-system-x86_64 -nodefaults -no-user-config -display none \
    -no-reboot -m "$memory_mib" -smp "$cpus" -cpu max,-smap \
    -chardev stdio,id=console,signal=on -serial chardev:console \
    -kernel "$boot_dir/vmlinux" -initrd "$boot_dir/initramfs" \
    -append "console=ttyS0 quiet panic=-1" "${shares[@]}" <"$input"
}

mkdir -p "$boot_dir"
python3 "$here/boot_files.py" "$boot_dir" >/dev/null
results=$(mktemp -d "$boot_dir/results.XXXXXX")
trap 'rm -rf "$results"' EXIT
write_command "$results/command" "$@"
share_arguments "$results"
status=0
boot "$results" || status=$?
if [ -f "$results/status" ]; then
  exit "$(cat "$results/status")"
elif [ "$status" -eq 124 ]; then
  echo "guest: $* did not end within $timeout_seconds s" >&2
  exit 124
else
  echo "guest: the guest stopped before $* ended (qemu's exit code $status)" >&2
  exit 125
fi
