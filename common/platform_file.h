// The platform layer: the few file operations the runtime needs, with every refusal turned into
// the failure code the programs report for it (failure_codes.h). Two halves carry it out, chosen by
// the build: platform_file_posix.cpp and platform_file_win32.cpp.
//
// Every call is made until it gives an answer: on POSIX systems a call interrupted by a signal is
// made again, and a read or write on a descriptor that is not ready (EAGAIN, when someone made it
// non-blocking) waits for it with poll and is made again, so neither loses a byte or ends a run.
// Close is the one exception: an interrupted close has released its descriptor all the same.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/failure_codes.h"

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

// Each returns 0 on success or the failure code of the refusal.
int OpenForReading(const char* name, FileHandle& file);
int CreateForWriting(const char* name, FileHandle& file, FileKind& kind);
// bytesRead is 0 at the end of the file.
int ReadBlock(FileHandle file, unsigned char* buffer, std::size_t capacity, std::size_t& bytesRead);
// Writes all count bytes, however many calls it takes. A write that takes no byte of a non-empty
// buffer is a full device. Safe in a signal handler or an exception handler: it makes only the
// platform's write calls (and poll).
int WriteAll(FileHandle file, const unsigned char* bytes, std::size_t count);
int CloseFile(FileHandle file);
// The size of an opened input file when it is a regular (disk) file, 0 for anything else (a pipe, a
// device); like the open, a refusal gives its failure code.
int InputFileSize(FileHandle file, std::uint64_t& regularFileBytes);

}  // namespace runtime
