#include "tests/support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <stdexcept>

namespace testing_support {

namespace {

void SetLimit(int resource, std::uint64_t value) {
  if (value == NoLimit) return;
  const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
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
  if (options.output == StandardOutput::Console) {
    throw std::runtime_error("a console of the program's own is a Windows standard output");
  }
  std::vector<char*> argv;
#if defined(PROGRAM_EMULATOR)
  // A cross build's programs cannot start by themselves here: the emulator that runs the tests
  // runs them.
  argv.push_back(const_cast<char*>(PROGRAM_EMULATOR));
#endif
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

}  // namespace testing_support
