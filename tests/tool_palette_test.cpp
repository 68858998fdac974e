// torveld-tool palette: the palette file as a GIMP palette and as swatches,
// and back, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/png_capture.h"
#include "palette_convert.h"
#include "png_io.h"
#include "sample/sample_world.h"
#include "support/tool_fixtures.h"
#include "tool_error.h"

namespace torveld::tool {
namespace {

using testing::EveryComponentPalette;
using testing::TempDir;
using testing::Tool;

TEST(Palette, NarrowingUndoesWideningForEverySixBitValue) {
  for (int v = 0; v < 64; ++v) {
    EXPECT_EQ(NarrowComponent(display::WidenComponent(static_cast<uint8_t>(v))), v);
  }
  EXPECT_EQ(NarrowComponent(255), 63);
  EXPECT_EQ(NarrowComponent(0), 0);
  // 129 is the widened form of no six-bit value; it lies 1 from 130 and 4 from 125, so the nearer
  // one wins.
  EXPECT_EQ(NarrowComponent(129), 32);  // 32 widens to 130, 31 to 125
}

TEST(Palette, GplAndSwatchRoundTripsGiveTheSameBytes) {
  for (const std::string& palette : {sample::SamplePalette(), EveryComponentPalette()}) {
    std::vector<std::string> warnings;
    auto shown = PaletteAsShown(palette, "P", warnings);
    // GplToPalette gets the same warnings list as PaletteAsShown, so the empty check below covers
    // both.
    EXPECT_EQ(GplToPalette(PaletteToGpl(shown, "P"), "G", warnings), palette);
    EXPECT_EQ(SwatchPngToPalette(PaletteToSwatchPng(shown), "S"), palette);
    EXPECT_TRUE(warnings.empty());
  }
}

TEST(Palette, TheProgramRoundTripsBothFormats) {
  TempDir dir;
  std::string palette = EveryComponentPalette();
  dir.Write("TEXTURE.PAL", palette);
  for (const char* name : {"colours.gpl", "swatches.png"}) {
    // Each format imports into its own file, colours.gpl.PAL or swatches.png.PAL, so the second
    // import meets no existing file.
    std::string exported = dir.File(name), imported = dir.File(std::string(name) + ".PAL");
    ASSERT_EQ(Tool({"palette", "export", dir.File("TEXTURE.PAL"), exported}).status, 0);
    ASSERT_EQ(Tool({"palette", "import", exported, imported}).status, 0);
    EXPECT_EQ(dir.Read(std::string(name) + ".PAL"), palette) << name;
  }
}

TEST(Palette, ASwatchPictureOfAnySizeIsReadAtTheSwatchCentres) {
  PngImage picture;
  picture.width = picture.height = 16 * 3;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      // Swatches run sixteen to a row, three pixels wide: pixel (13, 19) lies in row 6, column 4,
      // which is entry 100, and is that swatch's centre.
      int e = (y / 3) * 16 + x / 3;
      // The rim is painted (255, 255, 0) against (e, 0, 255) at the centre, so a sample taken off
      // centre, or an average, changes the blue the test reads.
      bool centre = x % 3 == 1 && y % 3 == 1;
      picture.pixels.push_back(centre ? static_cast<uint8_t>(e) : 255);
      picture.pixels.push_back(centre ? 0 : 255);
      picture.pixels.push_back(centre ? 255 : 0);
    }
  }
  std::string palette = SwatchPngToPalette(EncodePng(picture), "S");
  EXPECT_EQ(palette[3 * 100], NarrowComponent(100));
  EXPECT_EQ(palette[3 * 100 + 2], 63);
  picture.width = 40;  // not 16 swatches across
  EXPECT_THROW(SwatchPngToPalette(EncodePng(picture), "S"), ToolError);
}

TEST(Palette, MalformedGplNamesTheLine) {
  std::vector<std::string> warnings;
  try {
    GplToPalette("GIMP Palette\nName: x\n  1 2 3 one\n 4 five 6\n", "bad.gpl", warnings);
    // Reached when nothing was thrown; FAIL() also returns from the test, so the later checks do
    // not run.
    FAIL() << "accepted a malformed line";
  } catch (const ToolError& error) {
    EXPECT_NE(std::string(error.what()).find("bad.gpl:4:"), std::string::npos) << error.what();
  }
  EXPECT_THROW(GplToPalette("JASC-PAL\n", "x.gpl", warnings), ToolError);
  EXPECT_THROW(GplToPalette("GIMP Palette\n300 0 0\n", "x.gpl", warnings), ToolError);
  // A short palette: the rest black, with a warning.
  std::string palette = GplToPalette("GIMP Palette\n255 255 255\n", "x.gpl", warnings);
  // The length 4 is needed because the literal holds a zero byte, at which the string would
  // otherwise end; the zero is entry 1's red.
  EXPECT_EQ(palette.substr(0, 4), std::string("\x3F\x3F\x3F\x00", 4));
  EXPECT_EQ(palette.size(), 768u);
  // The list is shared by the four calls in this test, so the three that throw must leave no
  // warning behind.
  EXPECT_EQ(warnings.size(), 1u);
}

}  // namespace
}  // namespace torveld::tool
