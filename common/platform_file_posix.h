// The POSIX half's own part, shared by its file calls and its batched reads: how a C library error
// number becomes the failure code reported.
#pragma once

#include <cerrno>

namespace runtime {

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
