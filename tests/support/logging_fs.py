#!/usr/bin/python3
"""A file system of one read-only file for the tests that watch a program's reads from the kernel's side.

    logging_fs.py SOURCE MOUNTPOINT LOG [ERRNO OFFSET...]

Serves the bytes of SOURCE as MOUNTPOINT/data, mounted with direct I/O so that every read a program
makes (with read, or inside io_uring) reaches this process as made, without the page cache or the
kernel's read-ahead in between. Each read is logged to LOG as a line "OFFSET SIZE" before it is
answered. A read whose range covers one of the OFFSETs fails with the error number ERRNO (a name
such as EIO, or a number). Runs in the foreground until unmounted (fusermount -u MOUNTPOINT).
"""
import errno
import os
import stat
import sys

try:
    from fusepy import FUSE, FuseOSError, Operations  # Debian's python3-fusepy
except ImportError:
    from fuse import FUSE, FuseOSError, Operations


class LoggingFile(Operations):
    def __init__(self, source, log, error, failing):
        with open(source, 'rb') as f:
            self.data = f.read()
        self.log = open(log, 'a', buffering=1)
        self.error = error
        self.failing = failing

    def getattr(self, path, fh=None):
        if path == '/':
            return {'st_mode': stat.S_IFDIR | 0o755, 'st_nlink': 2}
        if path == '/data':
            return {'st_mode': stat.S_IFREG | 0o444, 'st_nlink': 1, 'st_size': len(self.data)}
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return ['.', '..', 'data']

    def open(self, path, flags):
        if path != '/data':
            raise FuseOSError(errno.ENOENT)
        return 0

    def read(self, path, size, offset, fh):
        self.log.write('%d %d\n' % (offset, size))
        if any(offset <= failing < offset + size for failing in self.failing):
            raise FuseOSError(self.error)
        return self.data[offset:offset + size]


def error_number(text):
    return int(text) if text.isdigit() else getattr(errno, text)


def main():
    source, mountpoint, log = sys.argv[1:4]
    error = error_number(sys.argv[4]) if len(sys.argv) > 4 else errno.EIO
    failing = [int(offset) for offset in sys.argv[5:]]
    FUSE(LoggingFile(source, log, error, failing), mountpoint, foreground=True, nothreads=True,
         ro=True, direct_io=True)


if __name__ == '__main__':
    main()
