// The platform layer: the few file operations the runtime needs, with every refusal turned into
// the error number the programs report. Two halves carry it out, chosen by the build:
// platform_file_posix.cpp and platform_file_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace runtime {

// An open file as the platform names it: a descriptor (POSIX) or a handle (Win32). The channels
// only hold it and hand it back; the platform's half alone looks inside.
struct FileHandle {
  std::intptr_t raw;
  friend bool operator==(FileHandle, FileHandle) = default;
};
// No file: -1 is neither a descriptor nor a handle CreateFileA returns.
inline constexpr FileHandle NoFile{-1};

// What a created output file is, which decides when its buffer reaches the file.
enum class FileKind { Disk, CharacterDevice, Pipe, Unknown };

// Error numbers reported for refused file operations.
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
constexpr int InvalidHandle = 6;
constexpr int NotEnoughMemory = 8;
constexpr int GeneralFailure = 31;
constexpr int SharingViolation = 32;
constexpr int DiskFull = 112;
constexpr int FilenameTooLong = 206;
constexpr int FileTooLarge = 223;
constexpr int IoDeviceError = 1117;
constexpr int CantResolveFilename = 1921;
// Not a refusal of the system but of the runtime: the output is of a kind it cannot classify.
constexpr int InvalidFileKind = 105;

// Each returns 0 on success or the error number of the refusal.
int OpenForReading(const char* name, FileHandle& file);
int CreateForWriting(const char* name, FileHandle& file, FileKind& kind);
// bytesRead is 0 at the end of the file.
int ReadBlock(FileHandle file, unsigned char* buffer, std::size_t capacity, std::size_t& bytesRead);
// Writes all count bytes, however many calls it takes.
int WriteAll(FileHandle file, const unsigned char* bytes, std::size_t count);
int CloseFile(FileHandle file);

}  // namespace runtime
