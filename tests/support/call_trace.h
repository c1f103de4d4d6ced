// Reading the listing `strace -f -y -o FILE` writes: which system calls a run made on which files,
// and where each stands among the calls of its name in its thread, which is how strace's
// `-e inject=CALL:...:when=K` counts them.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct TracedCall {
  std::string thread;  // the thread's id as the listing gives it
  std::string name;    // the system call: openat, newfstatat, read, write, close, ...
  std::string file;    // the last component of the path it names or its descriptor stands for
  int position = 0;    // 1 for its thread's first call of this name in the listing, and so on
};

// The calls of the listing in the order they began. A call split by another thread's into an
// "unfinished" and a "resumed" line counts once, where it began; signal and exit lines are skipped.
std::vector<TracedCall> ReadCallTrace(const std::string& listing);

}  // namespace testing_support
