// The Win32 half of the platform layer: GetLastError's numbers passed on as they stand, the share
// mode of both data files, the kinds of output GetFileType tells apart (and one it cannot), and the
// end of a pipe.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "common/failure.h"
#include "common/platform_file.h"
#include "common/text_output.h"
#include "tests/support/program_run.h"
#include "tests/support/windows_files.h"

namespace {

using namespace runtime;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

FileHandle FileOf(HANDLE handle) { return FileHandle{reinterpret_cast<std::intptr_t>(handle)}; }

using testing_support::Holder;

TEST(Win32Files, RefusalsReportGetLastErrorsNumber) {
  TempDir dir;
  FileHandle file = NoFile;
  FileKind kind = FileKind::Disk;
  EXPECT_EQ(OpenForReading((dir / "missing").c_str(), file), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OpenForReading((dir / "no-such-dir/in").c_str(), file), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(OpenForReading(dir.path().c_str(), file), ERROR_ACCESS_DENIED);
  EXPECT_EQ(file, NoFile);
  EXPECT_EQ(CreateForWriting((dir / "no-such-dir/out").c_str(), file, kind), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(CreateForWriting(dir.path().c_str(), file, kind), ERROR_ACCESS_DENIED);
  EXPECT_EQ(file, NoFile);
}

TEST(Win32Files, ReadOnlyOutputIsRefusedAndKept) {
  TempDir dir;
  const std::string path = dir / "read-only";
  WriteFile(path, "kept");
  const testing_support::ReadOnly readOnly(path);
  if (!readOnly.enforced()) GTEST_SKIP() << "this system lets the test write read-only files";
  FileHandle file = NoFile;
  FileKind kind = FileKind::Unknown;
  EXPECT_EQ(CreateForWriting(path.c_str(), file, kind), ERROR_ACCESS_DENIED);
  EXPECT_EQ(file, NoFile);
  EXPECT_EQ(ReadFile(path), "kept");
}

// Both data files are shared for reading only: a reader may stay, a writer may not, and a holder
// that shares nothing keeps them out.
TEST(Win32Files, ShareOthersReadingButNeverWriting) {
  struct Case {
    const char* holder;
    DWORD access;
    DWORD share;
    int openInput;
    int createOutput;
  };
  constexpr DWORD ReadWrite = GENERIC_READ | GENERIC_WRITE;
  constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const Case cases[] = {
      {"a reader sharing reads", GENERIC_READ, FILE_SHARE_READ, 0, ERROR_SHARING_VIOLATION},
      {"a reader sharing all", GENERIC_READ, ShareAll, 0, 0},
      {"a reader sharing nothing", GENERIC_READ, 0, ERROR_SHARING_VIOLATION,
       ERROR_SHARING_VIOLATION},
      {"a writer sharing all", GENERIC_WRITE, ShareAll, ERROR_SHARING_VIOLATION,
       ERROR_SHARING_VIOLATION},
      {"a reader and writer sharing reads", ReadWrite, FILE_SHARE_READ, ERROR_SHARING_VIOLATION,
       ERROR_SHARING_VIOLATION},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir / "data";
    WriteFile(path, "held");
    Holder holder(path, c.access, c.share);
    ASSERT_TRUE(holder.holds()) << c.holder;
    FileHandle file = NoFile;
    EXPECT_EQ(OpenForReading(path.c_str(), file), c.openInput) << c.holder;
    if (file != NoFile) CloseFile(file);
    FileKind kind = FileKind::Unknown;
    EXPECT_EQ(CreateForWriting(path.c_str(), file, kind), c.createOutput) << c.holder;
    if (file != NoFile) CloseFile(file);
  }
}

TEST(Win32Files, TellsDiskFilesCharacterDevicesAndPipesApart) {
  TempDir dir;
  const std::string pipeName = "\\\\.\\pipe\\kq-test-" + std::to_string(::GetCurrentProcessId());
  const HANDLE server = ::CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1,
                                           4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  struct Case {
    std::string name;
    FileKind kind;
  };
  const Case cases[] = {
      {dir / "out", FileKind::Disk},
      {"NUL", FileKind::CharacterDevice},
      {pipeName, FileKind::Pipe},
  };
  for (const Case& c : cases) {
    FileHandle file = NoFile;
    FileKind kind = FileKind::Unknown;
    ASSERT_EQ(CreateForWriting(c.name.c_str(), file, kind), 0) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(CloseFile(file), 0) << c.name;
  }
  ::CloseHandle(server);
}

// A function of Windows replaced in this program's import table for the time the replacement
// lives: the runtime's calls go to the replacement.
class ImportReplacement {
 public:
  ImportReplacement(void*& slot, void* replacement) : slot_(slot) {
    ::VirtualProtect(&slot_, sizeof slot_, PAGE_READWRITE, &protection_);
    saved_ = slot_;
    slot_ = replacement;
  }
  ~ImportReplacement() {
    slot_ = saved_;
    DWORD unused = 0;
    ::VirtualProtect(&slot_, sizeof slot_, protection_, &unused);
  }
  ImportReplacement(const ImportReplacement&) = delete;
  ImportReplacement& operator=(const ImportReplacement&) = delete;

 private:
  void*& slot_;
  void* saved_ = nullptr;
  DWORD protection_ = 0;
};

// The import table's slots (32-bit names carry the stdcall decoration).
#ifdef _WIN64
#define IMPORT_SLOT(name, decorated) extern "C" void* imported##name asm("__imp_" #name)
#else
#define IMPORT_SLOT(name, decorated) extern "C" void* imported##name asm("__imp__" decorated)
#endif
IMPORT_SLOT(GetFileType, "GetFileType@4");
IMPORT_SLOT(CreateFileA, "CreateFileA@28");
IMPORT_SLOT(ReadFile, "ReadFile@20");
IMPORT_SLOT(WriteFile, "WriteFile@20");
IMPORT_SLOT(CloseHandle, "CloseHandle@4");

// A GetFileType that finds no known kind in any file and, as wine's does when it answers, leaves
// the thread's last error as it was.
DWORD WINAPI NoKnownKind(HANDLE) { return FILE_TYPE_UNKNOWN; }

class NoKnownKindOfFile {
 public:
  NoKnownKindOfFile() : replacement_(importedGetFileType, reinterpret_cast<void*>(&NoKnownKind)) {}

 private:
  ImportReplacement replacement_;
};

// Calls that fail and name no reason: the thread's last error is 0.
HANDLE WINAPI CreateRefusedWithoutReason(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                         HANDLE) {
  ::SetLastError(NO_ERROR);
  return INVALID_HANDLE_VALUE;
}
BOOL WINAPI ReadRefusedWithoutReason(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) {
  ::SetLastError(NO_ERROR);
  return FALSE;
}
BOOL WINAPI WriteRefusedWithoutReason(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) {
  ::SetLastError(NO_ERROR);
  return FALSE;
}
BOOL WINAPI CloseRefusedWithoutReason(HANDLE) {
  ::SetLastError(NO_ERROR);
  return FALSE;
}

// A failed call is a failure even where Windows names no error number for it: it is one of the
// other refusals, 31, as on POSIX systems, and never 0, which would let the run go on as if the
// call had worked.
TEST(Win32Files, ARefusalThatNamesNoNumberIsAGeneralFailure) {
  TempDir dir;
  const std::string path = dir / "data";
  WriteFile(path, "held");
  unsigned char block[128];
  std::size_t count = 0;
  FileHandle file = NoFile;
  FileKind kind = FileKind::Unknown;
  {
    const ImportReplacement refusal(importedCreateFileA,
                                    reinterpret_cast<void*>(&CreateRefusedWithoutReason));
    EXPECT_EQ(OpenForReading(path.c_str(), file), GeneralFailure);
    EXPECT_EQ(file, NoFile);
    EXPECT_EQ(CreateForWriting(path.c_str(), file, kind), GeneralFailure);
    EXPECT_EQ(file, NoFile);
  }
  ASSERT_EQ(OpenForReading(path.c_str(), file), 0);
  {
    const ImportReplacement refusal(importedReadFile,
                                    reinterpret_cast<void*>(&ReadRefusedWithoutReason));
    EXPECT_EQ(ReadBlock(file, block, sizeof block, count), GeneralFailure);
  }
  {
    const ImportReplacement refusal(importedCloseHandle,
                                    reinterpret_cast<void*>(&CloseRefusedWithoutReason));
    EXPECT_EQ(CloseFile(file), GeneralFailure);
  }
  EXPECT_EQ(CloseFile(file), 0);
  ASSERT_EQ(CreateForWriting((dir / "out").c_str(), file, kind), 0);
  {
    const ImportReplacement refusal(importedWriteFile,
                                    reinterpret_cast<void*>(&WriteRefusedWithoutReason));
    EXPECT_EQ(WriteAll(file, block, 3), GeneralFailure);
  }
  EXPECT_EQ(CloseFile(file), 0);
}

// Creating over an existing file leaves ERROR_ALREADY_EXISTS behind, which is no refusal: a file
// of no known kind must reach the channel, which refuses it with its own code.
TEST(Win32Files, AnExistingOutputOfNoKnownKindIsRefusedAsSuch) {
  TempDir dir;
  const std::string path = dir / "out";
  WriteFile(path, "old");
  const NoKnownKindOfFile noKnownKind;
  FileHandle file = NoFile;
  FileKind kind = FileKind::Disk;
  EXPECT_EQ(CreateForWriting(path.c_str(), file, kind), 0);
  EXPECT_EQ(kind, FileKind::Unknown);
  ASSERT_NE(file, NoFile);
  EXPECT_EQ(CloseFile(file), 0);
  TextOutput output;
  output.Create(path.c_str());
  EXPECT_EQ(TakeRecordedFailure(), InvalidFileKind);
  EXPECT_FALSE(output.IsOpen());
}

// The whole data of a pipe, and then its end when the writer has gone.
TEST(Win32Files, ABrokenPipeEndsTheData) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  const std::string bytes(300, 'p');
  ASSERT_EQ(WriteAll(FileOf(writeEnd), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size()),
            0);
  ::CloseHandle(writeEnd);
  std::string got;
  unsigned char block[128];
  for (;;) {
    std::size_t count = 0;
    ASSERT_EQ(ReadBlock(FileOf(readEnd), block, sizeof block, count), 0);
    if (count == 0) break;
    EXPECT_LE(count, sizeof block);
    got.append(reinterpret_cast<const char*>(block), count);
  }
  EXPECT_EQ(got, bytes);
  ::CloseHandle(readEnd);
}

// The number Windows gives is the one the POSIX half gives EPIPE (PipeClosed), so both halves end
// such a run with the same code.
TEST(Win32Files, AWriteToAPipeNobodyReadsIsRefused) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  ::CloseHandle(readEnd);
  const unsigned char line[] = {'1', '\r', '\n'};
  EXPECT_EQ(WriteAll(FileOf(writeEnd), line, sizeof line), ERROR_NO_DATA);
  static_assert(ERROR_NO_DATA == PipeClosed);
  ::CloseHandle(writeEnd);
}

}  // namespace
