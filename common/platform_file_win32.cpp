// The Win32 half of the platform's file calls. Windows names every refusal with the very error
// numbers the programs report, so GetLastError's number is passed on as it stands (a refusal that
// names none is one of the other refusals, 31).
#include <windows.h>

#include "common/platform_file.h"

namespace runtime {

namespace {

HANDLE HandleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file.raw); }

FileHandle FileOf(HANDLE handle) { return FileHandle{reinterpret_cast<std::intptr_t>(handle)}; }

// The failure code of a call that has just failed: Windows' error number as it stands. A failed
// call is a failure even where Windows leaves no number for it (0): it is then one of the other
// refusals, as on POSIX systems.
int RefusalCode() {
  const auto error = static_cast<int>(::GetLastError());
  return error != NO_ERROR ? error : GeneralFailure;
}

// Opens name with the one share mode both data files use: others may read it meanwhile, never
// write it.
int Open(const char* name, DWORD access, DWORD creation, FileHandle& file) {
  const HANDLE handle = ::CreateFileA(name, access, FILE_SHARE_READ, nullptr, creation,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    file = NoFile;
    return RefusalCode();
  }
  file = FileOf(handle);
  return 0;
}

// What GetFileType says of file. FILE_TYPE_UNKNOWN is also the answer of a refused call, told apart
// by the error number it leaves; the number is cleared first, since a call that worked may leave
// one behind (CREATE_ALWAYS on an existing file leaves ERROR_ALREADY_EXISTS). Returns 0 or the
// failure code of the refusal.
int TypeOf(FileHandle file, DWORD& type) {
  ::SetLastError(NO_ERROR);
  type = ::GetFileType(HandleOf(file));
  return type == FILE_TYPE_UNKNOWN ? static_cast<int>(::GetLastError()) : 0;
}

// Gives up a handle whose file is refused after all; its own failure would hide the reason.
void Abandon(FileHandle& file) {
  ::CloseHandle(HandleOf(file));
  file = NoFile;
}

}  // namespace

int OpenForReading(const char* name, FileHandle& file) {
  // A directory is refused by CreateFileA itself (access denied) unless asked for with backup
  // semantics, which this call never does.
  return Open(name, GENERIC_READ, OPEN_EXISTING, file);
}

int CreateForWriting(const char* name, FileHandle& file, FileKind& kind) {
  kind = FileKind::Unknown;
  // CREATE_ALWAYS truncates an existing file; its "already exists" note is no refusal.
  if (const int error = Open(name, GENERIC_WRITE, CREATE_ALWAYS, file); error != 0) return error;
  DWORD type = FILE_TYPE_UNKNOWN;
  // A refused classification is reported like any refused file operation; only a file that is
  // truly of no known kind is left for the caller to refuse.
  if (const int error = TypeOf(file, type); error != 0) {
    Abandon(file);
    return error;
  }
  switch (type) {
    case FILE_TYPE_DISK: kind = FileKind::Disk; break;
    case FILE_TYPE_CHAR: kind = FileKind::CharacterDevice; break;
    case FILE_TYPE_PIPE: kind = FileKind::Pipe; break;
    default: break;
  }
  return 0;
}

int ReadBlock(FileHandle file, unsigned char* buffer, std::size_t capacity,
              std::size_t& bytesRead) {
  DWORD got = 0;
  bytesRead = 0;
  if (!::ReadFile(HandleOf(file), buffer, static_cast<DWORD>(capacity), &got, nullptr)) {
    // A reader whose writer went away has simply reached the end of the data.
    const int error = RefusalCode();
    return error == ERROR_BROKEN_PIPE ? 0 : error;
  }
  bytesRead = got;
  return 0;
}

int WriteAll(FileHandle file, const unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    DWORD put = 0;
    if (!::WriteFile(HandleOf(file), bytes, static_cast<DWORD>(count), &put, nullptr)) {
      return RefusalCode();
    }
    // A device that takes nothing and names no reason would take nothing however often it is
    // asked: it is full.
    if (put == 0) return DiskFull;
    bytes += put;
    count -= put;
  }
  return 0;
}

int CloseFile(FileHandle file) {
  if (!::CloseHandle(HandleOf(file))) return RefusalCode();
  return 0;
}

int InputFileSize(FileHandle file, std::uint64_t& regularFileBytes) {
  regularFileBytes = 0;
  DWORD type = FILE_TYPE_UNKNOWN;
  if (const int error = TypeOf(file, type); error != 0) return error;
  if (type != FILE_TYPE_DISK) return 0;
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(HandleOf(file), &size)) return RefusalCode();
  regularFileBytes = static_cast<std::uint64_t>(size.QuadPart);
  return 0;
}

}  // namespace runtime
