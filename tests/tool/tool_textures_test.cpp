// torveld-tool textures: the texture file as a sheet of pictures and back.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "capture/png_capture.h"
#include "check/check_error.h"
#include "check/texture_image.h"
#include "format/texture_header.h"
#include "sample/sample_world.h"
#include "support/tool_fixtures.h"
#include "tool/palette_convert.h"
#include "tool/png_io.h"
#include "tool/texture_sheet.h"
#include "tool/tool_error.h"

namespace torveld::tool {
namespace {

using testing::ArbitraryTextures;
using testing::ProgramRun;
using testing::TempDir;
using testing::TextureFile;
using testing::Tool;

// The fourteen textures lie in two rows of seven tiles of 64 x 64, so texture t, column c, step r
// is pixel x = ((t - 1) % 7) * 64 + c, y = ((t - 1) / 7) * 64 + r. Texture 9, column 5, step 60 is
// thus x = 64 + 5 = 69, y = 64 + 60 = 124.
TEST(TextureSheet, ExportPlacesEveryTextureUprightOnTheSheet) {
  std::string file = ArbitraryTextures();
  std::vector<std::string> warnings;
  PngImage sheet =
      DecodePng(ExportTextureSheet(file, sample::SamplePalette(), "T", "P", warnings), "S");
  ASSERT_EQ(sheet.width, 448);
  ASSERT_EQ(sheet.height, 128);
  ASSERT_TRUE(sheet.indexed);
  EXPECT_TRUE(warnings.empty());
  struct Texel {
    int t, c, r, x, y;
  } cases[] = {{1, 0, 0, 0, 0},  {1, 0, 6, 0, 6},     {1, 63, 63, 63, 63},   {7, 5, 9, 389, 9},
               {8, 0, 0, 0, 64}, {9, 5, 60, 69, 124}, {14, 63, 63, 447, 127}};
  // The file runs down each column in turn while the sheet runs along rows, so a swapped x and y
  // would show here. The cases take in both tile rows, the far corners and both sides of the step
  // from texture 7 to 8, where the sheet goes back to x = 0.
  for (const Texel& k : cases) {
    EXPECT_EQ(sheet.pixels[k.y * 448 + k.x],
              static_cast<uint8_t>(file[(k.t - 1) * 4096 + 64 * k.c + k.r]))
        << "texture " << k.t << " column " << k.c << " step " << k.r;
  }
  // The header shows as texture 1, column 0, steps 0..6.
  EXPECT_EQ(sheet.pixels[0], 0xFD);
  // Steps 5 and 6 are the header's length, low byte first: 57,344 is 0xE000, so 0x00 and then
  // 0xE0.
  EXPECT_EQ(sheet.pixels[5 * 448], 0x00);
  EXPECT_EQ(sheet.pixels[6 * 448], 0xE0);
  EXPECT_EQ(sheet.palette.size(), 256u);
  // Entry 160 starts at palette byte 3 * 160 = 480. The sheet's table holds the widened
  // components, not the 0..63 values of the palette file.
  EXPECT_EQ(sheet.palette[160],
            (check::Rgb{display::WidenComponent(sample::SamplePalette()[480]),
                        display::WidenComponent(sample::SamplePalette()[481]),
                        display::WidenComponent(sample::SamplePalette()[482])}));
}

TEST(TextureSheet, ExportThenImportGivesTheSameFileBack) {
  for (const std::string& file : {sample::SampleTextures(), ArbitraryTextures()}) {
    std::vector<std::string> warnings;
    std::string png = ExportTextureSheet(file, sample::SamplePalette(), "T", "P", warnings);
    std::string back = ImportTextureSheet(png, sample::SamplePalette(), "S", "P", warnings);
    EXPECT_TRUE(back == file) << "the file changed in the round trip";
    // The message after << is evaluated only when the check fails, so warnings[0] is not read
    // while the vector is empty.
    EXPECT_TRUE(warnings.empty()) << warnings[0];
  }
}

TEST(TextureSheet, AnRgbSheetMapsToTheNearestPaletteColours) {
  std::string palette = sample::SamplePalette();
  std::vector<std::string> warnings;
  std::vector<check::Rgb> colours =
      check::WidenPalette(check::PaletteAsShown(palette, "P", warnings));
  std::string file = sample::SampleTextures();
  PngImage indexed = DecodePng(ExportTextureSheet(file, palette, "T", "P", warnings), "S");
  // The same sheet as an RGB picture, every pixel nudged off its colour a little.
  PngImage rgb;
  rgb.width = indexed.width;
  rgb.height = indexed.height;
  for (uint8_t index : indexed.pixels) {
    check::Rgb c = colours[index];
    // Red moves by one step and stays in range: 0 becomes 1, because 0 - 1 would wrap to 255 and
    // land far from the colour it came from.
    rgb.pixels.push_back(static_cast<uint8_t>(c.r > 0 ? c.r - 1 : 1));
    rgb.pixels.push_back(c.g);
    rgb.pixels.push_back(c.b);
  }
  std::string back = ImportTextureSheet(EncodePng(rgb), palette, "S", "P", warnings);
  // The set needs an order for Rgb, given here by red, then green, then blue. It serves only to
  // count the distinct colours.
  std::set<check::Rgb, bool (*)(const check::Rgb&, const check::Rgb&)> seen(
      [](const check::Rgb& a, const check::Rgb& b) {
        return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b);
      });
  for (const check::Rgb& c : colours) seen.insert(c);
  // Of two equal entries the lower index wins, so a texel that used the higher one could not come
  // back. The comparison with the file below rests on all 256 being different.
  ASSERT_EQ(seen.size(), 256u) << "the sample palette has two equal colours";
  // The sample's colours lie more than one step apart, so every texel returns.
  EXPECT_TRUE(back == file);
  // Every pixel was nudged, so every pixel took another colour, and one
  // warning says how many and which first.
  ASSERT_EQ(warnings.size(), 1u);
  const check::Rgb first = colours[indexed.pixels[0]];
  // The finished text is about 160 characters. A longer one would be cut by snprintf, and the
  // comparison would then fail.
  char expected[200];
  std::snprintf(expected, sizeof expected,
                "S: 57344 pixels have colours P lacks and took the nearest it has; the first is "
                "at x 0, y 0 (texture 1, column 0, step 0), #%02X%02X%02X, which became entry "
                "%d, #%02X%02X%02X",
                first.r > 0 ? first.r - 1 : 1, first.g, first.b, indexed.pixels[0], first.r,
                first.g, first.b);
  EXPECT_EQ(warnings[0], expected);
}

// Worked with squared differences: {90, 95, 110} is 100 + 25 + 100 = 225 from entries 1 and 2
// alike, so 1 is taken; {160, 10, 0} is 1600 + 100 = 1700 from entry 3 but 21,700 from entry 1.
TEST(TextureSheet, NearestColourTakesTheLeastDistanceAndTheLowestIndexAmongEquals) {
  std::vector<check::Rgb> palette = {{0, 0, 0}, {100, 100, 100}, {100, 100, 100}, {200, 0, 0}};
  EXPECT_EQ(check::NearestPaletteIndex(palette, {90, 95, 110}), 1);
  EXPECT_EQ(check::NearestPaletteIndex(palette, {160, 10, 0}), 3);
  EXPECT_EQ(check::NearestPaletteIndex(palette, {10, 10, 10}), 0);
}

TEST(TextureSheet, ImportWritesTheFixedHeaderBytesOverPaintedPixels) {
  std::vector<std::string> warnings;
  PngImage sheet = DecodePng(
      ExportTextureSheet(sample::SampleTextures(), sample::SamplePalette(), "T", "P", warnings),
      "S");
  // Index step * 448 is the pixel x 0, y step, so the seven header texels get the values 0x0A to
  // 0x10. The sheet keeps its colour table, so each painted index stands for an exact palette
  // colour.
  for (int step = 0; step < 7; ++step) sheet.pixels[step * 448] = static_cast<uint8_t>(10 + step);
  std::string file =
      ImportTextureSheet(EncodePng(sheet), sample::SamplePalette(), "S", "P", warnings);
  ASSERT_EQ(file.size(), format::kTextureFileBytes);
  // Type byte and length fixed; segment and offset as painted.
  EXPECT_EQ(file.substr(0, 7), format::TextureHeader(0x0C0B, 0x0E0D));
  // Steps 1 to 4 keep the painted 0x0B, 0x0C, 0x0D and 0x0E, which read low byte first as 0x0C0B
  // and 0x0E0D. Only the overwritten steps 0, 5 and 6 are reported, together in one warning.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("steps 0, 5 and 6"), std::string::npos);
}

// The small picture is a well-formed RGB PNG, so it is its size that is refused, while the second
// input fails as a PNG. A bad sheet gives a ToolError, a bad texture file a CheckError.
TEST(TextureSheet, RefusesSheetsOfAnotherSizeAndFilesTheViewerRefuses) {
  PngImage small;
  small.width = 64;
  small.height = 64;
  small.pixels.resize(64 * 64 * 3);
  std::vector<std::string> warnings;
  EXPECT_THROW(ImportTextureSheet(EncodePng(small), sample::SamplePalette(), "S", "P", warnings),
               ToolError);
  EXPECT_THROW(ImportTextureSheet("not a png", sample::SamplePalette(), "S", "P", warnings),
               ToolError);
  EXPECT_THROW(
      ExportTextureSheet(TextureFile(100, 50), sample::SamplePalette(), "T", "P", warnings),
      check::CheckError);
}

TEST(TextureSheet, AShortFileExportsAsTheViewerShowsIt) {
  // L = 4096: texel bytes past 7 + L are not loaded and show colour 0.
  std::string file = TextureFile(4096, 5000);
  std::vector<std::string> warnings;
  PngImage sheet =
      DecodePng(ExportTextureSheet(file, sample::SamplePalette(), "T", "P", warnings), "S");
  // The file has 5000 bytes after its header, but loading ends before offset 7 + 4096 = 4103.
  // Texture 2 starts at offset 4096, so its step 6 (offset 4102) is the last texel loaded, and
  // step 7 shows 0 although the file holds a byte for it.
  EXPECT_EQ(sheet.pixels[6 * 448 + 64], static_cast<uint8_t>(file[4096 + 6]));  // texture 2, step 6
  EXPECT_EQ(sheet.pixels[7 * 448 + 64], 0);                                     // texture 2, step 7
  EXPECT_FALSE(warnings.empty());
}

// The exported sheet as a paint program may save it again: the same
// picture with its colour table in another order (here reversed) and every
// pixel's index moved with its colour.
PngImage ReorderedSheet() {
  std::vector<std::string> warnings;
  PngImage sheet = DecodePng(
      ExportTextureSheet(sample::SampleTextures(), sample::SamplePalette(), "T", "P", warnings),
      "S");
  std::vector<check::Rgb> table(sheet.palette.rbegin(), sheet.palette.rend());
  sheet.palette = table;
  // Entry i of the old table is now entry 255 - i, so each pixel keeps its colour: index 253
  // becomes 2, and the reversed table holds the old colour 253 there. Reversing only one of the
  // two would change the picture.
  for (uint8_t& index : sheet.pixels) index = static_cast<uint8_t>(255 - index);
  return sheet;
}

TEST(TextureSheet, ASheetWhoseColourTableWasReorderedImportsByColour) {
  TempDir dir;
  testing::WriteSample(dir);
  std::string sheet = dir.Write("edited.png", EncodePng(ReorderedSheet()));
  ProgramRun run =
      Tool({"textures", "import", sheet, dir.File("TEXTURE.PAL"), dir.File("NEW.DAT")});
  ASSERT_EQ(run.status, 0) << run.err;
  // Matching by colour undoes the reversal for the header texels too, which is why nothing is
  // reported on the error stream.
  EXPECT_TRUE(dir.Read("NEW.DAT") == sample::SampleTextures()) << "the textures changed";
  EXPECT_EQ(run.err, "");

  // --by-index takes the indices as they are, and says the table differs.
  ProgramRun byIndex = Tool(
      {"textures", "import", "--by-index", sheet, dir.File("TEXTURE.PAL"), dir.File("INDEX.DAT")});
  ASSERT_EQ(byIndex.status, 0) << byIndex.err;
  EXPECT_NE(byIndex.err.find("the indices are taken as they are"), std::string::npos);
  // Byte 7 is the first texel after the header. Bytes 0, 5 and 6 would not show the reversed
  // index, because the import sets them itself.
  EXPECT_EQ(static_cast<uint8_t>(dir.Read("INDEX.DAT")[7]),
            255 - static_cast<uint8_t>(sample::SampleTextures()[7]));
}

TEST(TextureSheet, AColourThePaletteLacksIsAnErrorThatCountsAndPlacesItAndWritesNothing) {
  PngImage sheet = ReorderedSheet();
  // One entry of the table becomes a colour no palette entry widens to.
  uint8_t changed = sheet.pixels[3 * kSheetWidth + 70];
  // Changing the table entry recolours every pixel that uses this index, not just the one at x 70,
  // y 3, so the loop below counts them all for the expected message.
  sheet.palette[changed] = {1, 2, 3};
  // The size of the picture stands for "none found"; the scan goes row by row, so the first match
  // is the topmost and, within its row, the leftmost.
  size_t count = 0, first = sheet.pixels.size();
  for (size_t p = 0; p < sheet.pixels.size(); ++p) {
    if (sheet.pixels[p] != changed) continue;
    if (count++ == 0) first = p;
  }
  // The pixel the index was read from is itself a match, so the first one cannot lie after it.
  // This also rules out the "none found" value before x and y are worked out from it.
  ASSERT_LE(first, size_t{3 * kSheetWidth + 70});

  TempDir dir;
  testing::WriteSample(dir);
  std::string png = dir.Write("edited.png", EncodePng(sheet));
  // TEXTURE.DAT exists already, and --force permits replacing it, so the missing colour is what
  // has to stop the write.
  ProgramRun run = Tool(
      {"textures", "import", png, dir.File("TEXTURE.PAL"), dir.File("TEXTURE.DAT"), "--force"});
  EXPECT_EQ(run.status, 1);
  std::string x = std::to_string(first % kSheetWidth), y = std::to_string(first / kSheetWidth);
  EXPECT_NE(run.err.find(std::to_string(count) + " pixels have colours " + dir.File("TEXTURE.PAL") +
                         " lacks; the first is at x " + x + ", y " + y),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("#010203"), std::string::npos) << run.err;
  // The way out: an RGB sheet takes the nearest colours (--by-index would
  // take the indices of a reordered table and scramble every texture).
  EXPECT_NE(run.err.find("nothing written. Save the sheet as RGB (without a colour table) and "
                         "import it again: each pixel then takes the nearest colour of " +
                         dir.File("TEXTURE.PAL")),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("--by-index"), std::string::npos) << run.err;
  EXPECT_TRUE(dir.Read("TEXTURE.DAT") == sample::SampleTextures())
      << "the texture file was written";
  EXPECT_FALSE(std::filesystem::exists(dir.File("TEXTURE.DAT.bak")));
}

// The page's replacement of one texture by a 64 x 64 RGB picture: the
// mapping of an RGB sheet, texel (t, c, r) from pixel (x = c, y = r), the
// other textures as the viewer shows them, and a complete file whatever the
// file was.
std::vector<uint8_t> PictureOfIndices(const std::vector<check::Rgb>& colours, int seed) {
  std::vector<uint8_t> rgb;
  for (int p = 0; p < 64 * 64; ++p) {
    // 7 and 256 have no common factor, so any 256 pixels in a row go through all 256 entries, and
    // the whole picture uses each entry 16 times. The seed shifts where the sequence starts.
    const check::Rgb c = colours[static_cast<size_t>((p * 7 + seed) % 256)];
    rgb.insert(rgb.end(), {c.r, c.g, c.b});
  }
  return rgb;
}

TEST(TextureReplace, OneTextureBecomesThePictureUprightInTheNearestColours) {
  const std::string palette = sample::SamplePalette();
  std::vector<std::string> warnings;
  const std::vector<check::Rgb> colours =
      check::WidenPalette(check::PaletteAsShown(palette, "P", warnings));
  const std::string file = ArbitraryTextures();
  const std::vector<uint8_t> picture = PictureOfIndices(colours, 3);
  // Neither texture holds the header, so no texel is overwritten and no warning is due. Texture 14
  // is the last, directly before the seven closing bytes.
  for (int texture : {5, 14}) {
    std::string replaced =
        check::ReplaceTexture(file, palette, texture, picture.data(), "T", "P", warnings);
    ASSERT_EQ(replaced.size(), format::kTextureFileBytes);
    EXPECT_TRUE(warnings.empty()) << warnings[0];
    for (int c = 0; c < 64; ++c) {
      for (int r = 0; r < 64; ++r) {
        // The picture is stored by rows and the texture by columns, so texel (c, r) comes from
        // pixel r * 64 + c. For c = 1, r = 2 that is pixel 129, index (903 + 3) % 256 = 138,
        // expected at offset 66 of the texture; a sideways picture would give 209 there.
        ASSERT_EQ(static_cast<uint8_t>(replaced[(texture - 1) * 4096 + 64 * c + r]),
                  static_cast<uint8_t>(((r * 64 + c) * 7 + 3) % 256))
            << "texture " << texture << " column " << c << " step " << r;
      }
    }
    // Everything else stays, the header and the seven bytes after the textures too.
    replaced.replace((texture - 1) * 4096, 4096, file, (texture - 1) * 4096, 4096);
    // With the old 4096 bytes put back, one comparison of the whole file covers everything outside
    // the replaced texture.
    EXPECT_TRUE(replaced == file) << "texture " << texture;
  }
}

TEST(TextureReplace, TextureOnesFirstTexelsBecomeTheHeaderAsOnImport) {
  const std::string palette = sample::SamplePalette();
  std::vector<std::string> warnings;
  const std::vector<check::Rgb> colours =
      check::WidenPalette(check::PaletteAsShown(palette, "P", warnings));
  const std::vector<uint8_t> picture = PictureOfIndices(colours, 0);
  const std::string replaced = check::ReplaceTexture(sample::SampleTextures(), palette, 1,
                                                     picture.data(), "T", "P", warnings);
  // Steps 0..6 of column 0 are pixels (0, 0..6): indices 0, 448, ... mod 256.
  EXPECT_EQ(replaced.substr(0, 7),
            format::TextureHeader(static_cast<uint16_t>(0xC0 | (0x80 << 8)),
                                  static_cast<uint16_t>(0x40 | (0x00 << 8))));
  // The picture has 0x00 at step 0 and 0xC0, 0x80 at steps 5 and 6, none of which fit the header,
  // yet they share one warning.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("type byte and length"), std::string::npos) << warnings[0];
  // Step 7 is the first texel the header leaves alone: pixel 7 * 64 = 448, index 3136 % 256 = 64.
  EXPECT_EQ(static_cast<uint8_t>(replaced[7]), static_cast<uint8_t>((7 * 64 * 7) % 256));
}

TEST(TextureReplace, AShortFileBecomesCompleteAndARefusedOneIsAnError) {
  const std::string palette = sample::SamplePalette();
  std::vector<std::string> warnings;
  const std::vector<uint8_t> picture(64 * 64 * 3, 200);
  // The cut keeps the header's seven bytes and 4096 after them, which is texture 1 and the first
  // seven texels of texture 2.
  std::string shortFile = sample::SampleTextures().substr(0, 7 + 4096);
  // The length must be lowered to match the cut, low byte first (0x1000). With the old 57,344 the
  // header would promise more than the file holds, and the file would be refused.
  shortFile[5] = 0x00;  // L = 4096
  shortFile[6] = 0x10;
  const std::string replaced =
      check::ReplaceTexture(shortFile, palette, 3, picture.data(), "T", "P", warnings);
  ASSERT_EQ(replaced.size(), format::kTextureFileBytes);
  EXPECT_EQ(replaced.substr(0, 7), sample::SampleTextures().substr(0, 7));  // L = 57,344 again
  EXPECT_EQ(replaced.substr(7, 4096), shortFile.substr(7, 4096));
  EXPECT_EQ(replaced[4096 + 7 + 100], '\0');  // texture 2: not in the file, palette colour 0
  EXPECT_FALSE(warnings.empty());
  // Six bytes are one too few for the header. The two calls after it try the numbers on either
  // side of the valid range 1 to 14.
  EXPECT_THROW(
      check::ReplaceTexture(std::string(6, '\0'), palette, 3, picture.data(), "T", "P", warnings),
      check::CheckError);
  EXPECT_THROW(check::ReplaceTexture(sample::SampleTextures(), palette, 15, picture.data(), "T",
                                     "P", warnings),
               check::CheckError);
  EXPECT_THROW(check::ReplaceTexture(sample::SampleTextures(), palette, 0, picture.data(), "T", "P",
                                     warnings),
               check::CheckError);
}

// The texture and palette commands take their files in opposite orders: a
// file in the other's place is named for what it is, and nothing is written.
TEST(TextureSheet, AFileInAnotherFilesPlaceIsNamedAndNothingIsWritten) {
  TempDir dir;
  testing::WriteSample(dir);
  const std::string dat = dir.File("TEXTURE.DAT"), pal = dir.File("TEXTURE.PAL");
  const std::string sheet = dir.File("sheet.png");
  // The sheet has to be a real export, since the cases below pass it both as the picture and in
  // the palette's place.
  ASSERT_EQ(Tool({"textures", "export", dat, pal, sheet}).status, 0);
  struct Case {
    std::vector<std::string> arguments;
    std::string says;
  } cases[] = {
      {{"textures", "export", pal, dat, dir.File("other.png")},
       "the texture file and the palette are given the other way round: " + dat +
           " is a texture file (type byte 0xFD) and " + pal +
           " is 768 bytes, the size of a palette; nothing written. The files go in this order: "
           "textures export TEXTURE.DAT TEXTURE.PAL SHEET.png"},
      {{"textures", "import", sheet, dat, pal, "--force"},
       dat + " is a texture file (type byte 0xFD), not a palette (768 bytes); nothing written. "
             "The files go in this order: textures import SHEET.png TEXTURE.PAL TEXTURE.DAT"},
      {{"textures", "import", sheet, sheet, dir.File("NEW.DAT")},
       sheet + " is a PNG picture, not a palette (768 bytes)"},
      {{"map", "render", dir.File("MAP.DAT"), pal, dat, dir.File("map.png")},
       "given the other way round"},
  };
  // Taken after the sheet is written, so the list must stay the same through every case: a new
  // output file or a backup would change it.
  const std::vector<std::string> before = dir.Names();
  for (const Case& c : cases) {
    ProgramRun run = Tool(c.arguments);
    EXPECT_EQ(run.status, 1) << c.arguments[1];
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(dir.Names(), before) << c.arguments[1];
  }
  // In the second import case the palette stands in the output's place with --force, so its
  // contents are compared as well as the names.
  EXPECT_TRUE(dir.Read("TEXTURE.PAL") == sample::SamplePalette());
}

// A texture file shorter than its header says: the bytes it holds and the
// bytes the header promises.
TEST(TextureSheet, AShortFileIsRefusedWithItsSizeAndTheSizePromised) {
  std::vector<std::string> warnings;
  // The message itself is compared, which EXPECT_THROW with a type does not do. The file has 7 +
  // 50 = 57 bytes where its header asks for 7 + 100 = 107.
  try {
    ExportTextureSheet(TextureFile(100, 50), sample::SamplePalette(), "T", "P", warnings);
    // Without this the test would pass if the export threw nothing, as the catch block would just
    // be skipped.
    FAIL() << "a short file was exported";
  } catch (const check::CheckError& error) {
    EXPECT_EQ(std::string(error.what()),
              "T: the file holds 57 bytes, but its header promises 7 + L = 107 (L = 100); the "
              "viewer stops with run-time error 54");
  }
}

}  // namespace
}  // namespace torveld::tool
