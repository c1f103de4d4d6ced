// The POSIX half of the platform layer: each C library error number turned into the failure code
// the programs report, for the operation that met it. (The fault sweep meets the same numbers
// through whole runs; this table holds every row of docs/formats.md's in one place.)
#include "common/platform_file_posix.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "common/failure_codes.h"

namespace {

using namespace runtime;

TEST(FailureCodeFor, MapsEachErrorNumberToItsFailureCode) {
  struct Case {
    int errnoValue;
    FileAction action;
    int expected;
  };
  const Case cases[] = {
      {ENOENT, FileAction::OpenInput, FileNotFound},
      {ENOENT, FileAction::CreateOutput, PathNotFound},
      {ENOTDIR, FileAction::OpenInput, PathNotFound},
      {EMFILE, FileAction::OpenInput, TooManyOpenFiles},
      {ENFILE, FileAction::CreateOutput, TooManyOpenFiles},
      {EACCES, FileAction::OpenInput, AccessDenied},
      {EPERM, FileAction::CreateOutput, AccessDenied},
      {EISDIR, FileAction::CreateOutput, AccessDenied},
      {EROFS, FileAction::CreateOutput, AccessDenied},
      {EBADF, FileAction::Read, InvalidHandle},
      {ENOMEM, FileAction::Read, NotEnoughMemory},
      {ETXTBSY, FileAction::CreateOutput, SharingViolation},
      {EBUSY, FileAction::OpenInput, SharingViolation},
      {ENOSPC, FileAction::Write, DiskFull},
      {EDQUOT, FileAction::Write, DiskFull},
      {EFBIG, FileAction::Write, FileTooLarge},
      {ENAMETOOLONG, FileAction::OpenInput, FilenameTooLong},
      {EIO, FileAction::Read, IoDeviceError},
      {ELOOP, FileAction::OpenInput, CantResolveFilename},
      {EPIPE, FileAction::Write, PipeClosed},
      {EPIPE, FileAction::Close, GeneralFailure},
      {EINVAL, FileAction::Close, GeneralFailure},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FailureCodeFor(c.errnoValue, c.action), c.expected) << c.errnoValue;
}

}  // namespace
