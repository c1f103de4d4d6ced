#!/usr/bin/python3
"""A file system of one read-only file for the tests that watch a program's reads from the kernel's side.

    logging_fs.py [OPTION...] SOURCE MOUNTPOINT LOG [ERRNO OFFSET...]

Serves the bytes of SOURCE as MOUNTPOINT/data, mounted with direct I/O so that every read a program
makes (with read, or inside io_uring) reaches this process as made, without the page cache or the
kernel's read-ahead in between. Each read is logged to LOG as a line "OFFSET SIZE" before it is
answered. A read whose range covers one of the OFFSETs fails with the error number ERRNO (a name
such as EIO, or a number). Runs in the foreground until unmounted (fusermount -u MOUNTPOINT).

The options make it misbehave as network and user-space file systems may:
  --answer OFFSET:RESULT:TIMES  the first TIMES reads covering OFFSET answer RESULT: an error
                                number (a name such as EINTR, or a number) or, given as a count
                                of bytes, a short read of that many bytes
  --cap N                       every read answers at most N bytes
  --size N                      the size the file has when it is opened (a stale one)
  --resize-after K:LENGTH       after the K-th read, the data is its first LENGTH bytes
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
    def __init__(self, source, log, error, failing, answers=(), cap=None, size=None, resize=None):
        with open(source, 'rb') as f:
            self.data = f.read()
        self.log = open(log, 'a', buffering=1)
        self.error = error
        self.failing = failing
        self.answers = [list(answer) for answer in answers]
        self.cap = cap
        self.size = size
        self.resize = resize
        self.reads = 0

    def getattr(self, path, fh=None):
        if path == '/':
            return {'st_mode': stat.S_IFDIR | 0o755, 'st_nlink': 2}
        if path == '/data':
            size = len(self.data) if self.size is None else self.size
            return {'st_mode': stat.S_IFREG | 0o444, 'st_nlink': 1, 'st_size': size}
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return ['.', '..', 'data']

    def open(self, path, flags):
        if path != '/data':
            raise FuseOSError(errno.ENOENT)
        return 0

    def read(self, path, size, offset, fh):
        self.log.write('%d %d\n' % (offset, size))
        self.reads += 1
        if self.resize is not None and self.reads > self.resize[0]:
            self.data = self.data[:self.resize[1]]
            self.size = None
        if any(offset <= failing < offset + size for failing in self.failing):
            raise FuseOSError(self.error)
        if self.cap is not None:
            size = min(size, self.cap)
        for answer in self.answers:
            if answer[2] > 0 and offset <= answer[0] < offset + size:
                answer[2] -= 1
                if answer[1] < 0:
                    raise FuseOSError(-answer[1])
                size = min(size, answer[1])
                break
        return self.data[offset:offset + size]


def error_number(text):
    return int(text) if text.isdigit() else getattr(errno, text)


def answer(text):
    offset, result, times = text.split(':')
    result = int(result) if result.isdigit() else -error_number(result)
    return int(offset), result, int(times)


def main():
    arguments = sys.argv[1:]
    answers, cap, size, resize = [], None, None, None
    while arguments and arguments[0].startswith('--'):
        option, value = arguments[0], arguments[1]
        arguments = arguments[2:]
        if option == '--answer':
            answers.append(answer(value))
        elif option == '--cap':
            cap = int(value)
        elif option == '--size':
            size = int(value)
        elif option == '--resize-after':
            resize = tuple(int(part) for part in value.split(':'))
        else:
            sys.exit('unknown option ' + option)
    source, mountpoint, log = arguments[0:3]
    error = error_number(arguments[3]) if len(arguments) > 3 else errno.EIO
    failing = [int(offset) for offset in arguments[4:]]
    FUSE(LoggingFile(source, log, error, failing, answers, cap, size, resize), mountpoint,
         foreground=True, nothreads=True, ro=True, direct_io=True)


if __name__ == '__main__':
    main()
