// read_faults [OPTION...] PROGRAM [ARGUMENT...]
//
// Runs PROGRAM under ptrace as a file system that misbehaves would run it: the reads of its input
// file, whether made by read or by the kernel inside io_uring, get the answers the options give.
// Its data file is the first file it opens by a relative name; a read is a read call on that
// descriptor (at the descriptor's position) or a read entry of an io_uring queue naming it (at the
// entry's offset). For a read inside io_uring the completion entry is rewritten in the program's
// mapped ring as io_uring_enter returns, so the program sees the answer as the kernel's.
//
//   --fail OFFSET:RESULT:TIMES  the first TIMES reads whose range covers OFFSET answer RESULT: a
//                               negative error number (-5 is EIO), or a byte count the read is
//                               cut to (0 reads the end of the file there)
//   --cap N                     every read answers at most N bytes
//   --queue-only                --fail and --cap touch only reads inside io_uring: the outcomes
//                               the queue gives for reasons of its own (a cancellation, a refused
//                               entry)
//   --opcode N                  every queued read entry gets the operation N before the kernel
//                               sees it, as on a kernel without the read operation
//   --probe-without-read        an io_uring probe answers that the read operation is missing
//   --resize-at OFFSET:LENGTH:SOURCE
//                               before the first read reaching past OFFSET, the input becomes the
//                               first LENGTH bytes of SOURCE (its prefix must be the input's)
//   --truncate-at OFFSET:LENGTH
//                               once the first read whose range covers OFFSET has completed, the
//                               input is cut to LENGTH bytes: a read call as it returns, a queued
//                               read as the io_uring_enter that completed it returns, before the
//                               program sees the completion or makes another call
//   --log FILE                  one line a read: "read POSITION COUNT THREAD" or
//                               "queue OFFSET LENGTH THREAD"
//
// A cut read call really reads the fewer bytes; a failed one is not made. Each of the program's
// threads and each of its queues is followed on its own; a log line ends with "main" for a read of
// the program's first thread and "other" for one of another thread. Exits with the program's exit
// code, or ends with the signal that ended it. x86-64 Linux.
#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/syscall_tracer.h"

namespace {

using tracer::ToolFailure;

struct FailRule {
  std::uint64_t offset;
  long long result;
  int times;
};

struct Options {
  std::vector<FailRule> fail;
  long long cap = -1;
  bool queueOnly = false;
  int opcode = -1;
  bool probeWithoutRead = false;
  std::uint64_t resizeAt = 0;
  std::uint64_t resizeLength = 0;
  std::string resizeSource;
  std::uint64_t truncateAt = 0;
  long long truncateLength = -1;  // no cut
  std::FILE* log = nullptr;
};

bool ReadMemory(pid_t pid, std::uint64_t address, void* bytes, std::size_t size) {
  iovec local{bytes, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// The rings are shared mappings of the kernel's: written through the process's memory file.
bool WriteMemory(pid_t pid, std::uint64_t address, const void* bytes, std::size_t size) {
  const std::string path = "/proc/" + std::to_string(pid) + "/mem";
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written =
      pwrite(fd, bytes, size, static_cast<off_t>(address)) == static_cast<ssize_t>(size);
  close(fd);
  return written;
}

template <typename T>
T Read(pid_t pid, std::uint64_t address) {
  T value{};
  ReadMemory(pid, address, &value, sizeof value);
  return value;
}

std::string ReadString(pid_t pid, std::uint64_t address) {
  char text[256] = {};
  ReadMemory(pid, address, text, sizeof text - 1);
  return text;
}

std::uint64_t DescriptorPosition(pid_t pid, int fd) {
  std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
  std::string key;
  std::uint64_t position = 0;
  while (info >> key) {
    if (key == "pos:") {
      info >> position;
      break;
    }
  }
  return position;
}

// A system call of one thread between its entry and its exit: threads make theirs at the same time.
struct Call {
  long number = -1;
  std::uint64_t args[6] = {};
  long long skipWith = 0;
  std::uint64_t readPosition = 0;  // of a read call on the data file
};

// A queue of the program's: its rings as mapped, and the reads it was handed by tag.
struct Ring {
  io_uring_params params{};
  std::uint64_t sqRing = 0;
  std::uint64_t cqRing = 0;
  std::uint64_t sqes = 0;
  unsigned cqSeen = 0;
  std::map<std::uint64_t, std::pair<std::uint64_t, std::uint32_t>> queued;
};

class Faults {
 public:
  explicit Faults(Options options) : options_(std::move(options)) {}

  void OnSyscallStop(pid_t pid) {
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) return;
    if (mainThread_ < 0) mainThread_ = pid;
    Call& call = calls_[pid];
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      call.number = static_cast<long>(info.entry.nr);
      for (int i = 0; i < 6; ++i) call.args[i] = info.entry.args[i];
      OnEntry(pid, call);
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
      OnExit(pid, call, info.exit.rval);
    }
  }

 private:
  // The first rule that answers a read of [offset, offset + count), used up by one.
  const FailRule* Answer(std::uint64_t offset, std::uint64_t count) {
    for (FailRule& rule : options_.fail) {
      if (rule.times > 0 && offset <= rule.offset && rule.offset < offset + count) {
        --rule.times;
        return &rule;
      }
    }
    return nullptr;
  }

  void ResizeBefore(pid_t pid, std::uint64_t end) {
    if (options_.resizeSource.empty() || resized_ || end <= options_.resizeAt) return;
    resized_ = true;
    std::ifstream source(options_.resizeSource, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(source)), {});
    bytes.resize(options_.resizeLength);
    const std::string path = "/proc/" + std::to_string(pid) + "/cwd/" + dataName_;
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || pwrite(fd, bytes.data(), bytes.size(), 0) < 0 ||
        ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
      std::perror("read_faults: resize");
    }
    if (fd >= 0) close(fd);
  }

  // The cut of --truncate-at, once, after a completed read of [offset, offset + count).
  void TruncateAfter(pid_t pid, std::uint64_t offset, std::uint64_t count) {
    if (options_.truncateLength < 0 || truncated_ || offset > options_.truncateAt ||
        options_.truncateAt >= offset + count) {
      return;
    }
    truncated_ = true;
    const std::string path = "/proc/" + std::to_string(pid) + "/cwd/" + dataName_;
    if (truncate(path.c_str(), static_cast<off_t>(options_.truncateLength)) != 0) {
      std::perror("read_faults: truncate");
    }
  }

  const char* Thread(pid_t pid) const { return pid == mainThread_ ? "main" : "other"; }

  void OnEntry(pid_t pid, Call& call) {
    call.skipWith = 0;
    if (call.number == SYS_read && dataFd_ >= 0 && static_cast<int>(call.args[0]) == dataFd_) {
      OnReadEntry(pid, call);
    } else if (call.number == SYS_io_uring_enter) {
      const auto ring = rings_.find(static_cast<int>(call.args[0]));
      if (ring != rings_.end()) OnEnterEntry(pid, call, ring->second);
    }
  }

  void OnReadEntry(pid_t pid, Call& call) {
    const std::uint64_t position = DescriptorPosition(pid, dataFd_);
    call.readPosition = position;
    std::uint64_t count = call.args[2];
    ResizeBefore(pid, position + count);
    if (!options_.queueOnly) {
      if (options_.cap >= 0 && count > static_cast<std::uint64_t>(options_.cap)) {
        count = static_cast<std::uint64_t>(options_.cap);
      }
      if (const FailRule* rule = Answer(position, count)) {
        if (rule->result < 0) {
          call.skipWith = rule->result;
        } else if (static_cast<std::uint64_t>(rule->result) < count) {
          count = static_cast<std::uint64_t>(rule->result);
        }
      }
    }
    if (options_.log) {
      std::fprintf(options_.log, "read %llu %llu %s\n", Ull(position), Ull(count), Thread(pid));
    }
    user_regs_struct registers;
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &registers) != 0) return;
    if (call.skipWith != 0) registers.orig_rax = ~0ULL;  // no such call: the read is not made
    registers.rdx = count;
    ptrace(PTRACE_SETREGS, pid, nullptr, &registers);
  }

  // The entries about to be submitted: their offsets by user_data, and the operation rewritten.
  void OnEnterEntry(pid_t pid, const Call& call, Ring& ring) {
    const unsigned toSubmit = static_cast<unsigned>(call.args[1]);
    const auto head = Read<unsigned>(pid, ring.sqRing + ring.params.sq_off.head);
    const auto tail = Read<unsigned>(pid, ring.sqRing + ring.params.sq_off.tail);
    const auto mask = Read<unsigned>(pid, ring.sqRing + ring.params.sq_off.ring_mask);
    for (unsigned at = head; at != tail && at - head < toSubmit; ++at) {
      const auto index =
          Read<unsigned>(pid, ring.sqRing + ring.params.sq_off.array + 4 * (at & mask));
      const std::uint64_t address = ring.sqes + std::uint64_t{index} * sizeof(io_uring_sqe);
      auto entry = Read<io_uring_sqe>(pid, address);
      if (entry.opcode != IORING_OP_READ || entry.fd != dataFd_) continue;
      ring.queued[entry.user_data] = {entry.off, entry.len};
      ResizeBefore(pid, entry.off + entry.len);
      if (options_.log) {
        std::fprintf(options_.log, "queue %llu %u %s\n", Ull(entry.off), entry.len, Thread(pid));
      }
      if (options_.opcode >= 0) {
        entry.opcode = static_cast<std::uint8_t>(options_.opcode);
        WriteMemory(pid, address, &entry, sizeof entry);
      }
    }
  }

  void OnExit(pid_t pid, Call& call, long long value) {
    if (call.skipWith != 0) {
      user_regs_struct registers;
      if (ptrace(PTRACE_GETREGS, pid, nullptr, &registers) == 0) {
        registers.rax = static_cast<unsigned long long>(call.skipWith);
        ptrace(PTRACE_SETREGS, pid, nullptr, &registers);
      }
      call.skipWith = 0;
      return;
    }
    if (value < 0) return;
    const auto ring = rings_.find(static_cast<int>(call.args[0]));
    switch (call.number) {
      case SYS_read:
        if (static_cast<int>(call.args[0]) == dataFd_ && dataFd_ >= 0) {
          TruncateAfter(pid, call.readPosition, static_cast<std::uint64_t>(value));
        }
        break;
      case SYS_openat: RememberDataFile(pid, call.args[1], value); break;
      case SYS_open: RememberDataFile(pid, call.args[0], value); break;
      case SYS_io_uring_setup:
        rings_[static_cast<int>(value)] = Ring{};
        rings_[static_cast<int>(value)].params = Read<io_uring_params>(pid, call.args[1]);
        break;
      case SYS_mmap: RememberRing(call, static_cast<std::uint64_t>(value)); break;
      case SYS_io_uring_register:
        if (call.args[1] == IORING_REGISTER_PROBE && options_.probeWithoutRead) {
          HideRead(pid, call);
        }
        break;
      case SYS_io_uring_enter:
        if (ring != rings_.end()) RewriteCompletions(pid, ring->second);
        break;
      case SYS_close:
        if (ring != rings_.end()) rings_.erase(ring);
        break;
      default: break;
    }
  }

  void RememberDataFile(pid_t pid, std::uint64_t name, long long fd) {
    if (dataFd_ >= 0) return;
    const std::string path = ReadString(pid, name);
    if (path.empty() || path[0] == '/') return;
    dataFd_ = static_cast<int>(fd);
    dataName_ = path;
  }

  void RememberRing(const Call& call, std::uint64_t address) {
    const auto found = rings_.find(static_cast<int>(call.args[4]));
    if (found == rings_.end()) return;
    Ring& ring = found->second;
    switch (call.args[5]) {
      case IORING_OFF_SQ_RING:
        ring.sqRing = address;
        if (ring.params.features & IORING_FEAT_SINGLE_MMAP) ring.cqRing = address;
        break;
      case IORING_OFF_CQ_RING: ring.cqRing = address; break;
      case IORING_OFF_SQES: ring.sqes = address; break;
      default: break;
    }
  }

  void HideRead(pid_t pid, const Call& call) {
    const std::uint64_t flags = call.args[2] + sizeof(io_uring_probe) +
                                IORING_OP_READ * sizeof(io_uring_probe_op) +
                                offsetof(io_uring_probe_op, flags);
    auto value = Read<std::uint16_t>(pid, flags);
    value = static_cast<std::uint16_t>(value & ~IO_URING_OP_SUPPORTED);
    WriteMemory(pid, flags, &value, sizeof value);
  }

  void RewriteCompletions(pid_t pid, Ring& ring) {
    const auto head = Read<unsigned>(pid, ring.cqRing + ring.params.cq_off.head);
    const auto tail = Read<unsigned>(pid, ring.cqRing + ring.params.cq_off.tail);
    const auto mask = Read<unsigned>(pid, ring.cqRing + ring.params.cq_off.ring_mask);
    // Each completion once, however many calls it stays in the ring.
    for (unsigned at = ring.cqSeen - head <= tail - head ? ring.cqSeen : head; at != tail; ++at) {
      const std::uint64_t address =
          ring.cqRing + ring.params.cq_off.cqes + std::uint64_t{at & mask} * sizeof(io_uring_cqe);
      auto completion = Read<io_uring_cqe>(pid, address);
      const auto read = ring.queued.find(completion.user_data);
      if (read == ring.queued.end()) continue;
      std::int32_t result = completion.res;
      if (options_.cap >= 0 && result > options_.cap)
        result = static_cast<std::int32_t>(options_.cap);
      if (const FailRule* rule = Answer(read->second.first, read->second.second)) {
        if (rule->result < 0 || rule->result < result)
          result = static_cast<std::int32_t>(rule->result);
      }
      if (result != completion.res) {
        completion.res = result;
        WriteMemory(pid, address, &completion, sizeof completion);
      }
      if (result > 0) TruncateAfter(pid, read->second.first, static_cast<std::uint64_t>(result));
    }
    ring.cqSeen = tail;
  }

  static unsigned long long Ull(std::uint64_t value) { return value; }

  Options options_;
  pid_t mainThread_ = -1;
  std::map<pid_t, Call> calls_;
  int dataFd_ = -1;
  std::string dataName_;
  bool resized_ = false;
  bool truncated_ = false;
  std::map<int, Ring> rings_;  // by descriptor
};

bool ParseOptions(int& argc, char**& argv, Options& options) {
  for (; argc > 1 && std::strncmp(argv[1], "--", 2) == 0; --argc, ++argv) {
    const std::string option = argv[1];
    const bool takesValue = option != "--queue-only" && option != "--probe-without-read";
    if (takesValue && argc < 3) return false;
    const char* value = takesValue ? argv[2] : "";
    if (option == "--fail") {
      FailRule rule{};
      if (std::sscanf(value, "%llu:%lld:%d", reinterpret_cast<unsigned long long*>(&rule.offset),
                      &rule.result, &rule.times) != 3) {
        return false;
      }
      options.fail.push_back(rule);
    } else if (option == "--cap") {
      options.cap = std::atoll(value);
    } else if (option == "--queue-only") {
      options.queueOnly = true;
    } else if (option == "--opcode") {
      options.opcode = std::atoi(value);
    } else if (option == "--probe-without-read") {
      options.probeWithoutRead = true;
    } else if (option == "--resize-at") {
      char source[4096] = {};
      if (std::sscanf(value, "%llu:%llu:%4095s",
                      reinterpret_cast<unsigned long long*>(&options.resizeAt),
                      reinterpret_cast<unsigned long long*>(&options.resizeLength), source) != 3) {
        return false;
      }
      options.resizeSource = source;
    } else if (option == "--truncate-at") {
      if (std::sscanf(value, "%llu:%lld",
                      reinterpret_cast<unsigned long long*>(&options.truncateAt),
                      &options.truncateLength) != 2) {
        return false;
      }
    } else if (option == "--log") {
      options.log = std::fopen(value, "w");
      if (options.log == nullptr) return false;
      std::setvbuf(options.log, nullptr, _IOLBF, 0);
    } else {
      return false;
    }
    if (takesValue) --argc, ++argv;
  }
  return argc >= 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: read_faults [OPTION...] PROGRAM [ARGUMENT...]\n");
    return ToolFailure;
  }
  Faults faults(std::move(options));
  const int status = tracer::TraceProgram("read_faults", argv + 1,
                                          [&faults](pid_t pid) { faults.OnSyscallStop(pid); });
  if (status == -1) return tracer::ToolFailure;
  tracer::EndLike(status);
}
