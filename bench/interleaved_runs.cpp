// Times whole runs of several programs in one directory, interleaved so that a drift of the
// machine's speed falls on all of them alike: each round runs every program once, the order turned
// by one place from round to round. Before each run the output file named is removed (outside the
// timing), so that every run creates it anew. Prints each program's median wall time, its ratio to
// the first program's, and its median processor time (user and system, all its threads):
//   interleaved_runs ROUNDS DIR OUTPUT_FILE PROGRAM...
// A PROGRAM with blanks is a command and its arguments ("taskset --cpu-list 0 quorl"). Exits with 1
// when a run does not exit with 0.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Times {
  double wall;       // seconds, fork and exec included; negative when the run fails
  double processor;  // seconds of user and system time
};

Times TimedRun(const std::string& command) {
  std::istringstream words(command);
  std::vector<std::string> parts;
  for (std::string word; words >> word;) parts.push_back(word);
  std::vector<char*> arguments;
  for (std::string& part : parts) arguments.push_back(part.data());
  arguments.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0) {
    return {-1, 0};
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return {-1, 0};
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, 0};
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return {std::chrono::duration<double>(end - start).count(),
          seconds(usage.ru_utime) + seconds(usage.ru_stime)};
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
  std::vector<std::vector<double>> processor(count);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t step = 0; step < count; ++step) {
      const std::size_t which = (static_cast<std::size_t>(round) + step) % count;
      unlink(output);
      const Times times = TimedRun(programs[which]);
      if (times.wall < 0) {
        std::fprintf(stderr, "%s failed\n", programs[which].c_str());
        return 1;
      }
      seconds[which].push_back(times.wall);
      processor[which].push_back(times.processor);
    }
  }
  const double first = Median(seconds[0]);
  for (std::size_t which = 0; which < count; ++which) {
    const double median = Median(seconds[which]);
    std::printf("%-24s %9.1f us  %5.2f  %9.1f us\n",
                programs[which].substr(programs[which].rfind('/') + 1).c_str(), median * 1e6,
                median / first, Median(processor[which]) * 1e6);
  }
  return 0;
}
