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
      {ENOENT, FileAction::OpenInput, 2},
      {ENOENT, FileAction::CreateOutput, 3},
      {ENOTDIR, FileAction::OpenInput, 3},
      {EMFILE, FileAction::OpenInput, 4},
      {ENFILE, FileAction::CreateOutput, 4},
      {EACCES, FileAction::OpenInput, 5},
      {EPERM, FileAction::CreateOutput, 5},
      {EISDIR, FileAction::CreateOutput, 5},
      {EROFS, FileAction::CreateOutput, 5},
      {EBADF, FileAction::Read, 6},
      {ENOMEM, FileAction::Read, 8},
      {ETXTBSY, FileAction::CreateOutput, 32},
      {EBUSY, FileAction::OpenInput, 32},
      {ENOSPC, FileAction::Write, 112},
      {EDQUOT, FileAction::Write, 112},
      {EFBIG, FileAction::Write, 223},
      {ENAMETOOLONG, FileAction::OpenInput, 206},
      {EIO, FileAction::Read, 1117},
      {ELOOP, FileAction::OpenInput, 1921},
      {EINVAL, FileAction::Close, 31},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorNumberFor(c.errnoValue, c.action), c.expected) << c.errnoValue;
}

TEST(OutputChannel, CharacterDeviceGetsEachLineAtItsEnd) {
  ClearFailure();
  TextOutput output;
  output.Create("/dev/full");
  ASSERT_TRUE(output.IsOpen());
  output.Write("1", 1);
  EXPECT_EQ(RecordedFailure(), 0);  // still held in the buffer
  output.WriteLineEnd();
  EXPECT_EQ(RecordedFailure(), DiskFull);
  output.CloseQuietly();
}

}  // namespace
