// The POSIX half of the platform layer: C library error numbers turned into the reported numbers,
// and a character device's lines.
#include "common/platform_file_posix.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "common/failure.h"
#include "common/text_output.h"

namespace {

using namespace runtime;

TEST(ErrorNumbers, MapsEachErrnoToTheReportedNumber) {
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
      {EINVAL, FileAction::Close, GeneralFailure},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorNumberFor(c.errnoValue, c.action), c.expected) << c.errnoValue;
}

TEST(OutputChannel, CharacterDeviceGetsEachLineAtItsEnd) {
  TextOutput output;
  output.Create("/dev/full");
  ASSERT_TRUE(output.IsOpen());
  output.Write("1", 1);
  EXPECT_EQ(TakeRecordedFailure(), 0);  // still held in the buffer
  output.WriteLineEnd();
  EXPECT_EQ(TakeRecordedFailure(), DiskFull);
  output.CloseQuietly();
}

}  // namespace
