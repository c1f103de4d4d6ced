// The platform layer: the few file operations the runtime needs, with every refusal turned into
// the failure code the programs report for it (failure_codes.h).
//
// Every call is made until it gives an answer: a call interrupted by a signal is made again, and a
// read or write on a descriptor that is not ready (EAGAIN, when someone made it non-blocking) waits
// for it with poll and is made again, so neither loses a byte or ends a run. Close is the one
// exception: an interrupted close has released its descriptor all the same.
#pragma once

#include <cstddef>

#include "common/failure_codes.h"

namespace runtime {

// What a created output file is, which decides when its buffer reaches the file.
enum class FileKind { Disk, CharacterDevice, Pipe, Unknown };

// The operation that met an error number: ENOENT means a missing file when opening the input but a
// missing directory when creating the output (creating never fails for a missing file).
enum class FileAction { OpenInput, CreateOutput, Read, Write, Close };

int ErrorNumberFor(int errnoValue, FileAction action);

// Each returns 0 on success or the error number of the refusal.
int OpenForReading(const char* name, int& fd);
int CreateForWriting(const char* name, int& fd, FileKind& kind);
// bytesRead is 0 at the end of the file.
int ReadBlock(int fd, unsigned char* buffer, std::size_t capacity, std::size_t& bytesRead);
// Writes all count bytes, however many calls it takes. A write that takes no byte of a non-empty
// buffer is a full device. Safe in a signal handler: it makes only write and poll calls.
int WriteAll(int fd, const unsigned char* bytes, std::size_t count);
int CloseFile(int fd);

}  // namespace runtime
