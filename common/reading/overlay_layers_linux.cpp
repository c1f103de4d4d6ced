// The overlay layers of overlay_layers.h: mountinfo read line by line by system_files.h, the mount
// found by the id statx gives, its layer names decoded one at a time into a static buffer.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cstddef>

#include "common/platform_file_posix.h"
#include "common/reading/overlay_layers.h"
#include "common/reading/system_files.h"

namespace runtime {

namespace {

// The mount id statx gives from Linux 5.8 on; older C library headers lack its name.
#ifdef STATX_MNT_ID
constexpr unsigned MountIdField = STATX_MNT_ID;
#else
constexpr unsigned MountIdField = 0x1000;
#endif

// Static, as mountinfo's lines: the batches are started by one thread, and a name of PATH_MAX bytes
// would be half of a small stack.
char layerName[PATH_MAX];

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

// The next byte of a mountinfo field, its octal escape undone, taken off the field's text; false
// where the escape is broken (three octal digits up to \377).
bool TakeByte(std::string_view& text, char& byte) {
  if (text.empty()) return false;
  byte = text[0];
  if (byte != '\\') {
    text.remove_prefix(1);
    return true;
  }
  const auto octal = [&text](std::size_t at) { return text[at] >= '0' && text[at] <= '7'; };
  if (text.size() < 4 || text[1] > '3' || !octal(1) || !octal(2) || !octal(3)) return false;
  byte = static_cast<char>((text[1] - '0') * 64 + (text[2] - '0') * 8 + (text[3] - '0'));
  text.remove_prefix(4);
  return true;
}

// Checks the layer names of one option's value, each as soon as it is whole, and counts them in
// layers; false at the first that fails, or where the value cannot be read exactly.
bool EveryNamePasses(std::string_view value, Names names, LayerCheck check, std::size_t& layers) {
  std::size_t length = 0;
  // An empty name is the gap of "::" before the data-only layers, or no name at all.
  const auto endName = [&] {
    if (length == 0) return true;
    layerName[length] = '\0';
    length = 0;
    ++layers;
    return layerName[0] == '/' && check(layerName);
  };
  while (!value.empty()) {
    char byte = 0;
    if (!TakeByte(value, byte)) return false;
    if (byte == '\\' && names != Names::AsItIs) {
      if (!TakeByte(value, byte)) return false;
    } else if (byte == ':' && names == Names::ColonApart) {
      if (!endName()) return false;
      continue;
    }
    if (length + 1 >= sizeof layerName) return false;
    layerName[length++] = byte;
  }
  return endName();
}

bool MountIdOf(int fd, std::uint64_t& id) {
  struct statx status {};
  const int result = RetryingInterruptions([&] {
    return ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, MountIdField, &status);
  });
  id = status.stx_mnt_id;
  return result == 0 && (status.stx_mask & MountIdField) != 0;
}

}  // namespace

// ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPEROPTIONS
bool ParseMountLine(std::string_view line, MountLine& mount) {
  const std::optional<std::uint64_t> id = NumberIn(TakeField(line, ' '));
  if (!id) return false;
  mount.id = *id;
  for (int field = 1; field < 6; ++field) TakeField(line, ' ');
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
    if (names != Names::None && !EveryNamePasses(value, names, check, layers)) return false;
  }
  return layers > 0;
}

bool EveryLayerOfTheFilesOverlayPasses(int fd, LayerCheck check) {
  std::uint64_t id = 0;
  if (!MountIdOf(fd, id)) return false;
  // A mount whose line is longer than the buffer, or after a failed read, is not found.
  SystemFileLines lines({"/proc/self/mountinfo"});
  std::string_view line;
  MountLine mount;
  while (lines.Next(line)) {
    if (ParseMountLine(line, mount) && mount.id == id) {
      return mount.type == "overlay" && EveryLayerPasses(mount.superOptions, check);
    }
  }
  return false;
}

}  // namespace runtime
