#!/usr/bin/env python3
"""Makes the x86 guest's two boot files from Debian's packages, for scripts/guest/run.sh:

  boot_files.py OUT_DIR

OUT_DIR/vmlinux    the kernel of linux-image-amd64 as a plain ELF file, taken out of the compressed
                   /boot/vmlinuz-VERSION: qemu boots it directly (through its PVH note), which
                   spares the kernel's own decompression, tens of seconds under emulation. It is
                   made once per kernel version.
OUT_DIR/initramfs  busybox (busybox-static), the guest's init (scripts/guest/init, beside this
                   file) and the kernel modules the init loads, with their dependencies, in the
                   order they load (the file /modules in the archive): virtio's PCI transport,
                   9p over virtio (the host's files) and overlay (a writable layer in memory).

Prints the kernel's version. Fails, saying which, where a package's files are missing.
"""
import lzma
import os
import re
import shutil
import stat
import sys

MODULES = ["virtio_pci", "9pnet_virtio", "9p", "overlay"]
XZ_MAGIC = b"\xfd7zXZ\x00"


def kernel_version():
    """The newest kernel in /boot whose modules are installed too."""
    versions = [name[len("vmlinuz-"):] for name in os.listdir("/boot")
                if name.startswith("vmlinuz-") and name.endswith("-amd64")
                and os.path.isdir("/lib/modules/" + name[len("vmlinuz-"):])]
    if not versions:
        sys.exit("boot_files.py: no /boot/vmlinuz-*-amd64 with its modules: install linux-image-amd64")
    return max(versions, key=lambda v: [(0, int(p), "") if p.isdigit() else (1, 0, p)
                                         for p in re.split(r"[.-]", v)])


def uncompressed_kernel(vmlinuz):
    """The ELF image inside a bzImage whose payload is xz-compressed (Debian's amd64 kernels)."""
    data = open(vmlinuz, "rb").read()
    start = data.find(XZ_MAGIC)
    while start >= 0:
        try:
            elf = lzma.LZMADecompressor().decompress(data[start:])
            if elf.startswith(b"\x7fELF"):
                return elf
        except lzma.LZMAError:
            pass
        start = data.find(XZ_MAGIC, start + 1)
    sys.exit("boot_files.py: no xz-compressed ELF kernel inside " + vmlinuz)


def modules_in_load_order(version):
    """(name, path) of MODULES and their dependencies, every module after those it needs."""
    base = "/lib/modules/" + version
    needs = {}
    with open(os.path.join(base, "modules.dep")) as f:
        for line in f:
            path, _, deps = line.partition(":")
            needs[path] = deps.split()
    by_name = {re.sub(r"\.ko(\.xz|\.zst|\.gz)?$", "", os.path.basename(p)).replace("-", "_"): p
               for p in needs}
    builtin = open(os.path.join(base, "modules.builtin")).read()
    ordered = []

    def add(path):
        if path in ordered:
            return
        for dep in needs[path]:
            add(dep)
        ordered.append(path)

    for name in MODULES:
        if name in by_name:
            add(by_name[name])
        elif "/%s.ko" % name not in builtin:
            sys.exit("boot_files.py: kernel %s has no module %s" % (version, name))
    return [(os.path.basename(p).split(".ko")[0], os.path.join(base, p)) for p in ordered]


def module_bytes(path):
    data = open(path, "rb").read()
    if path.endswith(".xz"):
        return lzma.decompress(data)
    if path.endswith((".zst", ".gz")):
        sys.exit("boot_files.py: %s: only plain and xz-compressed modules are read" % path)
    return data


class Cpio:
    """An initramfs archive in the kernel's "newc" format: a header of hexadecimal fields per file,
    name and data each padded to four bytes, ended by the entry TRAILER!!!."""

    def __init__(self):
        self.parts = []
        self.inode = 0

    def add(self, name, mode, data=b""):
        self.inode += 1
        fields = [self.inode, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name) + 1, 0]
        header = b"070701" + b"".join(b"%08X" % f for f in fields)
        self.parts += [header, name.encode(), b"\0", self.pad(len(header) + len(name) + 1)]
        self.parts += [data, self.pad(len(data))]

    @staticmethod
    def pad(size):
        return b"\0" * (-size % 4)

    def bytes(self):
        self.add("TRAILER!!!", 0)
        return b"".join(self.parts)


def write_initramfs(path, version):
    busybox = shutil.which("busybox", path="/bin:/usr/bin")
    # The archive holds no dynamic loader or library: busybox must be the static one.
    if not busybox or b"/ld-linux" in open(busybox, "rb").read(4096):
        sys.exit("boot_files.py: no static busybox: install busybox-static")
    here = os.path.dirname(os.path.abspath(__file__))
    archive = Cpio()
    for directory in ["bin", "dev", "proc", "sys", "lower", "memory", "host", "results", "modules"]:
        archive.add(directory, stat.S_IFDIR | 0o755)
    archive.add("bin/busybox", stat.S_IFREG | 0o755, open(busybox, "rb").read())
    archive.add("init", stat.S_IFREG | 0o755, open(os.path.join(here, "init"), "rb").read())
    modules = modules_in_load_order(version)
    for name, module in modules:
        archive.add("modules/%s.ko" % name, stat.S_IFREG | 0o644, module_bytes(module))
    order = "".join("%s\n" % name for name, _ in modules).encode()
    archive.add("modules/order", stat.S_IFREG | 0o644, order)
    write_whole(path, archive.bytes())


def write_whole(path, data):
    """Replaces the file at once: a guest starting meanwhile boots the old file or the new one."""
    part = "%s.%d" % (path, os.getpid())
    with open(part, "wb") as f:
        f.write(data)
    os.replace(part, path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    version = kernel_version()
    kernel = os.path.join(out, "vmlinux")
    stamp = os.path.join(out, "vmlinux.version")
    if not (os.path.exists(kernel) and os.path.exists(stamp) and open(stamp).read() == version):
        write_whole(kernel, uncompressed_kernel("/boot/vmlinuz-" + version))
        write_whole(stamp, version.encode())
    write_initramfs(os.path.join(out, "initramfs"), version)
    print(version)


if __name__ == "__main__":
    main()
