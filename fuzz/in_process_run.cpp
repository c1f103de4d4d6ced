#include "fuzz/in_process_run.h"

#include <fcntl.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "common/arithmetic/extended.h"
#include "common/failure.h"
#include "common/run_error.h"

namespace fuzz_support {

namespace {

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::abort();
}

// Where the fuzzer was started, for its own files: the corpus, new inputs, findings.
int startingDirectory = -1;

// As the programs' fault handler does for a trap; a SIGFPE without a trapped x87 exception is none
// the flows can cause, and stops the fuzzer.
void OnFloatingPointTrap(int, siginfo_t* info, void* rawContext) {
  const auto* fpu = static_cast<const ucontext_t*>(rawContext)->uc_mcontext.fpregs;
  const int code = fpu != nullptr ? runtime::TrappedExceptionCode(fpu->swd, fpu->cwd) : 0;
  if (code == 0) {
    static constexpr char Message[] = "SIGFPE without a trapped floating-point exception\n";
    static_cast<void>(::write(STDERR_FILENO, Message, sizeof Message - 1));
    std::abort();
  }
  runtime::RunError(code, info->si_addr);
}

void InstallTrapHandler() {
  struct sigaction action = {};
  action.sa_sigaction = OnFloatingPointTrap;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGFPE, &action, nullptr) != 0) Fail("sigaction");
}

}  // namespace

namespace detail {

void StartRun(const ScratchFiles& files) {
  // libFuzzer installs its own handlers after the fuzz target's initialisation: the trap handler
  // goes in at the first run, after them.
  static std::once_flag trapHandlerInstalled;
  std::call_once(trapHandlerInstalled, InstallTrapHandler);
  if (::chdir(files.directory.c_str()) != 0) Fail("chdir into the scratch directory");
  // A run that a trap ended may have left a code recorded for a check that never came.
  runtime::TakeRecordedFailure();
  runtime::SetFloatingPointEnvironment();
}

void EndRun() {
  std::fesetenv(FE_DFL_ENV);
  if (::fchdir(startingDirectory) != 0) Fail("fchdir back");
}

}  // namespace detail

void PrepareInProcessRuns() {
  const int devNull = ::open("/dev/null", O_WRONLY);
  ::dup2(devNull, STDOUT_FILENO);
  ::close(devNull);
  startingDirectory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (startingDirectory < 0) Fail("open the starting directory");
}

const ScratchFiles& ScratchFilesFor(const char* program) {
  static const ScratchFiles files = [program] {
    const char* scratch = std::getenv("FUZZ_SCRATCH");
    std::string dir =
        std::string(scratch != nullptr ? scratch : "/dev/shm") + "/" + program + "-fuzz-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) Fail("mkdtemp");
    return ScratchFiles{dir, dir + "/" + program + ".in", dir + "/" + program + ".out"};
  }();
  return files;
}

void WriteBytes(const std::string& path, const void* bytes, std::size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  if (!file) std::abort();
}

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void RunFinding(const char* what, int code, const std::string& output) {
  std::fprintf(stderr, "%s: code %d, output file \"%s\"\n", what, code, output.c_str());
  std::abort();
}

}  // namespace fuzz_support
