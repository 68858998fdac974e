// torveld-tool palette: the palette file as a GIMP palette and as swatches,
// and back, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/png_capture.h"
#include "sample/sample_world.h"
#include "support/tool_fixtures.h"
#include "tool/palette_convert.h"
#include "tool/png_io.h"
#include "tool/tool_error.h"

namespace torveld::tool {
namespace {

using testing::EveryComponentPalette;
using testing::TempDir;
using testing::Tool;

TEST(Palette, NarrowingUndoesWideningForEverySixBitValue) {
  for (int v = 0; v < 64; ++v) {
    EXPECT_EQ(check::NarrowComponent(display::WidenComponent(static_cast<uint8_t>(v))), v);
  }
  EXPECT_EQ(check::NarrowComponent(255), 63);
  EXPECT_EQ(check::NarrowComponent(0), 0);
  EXPECT_EQ(check::NarrowComponent(129), 32);  // 32 widens to 130, 31 to 125
}

TEST(Palette, GplAndSwatchRoundTripsGiveTheSameBytes) {
  for (const std::string& palette : {sample::SamplePalette(), EveryComponentPalette()}) {
    std::vector<std::string> warnings;
    auto shown = check::PaletteAsShown(palette, "P", warnings);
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
    std::string exported = dir.File(name), imported = dir.File(std::string(name) + ".PAL");
    ASSERT_EQ(Tool({"palette", "export", dir.File("TEXTURE.PAL"), exported}).status, 0);
    ASSERT_EQ(Tool({"palette", "import", exported, imported}).status, 0);
    EXPECT_EQ(dir.Read(std::string(name) + ".PAL"), palette) << name;
  }
}

// A swatch picture of any size whose swatches are each one colour; a
// swatch of two colours (a border, smoothing) is refused, naming it.
TEST(Palette, ASwatchPictureOfAnySizeIsReadAndASwatchOfTwoColoursIsNamed) {
  PngImage picture;
  picture.width = picture.height = 16 * 3;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      int e = (y / 3) * 16 + x / 3;
      picture.pixels.push_back(display::WidenComponent(static_cast<uint8_t>(e & 63)));
      picture.pixels.push_back(0);
      picture.pixels.push_back(255);
    }
  }
  std::vector<std::string> warnings;
  std::string palette = SwatchPngToPalette(EncodePng(picture), "S", warnings);
  EXPECT_EQ(palette[3 * 100], 100 & 63);
  EXPECT_EQ(palette[3 * 100 + 2], 63);
  EXPECT_TRUE(warnings.empty()) << warnings[0];

  // Swatch 17 (row 1, column 1) gets one pixel of another colour.
  PngImage spotted = picture;
  const size_t pixel = 5 * 48 + 4;
  spotted.pixels[3 * pixel + 1] = 9;
  try {
    SwatchPngToPalette(EncodePng(spotted), "S");
    FAIL() << "a swatch of two colours was read";
  } catch (const ToolError& error) {
    EXPECT_EQ(std::string(error.what()),
              "S: swatch 17 (swatch row 1, column 1, pixels x 3..5, y 3..5) is not one colour: "
              "x 4, y 5 is #4509FF, its corner #4500FF; each of the 16 x 16 swatches must be "
              "one colour");
  }
  picture.width = 40;  // not 16 swatches across
  EXPECT_THROW(SwatchPngToPalette(EncodePng(picture), "S"), ToolError);
}

// A colour between the 64 levels of the file is rounded to the nearest, with
// one note for all of them, from a swatch picture and from a GIMP palette.
TEST(Palette, ComponentsBetweenTheFilesLevelsAreRoundedWithOneNote) {
  std::string gpl = "GIMP Palette\n";
  for (int e = 0; e < 256; ++e) gpl += std::to_string(e) + " 0 " + (e == 7 ? "129" : "0") + "\n";
  std::vector<std::string> warnings;
  std::string palette = GplToPalette(gpl, "G", warnings);
  EXPECT_EQ(palette[3 * 129], 32);  // 32 shows as 130, 31 as 125
  ASSERT_EQ(warnings.size(), 1u);
  // Of 0..255 only the 64 widened levels are exact; entry 7's blue is one more.
  EXPECT_EQ(warnings[0],
            "G: 193 components lie between the 64 levels a palette file holds (0..63) and were "
            "rounded to the nearest; the first: entry 1 red 1 is kept as 0 (shown as 0)");

  PngImage picture;
  picture.width = picture.height = 16;
  for (int e = 0; e < 256; ++e) {
    picture.pixels.insert(picture.pixels.end(), {e == 3 ? uint8_t{129} : uint8_t{0}, 0, 0});
  }
  warnings.clear();
  SwatchPngToPalette(EncodePng(picture), "S", warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "S: 1 component lies between the 64 levels a palette file holds (0..63) and was "
            "rounded to the nearest; the first: entry 3 red 129 is kept as 32 (shown as 130)");
}

// An editor that saves a GIMP palette as UTF-8 with a byte order mark: the
// palette is read all the same, by the program too.
TEST(Palette, AGimpPaletteWithAByteOrderMarkIsRead) {
  TempDir dir;
  std::string palette = EveryComponentPalette();
  std::vector<std::string> warnings;
  std::string gpl = PaletteToGpl(check::PaletteAsShown(palette, "P", warnings), "P");
  std::string marked = dir.Write("marked.gpl", "\xEF\xBB\xBF" + gpl);
  EXPECT_EQ(GplToPalette("\xEF\xBB\xBF" + gpl, "G", warnings), palette);
  testing::ProgramRun run = Tool({"palette", "import", marked, dir.File("TEXTURE.PAL")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.Read("TEXTURE.PAL"), palette);
  EXPECT_EQ(run.err, "");
}

TEST(Palette, MalformedGplNamesTheLine) {
  std::vector<std::string> warnings;
  try {
    GplToPalette("GIMP Palette\nName: x\n  1 2 3 one\n 4 five 6\n", "bad.gpl", warnings);
    FAIL() << "accepted a malformed line";
  } catch (const ToolError& error) {
    EXPECT_NE(std::string(error.what()).find("bad.gpl:4:"), std::string::npos) << error.what();
  }
  EXPECT_THROW(GplToPalette("JASC-PAL\n", "x.gpl", warnings), ToolError);
  EXPECT_THROW(GplToPalette("GIMP Palette\n300 0 0\n", "x.gpl", warnings), ToolError);
  // A short palette: the rest black, with a warning.
  std::string palette = GplToPalette("GIMP Palette\n255 255 255\n", "x.gpl", warnings);
  EXPECT_EQ(palette.substr(0, 4), std::string("\x3F\x3F\x3F\x00", 4));
  EXPECT_EQ(palette.size(), 768u);
  EXPECT_EQ(warnings.size(), 1u);
}

}  // namespace
}  // namespace torveld::tool
