// Runs a built program in a fresh temporary directory, as a user would: its data files are plain
// files of that directory, its standard output is captured byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
  int exitCode = -1;      // -1 when the program did not exit normally
  int signal = 0;         // the signal that ended it, if any
  bool timedOut = false;  // killed, with everything it started, when its time ran out
  std::string standardOutput;
};

// A directory made for one test and removed with everything in it afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// size seeded random bytes from 27 to 255: never a line end and never byte 26, so that only the
// bytes a test places end a line or the data.
std::string TextWithoutControlBytes(std::size_t size, unsigned seed);

enum class StandardOutput {
  Captured,    // a pipe read by the test
  Closed,      // descriptor 1 closed: the program must keep its data files off it
  BrokenPipe,  // a pipe whose reader has already gone
  File,        // the file RunOptions::outputFile, created or truncated
  Console,     // a console of the program's own (Windows only)
};

// No limit on a process resource.
inline constexpr std::uint64_t NoLimit = ~std::uint64_t{0};

struct RunOptions {
  StandardOutput output = StandardOutput::Captured;
  // Bytes a file may grow to. SIGXFSZ keeps its default action: the program must ignore it itself
  // for a write past the limit to fail with EFBIG rather than end the process. Linux only.
  std::uint64_t fileSizeLimit = NoLimit;
  const char* argument = nullptr;          // one argument for the program, as a launcher needs
  const char* standardError = nullptr;     // a file for standard error instead of the test's
  std::uint64_t openFilesLimit = NoLimit;  // the highest descriptor number plus one; Linux only
  const char* outputFile = nullptr;        // for StandardOutput::File
  // Seconds after which the run counts as hung: it is killed with everything it started and
  // reported as timed out. 0 waits for ever. Linux only.
  int timeoutSeconds = 0;
};

// Runs program with dir as its current directory and standard input from /dev/null.
ProgramResult RunProgram(const std::string& program, const std::string& dir,
                         const RunOptions& options = {});

// The same for a whole command line: command[0] is the program, the rest its arguments
// (options.argument is not used).
ProgramResult RunCommand(const std::vector<std::string>& command, const std::string& dir,
                         const RunOptions& options = {});

// The report a failed run writes: "Runtime error" with the code in four places, " at ", eight
// upper-case hexadecimal digits, a zero byte, then CR LF. True when output is exactly that.
bool IsReport(const std::string& output, int code);

}  // namespace testing_support
