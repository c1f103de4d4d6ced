// The layers of an overlay mount, read from the mount's own options in /proc/self/mountinfo.
//
// An overlay passes each read of a file to the layer that holds the file, so a read of it answers
// what that layer's file system answers, and the overlay's own kind says nothing about it. Which
// layer holds a file can change while it is read (a copy-up), so a question about the file's
// reads is a question about every layer of its mount.
//
// The layers are the directories the mount's super options name (the mountinfo line's last
// field), written there as the mounter gave them:
//   upperdir=DIR                      one name; "\:" stands for a colon
//   lowerdir=DIR[:DIR...][::DIR...]   names apart by colons, "::" before the data-only layers;
//                                     "\:" stands for a colon inside a name
//   lowerdir+=DIR, datadir+=DIR       one name each, as it is (newer kernels)
// and mountinfo writes a space, tab, line feed, backslash or comma inside a field as a backslash
// and three octal digits: "/a b\:c" reads "/a\040b\134:c". workdir names no layer: nothing is
// read from it. Names are taken only when absolute: a relative name was relative to a directory
// this process cannot know. Anything else that cannot be read exactly (a broken escape, a name
// longer than a path can be, no layer at all) fails the question, so a caller that cannot be sure
// takes the cautious way. Linux only.
#pragma once

#include <cstdint>
#include <string_view>

namespace runtime {

// The fields of one mountinfo line that say which mount it is and what it holds.
struct MountLine {
  std::uint64_t id = 0;           // the mount id, as statx's STATX_MNT_ID gives it
  std::string_view type;          // the file system's type, "overlay" for an overlay
  std::string_view superOptions;  // still escaped as mountinfo writes them
};

// Takes apart one line of /proc/self/mountinfo (without its line end). False when the line does
// not have the form.
bool ParseMountLine(std::string_view line, MountLine& mount);

// A test of one layer directory, given its name decoded and terminated by a zero byte.
using LayerCheck = bool (*)(const char* directory);

// True when the super options of an overlay name at least one layer and check passes each one;
// false at the first layer it fails, or when the options cannot be read exactly.
bool EveryLayerPasses(std::string_view superOptions, LayerCheck check);

// For a file on an overlay: finds the mount that holds the file in /proc/self/mountinfo and asks
// EveryLayerPasses of its super options. False when the mount cannot be found or is no overlay.
bool EveryLayerOfTheFilesOverlayPasses(int fd, LayerCheck check);

}  // namespace runtime
