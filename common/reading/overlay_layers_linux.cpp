// The overlay layers of overlay_layers.h: mountinfo read line by line through a fixed buffer, the
// mount found by the id statx gives, its layer names decoded one at a time onto the stack.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "common/platform_file_posix.h"
#include "common/reading/overlay_layers.h"

namespace runtime {

namespace {

// The mount id statx gives from Linux 5.8 on; older C library headers lack its name.
#ifdef STATX_MNT_ID
constexpr unsigned MountIdField = STATX_MNT_ID;
#else
constexpr unsigned MountIdField = 0x1000;
#endif

// One line of mountinfo at most: an overlay of many layers writes a line of several KiB. A longer
// line cannot be read whole, and its file is not taken.
constexpr std::size_t MountInfoBytes = 64 * 1024;
// Static: the batches are started by one thread, and this costs nothing until an overlay is read.
char mountInfo[MountInfoBytes];

// How an option's value names its layers.
enum class Names {
  None,        // no layer (workdir, and every option that names no directory)
  One,         // one name, "\" taking the next byte as it is (upperdir)
  ColonApart,  // names apart by colons, "\" taking the next byte as it is (lowerdir)
  AsItIs,      // one name, every byte as it is (lowerdir+, datadir+)
};

Names NamesOf(std::string_view key) {
  if (key == "upperdir") return Names::One;
  if (key == "lowerdir") return Names::ColonApart;
  if (key == "lowerdir+" || key == "datadir+") return Names::AsItIs;
  return Names::None;
}

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// The bytes of a mountinfo field, with its octal escapes undone.
class Unescaped {
 public:
  explicit Unescaped(std::string_view text) : text_(text) {}
  bool AtEnd() const { return text_.empty(); }
  // The next byte; false where an escape is broken.
  bool Next(char& byte) {
    if (text_.empty()) return false;
    if (text_[0] != '\\') {
      byte = text_[0];
      text_.remove_prefix(1);
      return true;
    }
    if (text_.size() < 4 || !IsOctalDigit(text_[1]) || !IsOctalDigit(text_[2]) ||
        !IsOctalDigit(text_[3])) {
      return false;
    }
    const int value = (text_[1] - '0') * 64 + (text_[2] - '0') * 8 + (text_[3] - '0');
    if (value > 255) return false;
    byte = static_cast<char>(value);
    text_.remove_prefix(4);
    return true;
  }

 private:
  std::string_view text_;
};

// The layer names of one option's value, each checked as soon as it is whole.
class LayerNames {
 public:
  LayerNames(Names names, LayerCheck check) : names_(names), check_(check) {}

  bool CheckAll(std::string_view value) {
    Unescaped bytes(value);
    while (!bytes.AtEnd()) {
      char byte = 0;
      if (!bytes.Next(byte)) return false;
      if (byte == '\\' && names_ != Names::AsItIs) {
        if (!bytes.Next(byte)) return false;
      } else if (byte == ':' && names_ == Names::ColonApart) {
        if (!EndName()) return false;
        continue;
      }
      if (length_ + 1 >= sizeof name_) return false;
      name_[length_++] = byte;
    }
    return EndName();
  }

  std::size_t checked() const { return checked_; }

 private:
  // An empty name is the gap of "::" before the data-only layers, or no name at all.
  bool EndName() {
    if (length_ == 0) return true;
    name_[length_] = '\0';
    length_ = 0;
    if (name_[0] != '/' || !check_(name_)) return false;
    ++checked_;
    return true;
  }

  Names names_;
  LayerCheck check_;
  char name_[PATH_MAX] = {};
  std::size_t length_ = 0;
  std::size_t checked_ = 0;
};

// The next field of text up to the separator, taken off text.
std::string_view TakeField(std::string_view& text, char separator) {
  const std::size_t end = text.find(separator);
  const std::string_view field = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return field;
}

bool ParseDecimal(std::string_view text, std::uint64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

bool MountIdOf(int fd, std::uint64_t& id) {
  struct statx status {};
  if (RetryingInterruptions([&] {
        return ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, MountIdField, &status);
      }) != 0 ||
      (status.stx_mask & MountIdField) == 0) {
    return false;
  }
  id = status.stx_mnt_id;
  return true;
}

}  // namespace

// ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPEROPTIONS
bool ParseMountLine(std::string_view line, MountLine& mount) {
  if (!ParseDecimal(TakeField(line, ' '), mount.id)) return false;
  for (int field = 1; field < 6; ++field) {
    if (line.empty()) return false;
    TakeField(line, ' ');
  }
  while (!line.empty() && TakeField(line, ' ') != "-") {
  }
  mount.type = TakeField(line, ' ');
  TakeField(line, ' ');  // the source
  mount.superOptions = line;
  return !mount.type.empty() && !line.empty();
}

bool EveryLayerPasses(std::string_view superOptions, LayerCheck check) {
  std::size_t layers = 0;
  while (!superOptions.empty()) {
    std::string_view value = TakeField(superOptions, ',');
    const Names names = NamesOf(TakeField(value, '='));
    if (names == Names::None) continue;
    LayerNames layerNames(names, check);
    if (!layerNames.CheckAll(value)) return false;
    layers += layerNames.checked();
  }
  return layers > 0;
}

bool EveryLayerOfTheFilesOverlayPasses(int fd, LayerCheck check) {
  std::uint64_t id = 0;
  if (!MountIdOf(fd, id)) return false;
  const int info =
      RetryingInterruptions([] { return ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC); });
  if (info < 0) return false;
  bool found = false;
  bool passes = false;
  std::size_t held = 0;
  while (!found) {
    const ssize_t got = RetryingInterruptions(
        [&] { return ::read(info, mountInfo + held, sizeof mountInfo - held); });
    if (got < 0) break;
    held += static_cast<std::size_t>(got);
    std::size_t start = 0;
    while (!found) {
      const void* end = std::memchr(mountInfo + start, '\n', held - start);
      if (end == nullptr) break;
      const std::size_t length =
          static_cast<std::size_t>(static_cast<const char*>(end) - (mountInfo + start));
      MountLine mount;
      if (ParseMountLine({mountInfo + start, length}, mount) && mount.id == id) {
        found = true;
        passes = mount.type == "overlay" && EveryLayerPasses(mount.superOptions, check);
      }
      start += length + 1;
    }
    // At the end of the file, or with a line that fills the whole buffer, the mount is not found.
    if (got == 0 || (start == 0 && held == sizeof mountInfo)) break;
    std::memmove(mountInfo, mountInfo + start, held - start);
    held -= start;
  }
  ::close(info);
  return found && passes;
}

}  // namespace runtime
