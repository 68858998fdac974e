// torveld-tool textures: the texture file as a sheet of pictures and back.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "display/png_capture.h"
#include "palette_convert.h"
#include "png_io.h"
#include "sample_world.h"
#include "support/tool_fixtures.h"
#include "texture_sheet.h"
#include "tool_error.h"

namespace torveld::tool {
namespace {

using testing::ArbitraryTextures;
using testing::TextureFile;

// Checks the conversion between a texture file and a PNG sheet in both directions. Export lays 14
// textures of 64 by 64 texels in two rows of seven; the tests decode that PNG and compare pixels
// with file bytes, or encode a changed picture and import it to compare the resulting file. Both
// directions take the palette and report through a warnings vector, so the tests also check
// whether a conversion was silent, warned or threw ToolError.
TEST(TextureSheet, ExportPlacesEveryTextureUprightOnTheSheet) {
  std::string file = ArbitraryTextures();
  std::vector<std::string> warnings;
  PngImage sheet = DecodePng(ExportTextureSheet(file, SamplePalette(), "T", "P", warnings), "S");
  ASSERT_EQ(sheet.width, 448);
  ASSERT_EQ(sheet.height, 128);
  ASSERT_TRUE(sheet.indexed);
  EXPECT_TRUE(warnings.empty());
  struct Texel {
    int t, c, r, x, y;
  } cases[] = {{1, 0, 0, 0, 0},  {1, 0, 6, 0, 6},     {1, 63, 63, 63, 63},   {7, 5, 9, 389, 9},
               {8, 0, 0, 0, 64}, {9, 5, 60, 69, 124}, {14, 63, 63, 447, 127}};
  for (const Texel& k : cases) {
    // The file stores texels column by column, while the sheet stores pixels row by row. Texture
    // 9, column 5, step 60 is file byte 8 * 4096 + 64 * 5 + 60 = 33148 and lands at x = 64 + 5 =
    // 69, y = 64 + 60 = 124.
    EXPECT_EQ(sheet.pixels[k.y * 448 + k.x],
              static_cast<uint8_t>(file[(k.t - 1) * 4096 + 64 * k.c + k.r]))
        << "texture " << k.t << " column " << k.c << " step " << k.r;
  }
  // The header shows as texture 1, column 0, steps 0..6.
  EXPECT_EQ(sheet.pixels[0], 0xFD);
  // Steps 5 and 6 hold the length, low byte first: 0xE000 = 57344 = 14 * 4096.
  EXPECT_EQ(sheet.pixels[5 * 448], 0x00);
  EXPECT_EQ(sheet.pixels[6 * 448], 0xE0);
  EXPECT_EQ(sheet.palette.size(), 256u);
  // A palette entry takes three bytes, so colour 160 starts at byte 480.
  EXPECT_EQ(sheet.palette[160], (Rgb{display::WidenComponent(SamplePalette()[480]),
                                     display::WidenComponent(SamplePalette()[481]),
                                     display::WidenComponent(SamplePalette()[482])}));
}

TEST(TextureSheet, ExportThenImportGivesTheSameFileBack) {
  for (const std::string& file : {SampleTextures(), ArbitraryTextures()}) {
    std::vector<std::string> warnings;
    std::string png = ExportTextureSheet(file, SamplePalette(), "T", "P", warnings);
    std::string back = ImportTextureSheet(png, SamplePalette(), "S", "P", warnings);
    EXPECT_TRUE(back == file) << "the file changed in the round trip";
    // The message is evaluated only when the expectation fails, so warnings[0] is not read from an
    // empty vector.
    EXPECT_TRUE(warnings.empty()) << warnings[0];
  }
}

TEST(TextureSheet, AnRgbSheetMapsToTheNearestPaletteColours) {
  std::string palette = SamplePalette();
  std::vector<std::string> warnings;
  std::vector<Rgb> colours = WidenPalette(PaletteAsShown(palette, "P", warnings));
  std::string file = SampleTextures();
  PngImage indexed = DecodePng(ExportTextureSheet(file, palette, "T", "P", warnings), "S");
  // The same sheet as an RGB picture, every pixel nudged off its colour a little.
  PngImage rgb;
  rgb.width = indexed.width;
  rgb.height = indexed.height;
  for (uint8_t index : indexed.pixels) {
    Rgb c = colours[index];
    // Red 0 goes up to 1, since 0 - 1 would wrap to 255, far from the original colour.
    rgb.pixels.push_back(static_cast<uint8_t>(c.r > 0 ? c.r - 1 : 1));
    rgb.pixels.push_back(c.g);
    rgb.pixels.push_back(c.b);
  }
  std::string back = ImportTextureSheet(EncodePng(rgb), palette, "S", "P", warnings);
  std::set<Rgb, bool (*)(const Rgb&, const Rgb&)> seen(
      [](const Rgb& a, const Rgb& b) { return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b); });
  for (const Rgb& c : colours) seen.insert(c);
  // With two equal colours the lower index would win, and texels using the higher one could not
  // return.
  ASSERT_EQ(seen.size(), 256u) << "the sample palette has two equal colours";
  // The sample's colours lie more than one step apart, so every texel returns.
  EXPECT_TRUE(back == file);
}

TEST(TextureSheet, NearestColourTakesTheLeastDistanceAndTheLowestIndexAmongEquals) {
  std::vector<Rgb> palette = {{0, 0, 0}, {100, 100, 100}, {100, 100, 100}, {200, 0, 0}};
  // Entries 1 and 2 tie at squared distance 100 + 25 + 100 = 225, so the lower index is expected.
  EXPECT_EQ(NearestPaletteIndex(palette, {90, 95, 110}), 1);
  EXPECT_EQ(NearestPaletteIndex(palette, {160, 10, 0}), 3);
  EXPECT_EQ(NearestPaletteIndex(palette, {10, 10, 10}), 0);
}

TEST(TextureSheet, ImportWritesTheFixedHeaderBytesOverPaintedPixels) {
  std::vector<std::string> warnings;
  PngImage sheet =
      DecodePng(ExportTextureSheet(SampleTextures(), SamplePalette(), "T", "P", warnings), "S");
  // Paints 10 to 16 down the leftmost pixel column. Steps 1 and 2 hold 0x0B and 0x0C, read low
  // byte first as segment 0x0C0B; steps 3 and 4 give offset 0x0E0D the same way.
  for (int step = 0; step < 7; ++step) sheet.pixels[step * 448] = static_cast<uint8_t>(10 + step);
  std::string file = ImportTextureSheet(EncodePng(sheet), SamplePalette(), "S", "P", warnings);
  ASSERT_EQ(file.size(), kTextureFileBytes);
  // Type byte and length fixed; segment and offset as painted.
  EXPECT_EQ(file.substr(0, 7), TextureHeader(0x0C0B, 0x0E0D));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("steps 0, 5 and 6"), std::string::npos);
}

TEST(TextureSheet, RefusesSheetsOfAnotherSizeAndFilesTheViewerRefuses) {
  PngImage small;
  small.width = 64;
  small.height = 64;
  small.pixels.resize(64 * 64 * 3);
  std::vector<std::string> warnings;
  EXPECT_THROW(ImportTextureSheet(EncodePng(small), SamplePalette(), "S", "P", warnings),
               ToolError);
  EXPECT_THROW(ImportTextureSheet("not a png", SamplePalette(), "S", "P", warnings), ToolError);
  // A length of 100 must stop the export with an error, whereas the 4096 of the next test only
  // warns.
  EXPECT_THROW(ExportTextureSheet(TextureFile(100, 50), SamplePalette(), "T", "P", warnings),
               ToolError);
}

TEST(TextureSheet, AShortFileExportsAsTheViewerShowsIt) {
  // L = 4096: texel bytes past 7 + L are not loaded and show colour 0.
  std::string file = TextureFile(4096, 5000);
  std::vector<std::string> warnings;
  PngImage sheet = DecodePng(ExportTextureSheet(file, SamplePalette(), "T", "P", warnings), "S");
  // Texture 2 starts at file byte 4096, so its step 6 is byte 4102, the last of the 7 + 4096 =
  // 4103 loaded bytes. Step 7 is the first one past them.
  EXPECT_EQ(sheet.pixels[6 * 448 + 64], static_cast<uint8_t>(file[4096 + 6]));  // texture 2, step 6
  EXPECT_EQ(sheet.pixels[7 * 448 + 64], 0);                                     // texture 2, step 7
  EXPECT_FALSE(warnings.empty());
}

}  // namespace
}  // namespace torveld::tool
