// torveld-tool map: the map mended (fix) and drawn from above (render).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "capture/png_capture.h"
#include "map_fix.h"
#include "map_render.h"
#include "png_io.h"
#include "sample/sample_world.h"
#include "support/tool_fixtures.h"
#include "tool_error.h"
#include "world_check.h"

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
  EXPECT_TRUE(CheckMap(dir.Read("MAP.DAT"), "MAP.DAT").empty());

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
  EXPECT_EQ(Tool({"map", "fix", "--force", map}).status, 0);
  EXPECT_EQ(dir.Read("MAP.DAT"), Room());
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
    EXPECT_TRUE(CheckMap(dir.Read("MAP.DAT"), "MAP.DAT").empty());
  }
}

TEST(MapFix, OnlyBareLineFeedsChange) {
  EXPECT_EQ(WithCrLfLineEnds("12\r\n34\n56\r78\n"), "12\r\n34\r\n56\r78\r\n");
  EXPECT_EQ(WithCrLfLineEnds("\n\n"), "\r\n\r\n");
  EXPECT_EQ(BareLineFeeds("a\r\nb\nc\n"), 2);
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
      return Rgb{picture.pixels[at], picture.pixels[at + 1], picture.pixels[at + 2]};
    };
    // The marker at line 2, column 2, in gold at its cell's centre.
    EXPECT_EQ(pixel(4 + kRenderCell + 16, 4 + kRenderCell + 13), (Rgb{255, 204, 64}));
    // An open cell away from the marker shows the floor; a wall cell does not.
    Rgb floor = textured ? Rgb{display::WidenComponent(sample::SamplePalette()[645]),
                               display::WidenComponent(sample::SamplePalette()[646]),
                               display::WidenComponent(sample::SamplePalette()[647])}
                         : Rgb{92, 80, 66};
    EXPECT_EQ(pixel(4 + 2 * kRenderCell + 16, 4 + 5 * kRenderCell + 16),
              floor);                         // line 6, column 3
    EXPECT_NE(pixel(4 + 16, 4 + 16), floor);  // line 1, column 1
  }
  EXPECT_THROW(RenderMap(LfOnly(map), "MAP.DAT", std::nullopt, "", std::nullopt, ""), ToolError);
}

}  // namespace
}  // namespace torveld::tool
