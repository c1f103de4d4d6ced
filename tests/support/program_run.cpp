#include "tests/support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kq-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool FileExists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

namespace {

void SetLimit(int resource, rlim_t value) {
  if (value == RLIM_INFINITY) return;
  const rlimit limit{value, value};
  setrlimit(resource, &limit);
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void StartChild(char* const* argv, const std::string& dir, const RunOptions& options,
                             const int pipeEnds[2]) {
  // A run that can time out leads a process group of its own, so that the kill takes whatever it
  // started (a tracer's tracee) with it.
  if (options.timeoutSeconds > 0) setpgid(0, 0);
  if (pipeEnds[0] >= 0) close(pipeEnds[0]);
  if (chdir(dir.c_str()) != 0) _exit(127);
  const int devNull = open("/dev/null", O_RDONLY);
  dup2(devNull, STDIN_FILENO);
  if (devNull != STDIN_FILENO) close(devNull);
  if (options.output == StandardOutput::Closed) {
    close(STDOUT_FILENO);
  } else if (options.output == StandardOutput::File) {
    const int file = open(options.outputFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) _exit(127);
    dup2(file, STDOUT_FILENO);
    if (file != STDOUT_FILENO) close(file);
  } else {
    dup2(pipeEnds[1], STDOUT_FILENO);
  }
  close(pipeEnds[1]);
  if (options.standardError != nullptr) {
    const int errors = open(options.standardError, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(errors, STDERR_FILENO);
  }
  // The test process may have ignored it; the program must not inherit that.
  signal(SIGXFSZ, SIG_DFL);
  SetLimit(RLIMIT_FSIZE, options.fileSizeLimit);
  SetLimit(RLIMIT_NOFILE, options.openFilesLimit);
  execv(argv[0], argv);
  _exit(127);
}

// Waits for the child to end, collecting what it writes to readEnd (when there is one); after
// timeoutSeconds (when not 0) kills its process group instead.
void Collect(pid_t child, int readEnd, int timeoutSeconds, ProgramResult& result) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  if (exited < 0) throw std::runtime_error("pidfd_open failed");
  bool running = true;
  while (running || readEnd >= 0) {
    pollfd watched[2] = {{exited, POLLIN, 0}, {readEnd, POLLIN, 0}};
    int wait = -1;
    if (timeoutSeconds > 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      wait = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }
    const int ready = poll(watched, readEnd >= 0 ? 2 : 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      result.timedOut = true;
      kill(-child, SIGKILL);
      break;
    }
    if (watched[0].revents != 0) running = false;
    if (readEnd >= 0 && watched[1].revents != 0) {
      char chunk[4096];
      const ssize_t got = read(readEnd, chunk, sizeof chunk);
      if (got > 0) {
        result.standardOutput.append(chunk, static_cast<size_t>(got));
      } else {
        close(readEnd);
        readEnd = -1;
      }
    }
  }
  if (readEnd >= 0) close(readEnd);
  close(exited);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (result.timedOut) result.exitCode = -1;
}

}  // namespace

ProgramResult RunCommand(const std::vector<std::string>& command, const std::string& dir,
                         const RunOptions& options) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // The reader goes before the child starts, so the child's first write meets a pipe nobody reads.
  if (options.output != StandardOutput::Captured) {
    close(pipeEnds[0]);
    pipeEnds[0] = -1;
  }
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) StartChild(argv.data(), dir, options, pipeEnds);
  if (options.timeoutSeconds > 0) setpgid(child, child);  // whichever of the two comes first
  close(pipeEnds[1]);
  ProgramResult result;
  Collect(child, pipeEnds[0], options.timeoutSeconds, result);
  return result;
}

ProgramResult RunProgram(const std::string& program, const std::string& dir,
                         const RunOptions& options) {
  std::vector<std::string> command = {program};
  if (options.argument != nullptr) command.emplace_back(options.argument);
  return RunCommand(command, dir, options);
}

bool IsReport(const std::string& output, int code) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "Runtime error%4d at ", code);
  const std::string head(prefix);
  if (output.size() != 32 || output.compare(0, head.size(), head) != 0) return false;
  for (std::size_t i = head.size(); i < 29; ++i) {
    const char c = output[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return output.compare(29, 3, std::string("\0\r\n", 3)) == 0;
}

}  // namespace testing_support
