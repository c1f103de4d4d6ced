#include "common/platform_file_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/platform_file.h"

namespace runtime {

int FailureCodeFor(int errnoValue, FileAction action) {
  switch (errnoValue) {
    case ENOENT: return action == FileAction::OpenInput ? FileNotFound : PathNotFound;
    case ENOTDIR: return PathNotFound;
    case EMFILE:
    case ENFILE: return TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return AccessDenied;
    case EBADF: return InvalidHandle;
    case ENOMEM: return NotEnoughMemory;
    case ETXTBSY:
    case EBUSY: return SharingViolation;
    case ENOSPC:
    case EDQUOT: return DiskFull;
    case EFBIG: return FileTooLarge;
    case ENAMETOOLONG: return FilenameTooLong;
    case EIO: return IoDeviceError;
    case ELOOP: return CantResolveFilename;
    // A write to a pipe whose reader has gone: the number Windows gives the same write. (A read
    // whose writer has gone is at the end of the data, and never gets here.)
    case EPIPE: return action == FileAction::Write ? PipeClosed : GeneralFailure;
    default: return GeneralFailure;
  }
}

namespace {

int OpenRetrying(const char* name, int flags, mode_t mode) {
  return RetryingInterruptions([&] { return ::open(name, flags, mode); });
}

int StatusRetrying(int fd, struct stat& status) {
  return RetryingInterruptions([&] { return ::fstat(fd, &status); });
}

// A descriptor someone else made non-blocking refuses with EAGAIN when it is not ready: waiting
// until it is and calling again loses nothing. False, with errno set, when the wait itself fails.
bool WaitUntilReady(int fd, short events) {
  pollfd watched{fd, events, 0};
  return RetryingInterruptions([&] { return ::poll(&watched, 1, -1); }) >= 0;
}

bool IsNotReady(int errnoValue) { return errnoValue == EAGAIN || errnoValue == EWOULDBLOCK; }

FileKind KindOf(const struct stat& status) {
  if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) return FileKind::Disk;
  if (S_ISCHR(status.st_mode)) return FileKind::CharacterDevice;
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return FileKind::Pipe;
  return FileKind::Unknown;
}

// Gives up a descriptor whose file is refused after all; its own failure would hide the reason.
void Abandon(int& fd) {
  ::close(fd);
  fd = -1;
}

}  // namespace

int OpenForReading(const char* name, FileHandle& file) {
  file = NoFile;
  int fd = OpenRetrying(name, O_RDONLY | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return FailureCodeFor(errno, FileAction::OpenInput);
  struct stat status;
  if (StatusRetrying(fd, status) != 0) {
    const int failure = FailureCodeFor(errno, FileAction::OpenInput);
    Abandon(fd);
    return failure;
  }
  // A directory opens here for reading, but it is no file to read text from.
  if (S_ISDIR(status.st_mode)) {
    Abandon(fd);
    return AccessDenied;
  }
  file = FileHandle{fd};
  return 0;
}

int CreateForWriting(const char* name, FileHandle& file, FileKind& kind) {
  file = NoFile;
  kind = FileKind::Unknown;
  int fd = OpenRetrying(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return FailureCodeFor(errno, FileAction::CreateOutput);
  // A refused classification is a refused file operation like any other, reported with the failure
  // code of its own error number; only a file that is none of the known kinds is left for the
  // caller to refuse.
  struct stat status;
  if (StatusRetrying(fd, status) != 0) {
    const int failure = FailureCodeFor(errno, FileAction::CreateOutput);
    Abandon(fd);
    return failure;
  }
  kind = KindOf(status);
  file = FileHandle{fd};
  return 0;
}

int ReadBlock(FileHandle file, unsigned char* buffer, std::size_t capacity,
              std::size_t& bytesRead) {
  const int fd = static_cast<int>(file.raw);
  bytesRead = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, capacity);
    if (got >= 0) {
      bytesRead = static_cast<std::size_t>(got);
      return 0;
    }
    if (errno == EINTR) continue;
    if (IsNotReady(errno) && WaitUntilReady(fd, POLLIN)) continue;
    // A reader whose writer went away has simply reached the end of the data.
    return errno == EPIPE ? 0 : FailureCodeFor(errno, FileAction::Read);
  }
}

int WriteAll(FileHandle file, const unsigned char* bytes, std::size_t count) {
  const int fd = static_cast<int>(file.raw);
  while (count > 0) {
    const ssize_t put = ::write(fd, bytes, count);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (IsNotReady(errno) && WaitUntilReady(fd, POLLOUT)) continue;
      return FailureCodeFor(errno, FileAction::Write);
    }
    // A device that takes nothing and names no reason would take nothing however often it is
    // asked: it is full.
    if (put == 0) return DiskFull;
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
  return 0;
}

int CloseFile(FileHandle file) {
  const int fd = static_cast<int>(file.raw);
  // A close interrupted by a signal has still released the descriptor on Linux: it counts as done
  // and is never made again, since the number may already belong to another file.
  if (::close(fd) != 0 && errno != EINTR) return FailureCodeFor(errno, FileAction::Close);
  return 0;
}

int InputFileSize(FileHandle file, std::uint64_t& regularFileBytes) {
  const int fd = static_cast<int>(file.raw);
  regularFileBytes = 0;
  struct stat status;
  if (StatusRetrying(fd, status) != 0) return FailureCodeFor(errno, FileAction::OpenInput);
  if (S_ISREG(status.st_mode)) regularFileBytes = static_cast<std::uint64_t>(status.st_size);
  return 0;
}

}  // namespace runtime
