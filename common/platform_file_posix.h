// The POSIX half's own part, shared by its file calls and its batched reads: how a C library error
// number becomes the failure code reported.
#pragma once

#include <sys/types.h>

#include <cerrno>

namespace runtime {

// Offsets and sizes of the data files are 64-bit on every target, 32-bit Linux too
// (_FILE_OFFSET_BITS=64, set by the build): a 32-bit off_t could not open a file past 2 GiB.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");

// A signal that interrupts a call has taken nothing from it: the call is simply made again. For
// calls that answer a negative number on failure, with errno set.
template <typename Call>
auto RetryingInterruptions(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// The operation that met an error number: ENOENT means a missing file when opening the input but a
// missing directory when creating the output (creating never fails for a missing file).
enum class FileAction { OpenInput, CreateOutput, Read, Write, Close };

int FailureCodeFor(int errnoValue, FileAction action);

}  // namespace runtime
