// torveld-tool map: the map mended (fix) and drawn from above (render).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "capture/png_capture.h"
#include "check/world_check.h"
#include "sample/sample_world.h"
#include "support/tool_fixtures.h"
#include "tool/map_fix.h"
#include "tool/map_render.h"
#include "tool/png_io.h"
#include "tool/tool_error.h"

namespace torveld::tool {
namespace {

using testing::LfOnly;
using testing::ProgramRun;
using testing::Room;
using testing::TempDir;
using testing::Tool;

TEST(MapFix, RewritesLfOnlyLineEndsAndKeepsTheOriginal) {
  TempDir dir;
  std::string broken = LfOnly(Room());
  std::string map = dir.Write("MAP.DAT", broken);
  ProgramRun fixed = Tool({"map", "fix", map});
  EXPECT_EQ(fixed.status, 0) << fixed.output();
  EXPECT_EQ(dir.Read("MAP.DAT"), Room());
  EXPECT_EQ(dir.Read("MAP.DAT.bak"), broken);
  EXPECT_TRUE(check::CheckMap(dir.Read("MAP.DAT"), "MAP.DAT").empty());

  // Nothing more to fix: nothing changes.
  ProgramRun again = Tool({"map", "fix", map});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("nothing to fix"), std::string::npos);

  // A backup in the way is kept unless --force.
  dir.Write("MAP.DAT", broken);
  dir.Write("MAP.DAT.bak", "older backup");
  ProgramRun refused = Tool({"map", "fix", map});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("MAP.DAT.bak"), std::string::npos);
  EXPECT_EQ(dir.Read("MAP.DAT"), broken);
  EXPECT_EQ(dir.Read("MAP.DAT.bak"), "older backup");
  // --force keeps the original beside it as the next number: no backup is
  // ever replaced.
  ProgramRun forced = Tool({"map", "fix", "--force", map});
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(dir.Read("MAP.DAT"), Room());
  EXPECT_EQ(dir.Read("MAP.DAT.bak"), "older backup");
  EXPECT_EQ(dir.Read("MAP.DAT.bak.1"), broken);
  EXPECT_NE(forced.out.find("the original is " + map + ".bak.1"), std::string::npos) << forced.out;
}

// A backup that is a hard link of the map itself (it holds the map's very
// content) stays; the fix keeps the original as the next number and leaves
// nothing else behind.
TEST(MapFix, ABackupThatIsAHardLinkOfTheMapLeavesNothingBehind) {
  TempDir dir;
  std::string broken = LfOnly(Room());
  std::string map = dir.Write("MAP.DAT", broken);
  ASSERT_EQ(::link(map.c_str(), dir.File("MAP.DAT.bak").c_str()), 0);
  ProgramRun fixed = Tool({"map", "fix", "--force", map});
  EXPECT_EQ(fixed.status, 0) << fixed.output();
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"MAP.DAT", "MAP.DAT.bak", "MAP.DAT.bak.1"}));
  EXPECT_EQ(dir.Read("MAP.DAT"), Room());
  EXPECT_EQ(dir.Read("MAP.DAT.bak"), broken);
  EXPECT_EQ(dir.Read("MAP.DAT.bak.1"), broken);
}

// In a directory with the sticky bit, a map of another user that this user
// may write but not replace: the fix is refused before any backup is made,
// and the older backup and the map stay as they were.
TEST(MapFix, AFixThatCannotReplaceTheMapChangesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's map needs the tests to run as root";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  std::filesystem::create_directory(dir.File("shared"));
  ASSERT_EQ(::chmod(dir.File("shared").c_str(), 01777), 0);
  std::string broken = LfOnly(Room());
  std::string map = dir.Write("shared/MAP.DAT", broken);
  ASSERT_EQ(::chmod(map.c_str(), 0666), 0);
  std::string backup = dir.Write("shared/MAP.DAT.bak", "the user's older backup");
  ASSERT_EQ(::chown(backup.c_str(), 65534, 65534), 0);
  testing::RunOptions asUser;
  asUser.unprivileged = true;
  ProgramRun fixed = Tool({"map", "fix", "--force", map}, asUser);
  if (fixed.status == testing::kCannotRunUnprivileged) GTEST_SKIP() << "cannot run as nobody";
  EXPECT_EQ(fixed.status, 1);
  EXPECT_EQ(fixed.err, "torveld-tool: error: " + map +
                           ": belongs to another user in a directory with the sticky bit (" +
                           dir.File("shared") + "); cannot be replaced, nothing written\n");
  EXPECT_EQ(dir.Read("shared/MAP.DAT"), broken);
  EXPECT_EQ(dir.Read("shared/MAP.DAT.bak"), "the user's older backup");
  std::vector<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(dir.File("shared")))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"MAP.DAT", "MAP.DAT.bak"}));
}

// A UTF-8 byte order mark goes, alone or with LF-only line ends, and the
// report says what was done.
TEST(MapFix, RemovesAByteOrderMark) {
  struct {
    std::string broken;
    std::string says;
  } cases[] = {
      {"\xEF\xBB\xBF" + Room(), ": the UTF-8 byte order mark removed; the original is "},
      {"\xEF\xBB\xBF" + LfOnly(Room()),
       ": the UTF-8 byte order mark removed; 16 line ends rewritten as CR LF; the original is "},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string map = dir.Write("MAP.DAT", c.broken);
    ProgramRun fixed = Tool({"map", "fix", map});
    EXPECT_EQ(fixed.status, 0) << fixed.output();
    EXPECT_EQ(fixed.out, map + c.says + map + ".bak\n");
    EXPECT_EQ(dir.Read("MAP.DAT"), Room());
    EXPECT_EQ(dir.Read("MAP.DAT.bak"), c.broken);
    EXPECT_TRUE(check::CheckMap(dir.Read("MAP.DAT"), "MAP.DAT").empty());
  }
}

// A map the system will not let anyone replace (immutable): the fix fails,
// and the backup it made on the way goes again; the map is as it was.
TEST(MapFix, AFixThatCannotTakeTheMapsPlaceLeavesNoBackup) {
  TempDir dir;
  std::string broken = LfOnly(Room());
  std::string map = dir.Write("MAP.DAT", broken);
  int fd = ::open(map.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  bool immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags |= FS_IMMUTABLE_FL;
  immutable = immutable && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (!immutable) {
    ::close(fd);
    GTEST_SKIP() << "this file system or user cannot make a file immutable";
  }
  ProgramRun fixed = Tool({"map", "fix", map});
  flags &= ~FS_IMMUTABLE_FL;
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  EXPECT_EQ(fixed.status, 1);
  EXPECT_EQ(fixed.err, "torveld-tool: error: " + map +
                           ": cannot put the file in place: Operation not permitted\n");
  EXPECT_EQ(dir.Read("MAP.DAT"), broken);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"MAP.DAT"});
}

TEST(MapFix, OnlyBareLineFeedsChange) {
  EXPECT_EQ(check::WithCrLfLineEnds("12\r\n34\n56\r78\n"), "12\r\n34\r\n56\r78\r\n");
  EXPECT_EQ(check::WithCrLfLineEnds("\n\n"), "\r\n\r\n");
  EXPECT_EQ(check::BareLineFeeds("a\r\nb\nc\n"), 2);
}

// ---------------------------------------------------------------------------

TEST(MapRender, DrawsTheGridAndMarksTheStart) {
  std::string map = sample::SampleMap();
  for (bool textured : {false, true}) {
    std::optional<std::string> textures, palette;
    if (textured) {
      textures = sample::SampleTextures();
      palette = sample::SamplePalette();
    }
    PngImage picture = DecodePng(RenderMap(map, "MAP.DAT", textures, "T", palette, "P"), "R");
    ASSERT_EQ(picture.width, 16 * kRenderCell + 8);
    ASSERT_FALSE(picture.indexed);
    auto pixel = [&](int x, int y) {
      size_t at = (static_cast<size_t>(y) * picture.width + x) * 3;
      return check::Rgb{picture.pixels[at], picture.pixels[at + 1], picture.pixels[at + 2]};
    };
    // The marker at line 2, column 2, in gold at its cell's centre.
    EXPECT_EQ(pixel(4 + kRenderCell + 16, 4 + kRenderCell + 13), (check::Rgb{255, 204, 64}));
    // An open cell away from the marker shows the floor; a wall cell does not.
    check::Rgb floor = textured ? check::Rgb{display::WidenComponent(sample::SamplePalette()[645]),
                                             display::WidenComponent(sample::SamplePalette()[646]),
                                             display::WidenComponent(sample::SamplePalette()[647])}
                                : check::Rgb{92, 80, 66};
    EXPECT_EQ(pixel(4 + 2 * kRenderCell + 16, 4 + 5 * kRenderCell + 16),
              floor);                         // line 6, column 3
    EXPECT_NE(pixel(4 + 16, 4 + 16), floor);  // line 1, column 1
  }
  EXPECT_THROW(RenderMap(LfOnly(map), "MAP.DAT", std::nullopt, "", std::nullopt, ""), ToolError);
}

}  // namespace
}  // namespace torveld::tool
