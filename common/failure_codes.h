// Every failure code a run can end with, in numeric order: the code is the number in the report
// line and, modulo 256, the exit code. Refused file operations get theirs from the platform: on
// Windows the error number GetLastError gives, as it stands; on POSIX systems FailureCodeFor's
// mapping of the C library's error number (platform_file_posix.cpp). The others come from the
// runtime, the floating-point unit and the programs.
#pragma once

namespace runtime {

constexpr int FileNotFound = 2;             // the input file does not exist
constexpr int PathNotFound = 3;             // a directory of the path does not exist
constexpr int TooManyOpenFiles = 4;         // the process or the system has no descriptor left
constexpr int AccessDenied = 5;             // no permission, a read-only file system, a directory
constexpr int InvalidHandle = 6;            // the descriptor is not an open file
constexpr int NotEnoughMemory = 8;          // the system had no memory for the operation
constexpr int GeneralFailure = 31;          // any other refusal of a file operation
constexpr int SharingViolation = 32;        // the file is busy
constexpr int FileNotOpen = 103;            // a data file used before it was opened
constexpr int InvalidFileKind = 105;        // the output is of a kind that cannot be classified
constexpr int InvalidNumber = 106;          // a number's text is not valid, or out of range
constexpr int DiskFull = 112;               // the disk (or device) is full
constexpr int DivisionByZero = 200;         // a floating-point division by zero trapped
constexpr int ValueOutOfRange = 201;        // a value beyond a program's fixed tables
constexpr int FloatingPointOverflow = 205;  // a value beyond the double (or extended) range
constexpr int FilenameTooLong = 206;        // a file name is too long
constexpr int InvalidOperation = 207;       // a floating-point invalid operation trapped
constexpr int AccessViolation = 216;        // a processor fault: bad address or instruction
constexpr int FileTooLarge = 223;           // a write past the file size limit
constexpr int PipeClosed = 232;             // a write to a pipe whose reader has gone
constexpr int IoDeviceError = 1117;         // the device failed to read or write
constexpr int CantResolveFilename = 1921;   // too many symbolic links in a file name

}  // namespace runtime
