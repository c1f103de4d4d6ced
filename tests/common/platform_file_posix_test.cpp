// The POSIX half of the platform layer: each C library error number turned into the failure code
// the programs report, for the operation that met it. (The fault sweep meets the same numbers
// through whole runs; this table holds every row of docs/formats.md's in one place.) A file past
// 4 GiB opens with its whole size on every target.
#include "common/platform_file_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "common/failure_codes.h"
#include "common/platform_file.h"
#include "tests/support/program_run.h"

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

// A data file past 4 GiB (a hole, which costs no disk) opens, and its size comes back whole: on
// 32-bit Linux too, where a 32-bit off_t would refuse the open (EOVERFLOW) and a size held in a
// 32-bit long or size_t would lose its top bits.
TEST(PlatformFile, OpensAFilePast4GiBAndTakesItsWholeSize) {
  testing_support::TempDir dir;
  const std::string name = dir.path() + "/past-4-gib";
  constexpr std::uint64_t Size = (std::uint64_t{1} << 32) + 129;
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(Size)), 0);
  ::close(fd);
  FileHandle file = NoFile;
  ASSERT_EQ(OpenForReading(name.c_str(), file), 0);
  std::uint64_t bytes = 0;
  EXPECT_EQ(InputFileSize(file, bytes), 0);
  EXPECT_EQ(bytes, Size);
  EXPECT_EQ(CloseFile(file), 0);
}

}  // namespace
