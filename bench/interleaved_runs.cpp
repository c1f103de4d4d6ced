// Times whole runs of several programs in one directory, interleaved so that a drift of the
// machine's speed falls on all of them alike: each round runs every program once, the order turned
// by one place from round to round. Before each run the output file named is removed (outside the
// timing), so that every run creates it anew. Prints each program's median wall time and its ratio
// to the first program's:
//   interleaved_runs ROUNDS DIR OUTPUT_FILE PROGRAM...
// Exits with 1 when a run does not exit with 0.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Wall time of one run, fork and exec included; negative when the run fails.
double TimedRun(const char* program) {
  char* const arguments[] = {const_cast<char*>(program), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawn(&child, program, nullptr, nullptr, arguments, environ) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(end - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fputs("usage: interleaved_runs ROUNDS DIR OUTPUT_FILE PROGRAM...\n", stderr);
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  if (chdir(argv[2]) != 0) return 2;
  const char* output = argv[3];
  const std::vector<std::string> programs(argv + 4, argv + argc);
  const std::size_t count = programs.size();
  std::vector<std::vector<double>> seconds(count);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t step = 0; step < count; ++step) {
      const std::size_t which = (static_cast<std::size_t>(round) + step) % count;
      unlink(output);
      const double time = TimedRun(programs[which].c_str());
      if (time < 0) {
        std::fprintf(stderr, "%s failed\n", programs[which].c_str());
        return 1;
      }
      seconds[which].push_back(time);
    }
  }
  const double first = Median(seconds[0]);
  for (std::size_t which = 0; which < count; ++which) {
    const double median = Median(seconds[which]);
    std::printf("%-24s %9.1f us  %5.2f\n",
                programs[which].substr(programs[which].rfind('/') + 1).c_str(), median * 1e6,
                median / first);
  }
  return 0;
}
