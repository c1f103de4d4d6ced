#include "tests/support/call_trace.h"

#include <map>
#include <sstream>
#include <utility>

namespace testing_support {

namespace {

std::string LastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file of a call from its arguments: the first quoted string of a call given a name relative to
// a directory descriptor (openat(AT_FDCWD</dir>, "name", ...)), otherwise the path strace's -y
// shows after the first argument's descriptor (read(3</dir/name>, ...)).
std::string FileOf(const std::string& arguments) {
  if (arguments.rfind("AT_FDCWD", 0) == 0) {
    const std::size_t open = arguments.find('"');
    const std::size_t close = arguments.find('"', open + 1);
    if (open == std::string::npos || close == std::string::npos) return {};
    return LastComponent(arguments.substr(open + 1, close - open - 1));
  }
  const std::size_t open = arguments.find('<');
  const std::size_t close = arguments.find('>', open);
  const std::size_t comma = arguments.find_first_of(",)");
  if (open == std::string::npos || close == std::string::npos || open > comma) return {};
  return LastComponent(arguments.substr(open + 1, close - open - 1));
}

}  // namespace

std::vector<TracedCall> ReadCallTrace(const std::string& listing) {
  std::vector<TracedCall> calls;
  std::map<std::pair<std::string, std::string>, int> counted;  // (thread, name) -> calls so far
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string thread = line.substr(0, space);
    const std::size_t start = line.find_first_not_of(' ', space);
    if (start == std::string::npos) continue;
    const std::string rest = line.substr(start);
    if (rest.rfind("<...", 0) == 0 || rest.rfind("+++", 0) == 0 || rest.rfind("---", 0) == 0) {
      continue;
    }
    const std::size_t paren = rest.find('(');
    if (paren == std::string::npos) continue;
    TracedCall call;
    call.thread = thread;
    call.name = rest.substr(0, paren);
    call.file = FileOf(rest.substr(paren + 1));
    call.position = ++counted[{thread, call.name}];
    calls.push_back(call);
  }
  return calls;
}

}  // namespace testing_support
