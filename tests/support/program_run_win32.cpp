// RunProgram on Windows: CreateProcess with the standard handles the options ask for.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace testing_support {

namespace {

// Handles the child inherits; the test's own ends of a pipe are never among them.
SECURITY_ATTRIBUTES Inheritable() { return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

// Closes a handle when it goes out of scope, so a throw leaves no handle behind.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~OwnedHandle() { Close(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void Close() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

HANDLE OpenForChild(const char* name, DWORD access, DWORD creation) {
  SECURITY_ATTRIBUTES inherit = Inheritable();
  const HANDLE handle = ::CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                      creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error(std::string("cannot open ") + name);
  return handle;
}

std::string CommandLine(const std::vector<std::string>& command) {
  std::string line;
  for (const std::string& word : command) line += (line.empty() ? "\"" : " \"") + word + "\"";
  return line;
}

// Starts the program, trying again when the start itself fails. Under wine a new process now and
// then dies inside wine's own start-up, before the program's first instruction, and CreateProcess
// then fails with ERROR_INTERNAL_ERROR (1359): about one start in 600 with both cores busy. The
// program never ran, so another start is the same run; a start refused for any other reason (no
// such file, not an executable) fails the same way every time, and is reported after the last one.
void StartProcess(const std::string& program, std::string& commandLine, bool console,
                  const std::string& dir, STARTUPINFOA& startup, PROCESS_INFORMATION& process) {
  constexpr int Attempts = 5;
  DWORD error = 0;
  for (int attempt = 1; attempt <= Attempts; ++attempt) {
    if (::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, !console,
                         console ? CREATE_NEW_CONSOLE : 0, nullptr, dir.c_str(), &startup,
                         &process)) {
      return;
    }
    error = ::GetLastError();
    if (error != ERROR_INTERNAL_ERROR) break;
    ::Sleep(100);
  }
  throw std::runtime_error("cannot start " + program + ": error " + std::to_string(error));
}

std::string ReadAll(HANDLE pipe) {
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  // The pipe breaks when the child, the only other holder of its write end, has gone.
  while (::ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  return bytes;
}

}  // namespace

ProgramResult RunCommand(const std::vector<std::string>& command, const std::string& dir,
                         const RunOptions& options) {
  if (options.fileSizeLimit != NoLimit || options.openFilesLimit != NoLimit ||
      options.timeoutSeconds != 0) {
    throw std::runtime_error("process limits and time-outs are for Linux runs only");
  }
  const std::string& program = command.at(0);
  OwnedHandle input(OpenForChild("NUL", GENERIC_READ, OPEN_EXISTING));
  OwnedHandle errors(options.standardError != nullptr
                         ? OpenForChild(options.standardError, GENERIC_WRITE, CREATE_ALWAYS)
                         : nullptr);
  OwnedHandle readEnd;
  OwnedHandle writeEnd;
  if (options.output == StandardOutput::File) {
    *writeEnd.out() = OpenForChild(options.outputFile, GENERIC_WRITE, CREATE_ALWAYS);
  } else if (options.output != StandardOutput::Closed &&
             options.output != StandardOutput::Console) {
    SECURITY_ATTRIBUTES inherit = Inheritable();
    if (!::CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0)) {
      throw std::runtime_error("CreatePipe failed");
    }
    ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    // The reader goes before the child starts, so the child's first write meets a pipe nobody
    // reads.
    if (options.output == StandardOutput::BrokenPipe) readEnd.Close();
  }

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // A console of its own gives the program its standard handles; every other run gets the ones
  // made here.
  const bool console = options.output == StandardOutput::Console;
  startup.dwFlags = console ? 0 : STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = writeEnd.get();  // none when closed
  startup.hStdError = errors.get() != nullptr ? errors.get() : ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  std::string commandLine = CommandLine(command);
  StartProcess(program, commandLine, console, dir, startup, process);
  OwnedHandle child(process.hProcess);
  ::CloseHandle(process.hThread);
  writeEnd.Close();

  ProgramResult result;
  if (readEnd.get() != nullptr) result.standardOutput = ReadAll(readEnd.get());
  ::WaitForSingleObject(child.get(), INFINITE);
  DWORD exitCode = 0;
  if (::GetExitCodeProcess(child.get(), &exitCode)) result.exitCode = static_cast<int>(exitCode);
  return result;
}

}  // namespace testing_support
