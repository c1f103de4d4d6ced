// The POSIX half's own part, shared by its file calls and its batched reads: how a C library error
// number becomes the error number reported.
#pragma once

namespace runtime {

// The operation that met an error number: ENOENT means a missing file when opening the input but a
// missing directory when creating the output (creating never fails for a missing file).
enum class FileAction { OpenInput, CreateOutput, Read, Write, Close };

int ErrorNumberFor(int errnoValue, FileAction action);

}  // namespace runtime
