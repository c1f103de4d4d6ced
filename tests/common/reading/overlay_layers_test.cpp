// The layers of an overlay mount as mountinfo writes them: every layer named, decoded exactly, and
// anything that cannot be read exactly refused. The lines are as Linux 6.18 wrote them for mounts
// made with these options (escapes, colons and commas inside names, data-only layers, the
// lowerdir+ and datadir+ forms).
#include "common/reading/overlay_layers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using runtime::EveryLayerPasses;
using runtime::MountLine;
using runtime::ParseMountLine;

// The layers the last question was asked about, and the one layer that is to fail it.
std::vector<std::string> asked;
std::string failing;

bool Record(const char* directory) {
  asked.emplace_back(directory);
  return directory != failing;
}

struct LayersCase {
  const char* superOptions;
  bool passes;
  std::vector<std::string> layers;  // as asked, in order
};

TEST(OverlayLayers, NamesEveryLayerExactlyOrRefuses) {
  const LayersCase cases[] = {
      {"rw,lowerdir=/l,upperdir=/u,workdir=/w", true, {"/l", "/u"}},
      {"rw,lowerdir=/a:/b:/c", true, {"/a", "/b", "/c"}},
      // A space, a colon and a comma inside names; upperdir's "\:" too.
      {R"(rw,lowerdir=/o/lo\0401:/o/lo\134:2:/o/lo\134\0543,upperdir=/o/up\134:x,workdir=/o/w)",
       true,
       {"/o/lo 1", "/o/lo:2", "/o/lo,3", "/o/up:x"}},
      {"rw,lowerdir=/a,upperdir=/o/u:v", true, {"/a", "/o/u:v"}},
      // Data-only layers after "::".
      {R"(rw,lowerdir=/o/lo\0401::/o/data::/o/data2,upperdir=/o/up)",
       true,
       {"/o/lo 1", "/o/data", "/o/data2", "/o/up"}},
      // One name each, as it is.
      {R"(rw,lowerdir+=/o/lo\0401,lowerdir+=/o/lo:2,datadir+=/o/d\134x,upperdir=/o/up)",
       true,
       {"/o/lo 1", "/o/lo:2", R"(/o/d\x)", "/o/up"}},
      {"rw,lowerdir=/a,upperdir=/u,workdir=/w,uuid=on,metacopy=on", true, {"/a", "/u"}},
      // Stops at the layer that fails.
      {"rw,lowerdir=/a:/fails:/c,upperdir=/u", false, {"/a", "/fails"}},
      {"rw,upperdir=/fails,lowerdir=/a", false, {"/fails"}},
      // Cannot be read exactly.
      {"rw,lowerdir=relative:/b", false, {}},
      {"rw,lowerdir=/a,upperdir=up", false, {"/a"}},
      {R"(rw,lowerdir=/a\04)", false, {}},
      {R"(rw,lowerdir=/a\9991)", false, {}},
      {R"(rw,lowerdir=/a\134)", false, {}},
      {"rw,workdir=/w", false, {}},
      {"", false, {}},
  };
  failing = "/fails";
  for (const LayersCase& c : cases) {
    asked.clear();
    EXPECT_EQ(EveryLayerPasses(c.superOptions, Record), c.passes) << c.superOptions;
    EXPECT_EQ(asked, c.layers) << c.superOptions;
  }
  // A name longer than a path can be.
  asked.clear();
  const std::string longName = "rw,lowerdir=/" + std::string(5000, 'x');
  EXPECT_FALSE(EveryLayerPasses(longName, Record));
  EXPECT_TRUE(asked.empty());
}

TEST(OverlayLayers, TakesApartMountInfoLines) {
  MountLine mount;
  ASSERT_TRUE(ParseMountLine(
      R"(49 27 0:40 / /tmp/ovt/m rw,relatime - overlay overlay rw,lowerdir=/tmp/ovt/lo\0401,upperdir=/u)",
      mount));
  EXPECT_EQ(mount.id, 49u);
  EXPECT_EQ(mount.type, "overlay");
  EXPECT_EQ(mount.superOptions, R"(rw,lowerdir=/tmp/ovt/lo\0401,upperdir=/u)");
  // Optional fields before the separator; a source that says nothing of the type.
  ASSERT_TRUE(ParseMountLine(
      "612 27 0:52 / /merged rw shared:3 master:1 - overlay none rw,lowerdir=/l", mount));
  EXPECT_EQ(mount.id, 612u);
  EXPECT_EQ(mount.type, "overlay");
  EXPECT_EQ(mount.superOptions, "rw,lowerdir=/l");
  ASSERT_TRUE(ParseMountLine("27 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard", mount));
  EXPECT_EQ(mount.type, "ext4");
  for (const char* broken : {"", "x 27 0:1 / / rw - ext4 /dev/vda rw", "27 1 254:0 / / rw",
                             "27 1 254:0 / / rw - ext4", "27 1 254:0 / /"}) {
    EXPECT_FALSE(ParseMountLine(broken, mount)) << broken;
  }
}

}  // namespace
