/*
 * Converts between a texture file and a 448 x 128 PNG sheet that shows the textures in rows of
 * seven. Export copies each texel to its pixel as a palette index; import decodes the sheet, finds
 * one palette index per pixel by index, by equal colour or by nearest colour, and writes the
 * texels back. Both directions use the same two offset functions, so a change to either function
 * affects both. The seven bytes behind the texels have no pixel and travel as hexadecimal text in
 * the PNG. Problems that still allow a result go to the caller's warnings; others throw ToolError.
 */
#include "tool/texture_sheet.h"

#include <cstdio>

#include "check/palette_mapping.h"
#include "display/hex_digit.h"
#include "files/quoted.h"
#include "format/world_format.h"
#include "tool/tool_error.h"

namespace torveld::tool {
namespace {

// Two upper-case digits a byte with nothing between, so the 7 tail bytes give 14 characters, the
// length ParseHex asks for.
std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    text += pair;
  }
  return text;
}

// Parse exactly `count` bytes of hexadecimal text; false if it is not that.
bool ParseHex(const std::string& text, uint8_t* into, size_t count) {
  if (text.size() != 2 * count) return false;
  for (size_t i = 0; i < count; ++i) {
    unsigned value = 0;
    for (int k = 0; k < 2; ++k) {
      char ch = text[2 * i + k];
      int digit = display::HexDigitValue(ch);
      if (digit < 0) return false;
      // The second digit moves the first one up: "1F" gives 1, then 1 * 16 + 15 = 31.
      value = value * 16 + static_cast<unsigned>(digit);
    }
    into[i] = static_cast<uint8_t>(value);
  }
  return true;
}

// Steps run down the sheet, so neighbouring steps of a column are kSheetWidth pixels apart.
size_t SheetPixel(int texture, int column, int step) {
  return static_cast<size_t>(SheetY(texture) + step) * kSheetWidth + SheetX(texture) + column;
}

// The file goes column by column: neighbouring steps are adjacent bytes, the reverse of the
// sheet's row order. Textures count from 1; column 6, step 3 of texture 2 lies 64 * 6 + 3 = 387
// bytes past that texture's start.
size_t FileByte(int texture, int column, int step) {
  return static_cast<size_t>(texture - 1) * format::kTextureBytes + format::kTextureSide * column +
         step;
}

// "x 70, y 3 (texture 2, column 6, step 3)".
std::string SheetPosition(size_t pixel) {
  // Undoes SheetPixel. Pixel 1414 is 3 * 448 + 70, so x is 70 and y is 3; the texture is 3 / 64 *
  // 7 + 70 / 64 + 1 = 2 in whole numbers, and 70 % 64 gives column 6.
  int x = static_cast<int>(pixel % kSheetWidth), y = static_cast<int>(pixel / kSheetWidth);
  int texture = (y / format::kTextureSide) * 7 + x / format::kTextureSide + 1;
  return "x " + std::to_string(x) + ", y " + std::to_string(y) + " (texture " +
         std::to_string(texture) + ", column " + std::to_string(x % format::kTextureSide) +
         ", step " + std::to_string(y % format::kTextureSide) + ")";
}

std::string HexColour(check::Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
  return text;
}

// The palette entry of each pixel's colour, for an indexed sheet.
std::vector<uint8_t> IndicesByColour(const PngImage& sheet, const std::vector<check::Rgb>& palette,
                                     const std::string& sheetName, const std::string& paletteName) {
  // For each entry of the sheet's colour table, the palette entry of the
  // same colour: its own index when that entry has it, else the lowest; -1
  // when the palette lacks it.
  std::vector<int> entryOf(sheet.palette.size(), -1);
  for (size_t i = 0; i < sheet.palette.size(); ++i) {
    // A palette may hold a colour twice, so the same index is tried first; an unchanged sheet then
    // gets its original indices back. If entries 3 and 9 are both black, a black sheet entry 9
    // stays 9, while a black sheet entry 12 becomes 3 when palette entry 12 is another colour.
    if (i < palette.size() && palette[i] == sheet.palette[i]) {
      entryOf[i] = static_cast<int>(i);
      continue;
    }
    for (size_t e = 0; e < palette.size() && entryOf[i] < 0; ++e) {
      if (palette[e] == sheet.palette[i]) entryOf[i] = static_cast<int>(e);
    }
  }
  std::vector<uint8_t> indices(sheet.pixels.size());
  size_t lacking = 0, first = 0;
  for (size_t p = 0; p < sheet.pixels.size(); ++p) {
    uint8_t index = sheet.pixels[p];
    int entry = index < entryOf.size() ? entryOf[index] : -1;
    if (entry < 0) {
      // The scan goes on after the first miss so that the message can give the full count along
      // with the first position.
      if (lacking++ == 0) first = p;
      continue;
    }
    indices[p] = static_cast<uint8_t>(entry);
  }
  if (lacking > 0) {
    uint8_t index = sheet.pixels[first];
    std::string colour = index < sheet.palette.size()
                             ? "colour " + HexColour(sheet.palette[index])
                             : "index " + std::to_string(index) + ", beyond its colour table";
    throw ToolError(files::Quoted(sheetName) + ": " + std::to_string(lacking) +
                    (lacking == 1 ? " pixel has a colour " : " pixels have colours ") +
                    paletteName + " lacks; the first is at " + SheetPosition(first) + ", " +
                    colour +
                    "; nothing written. Save the sheet as RGB (without a colour table) and import "
                    "it again: each pixel then takes the nearest colour of " +
                    paletteName);
  }
  return indices;
}

// What a file given in the wrong place is, in words, or empty when it may be
// what its place wants.
std::string LooksLikeOtherFile(const files::FileHead& file, bool wantPalette) {
  const std::string& bytes = file.bytes;
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  if (bytes.rfind("\x89PNG", 0) == 0) return "a PNG picture";
  if (bytes.rfind("GIMP Palette", 0) == 0) return "a GIMP palette";
  // The file must be larger than a palette, so a 768-byte palette whose first byte happens to
  // equal the type byte is not taken for a texture file. The empty test guards bytes[0].
  const bool textureLike = file.size > format::kPaletteBytes && !bytes.empty() &&
                           static_cast<uint8_t>(bytes[0]) == format::kTextureTypeByte;
  if (wantPalette && textureLike) return "a texture file (type byte 0xFD)";
  if (!wantPalette && file.size == format::kPaletteBytes) return "768 bytes, the size of a palette";
  return {};
}

}  // namespace

// Either head may be null, and that file then raises no objection. A normal return means only that
// neither file was recognised as something else, not that its contents are valid.
void CheckFileRoles(const files::FileHead* textures, const std::string& textureName,
                    const files::FileHead* palette, const std::string& paletteName,
                    const std::string& usage) {
  const std::string paletteIs = palette ? LooksLikeOtherFile(*palette, true) : "";
  const std::string texturesAre = textures ? LooksLikeOtherFile(*textures, false) : "";
  std::string problem;
  if (!paletteIs.empty() && !texturesAre.empty()) {
    problem = "the texture file and the palette are given the other way round: " + paletteName +
              " is " + paletteIs + " and " + textureName + " is " + texturesAre;
  } else if (!paletteIs.empty()) {
    problem = paletteName + " is " + paletteIs + ", not a palette (768 bytes)";
  } else if (!texturesAre.empty()) {
    problem = textureName + " is " + texturesAre + ", not a texture file";
  }
  if (!problem.empty())
    throw ToolError(problem + "; nothing written. The files go in this order: " + usage);
}

std::string ExportTextureSheet(const std::string& textureBytes, const std::string& paletteBytes,
                               const std::string& textureName, const std::string& paletteName,
                               std::vector<std::string>& warnings) {
  std::array<uint8_t, format::kTextureFileBytes> file =
      check::TextureImageAsShown(textureBytes, textureName, warnings);
  // Exactly 57351 bytes end at offset 57350 and give no warning; longer input is still exported.
  if (textureBytes.size() > format::kTextureFileBytes) {
    warnings.push_back(files::Quoted(textureName) +
                       ": bytes after offset 57350 are not part of the sheet");
  }
  PngImage sheet;
  sheet.width = kSheetWidth;
  sheet.height = kSheetHeight;
  sheet.indexed = true;
  sheet.palette = check::WidenPalette(check::PaletteAsShown(paletteBytes, paletteName, warnings));
  sheet.pixels.resize(static_cast<size_t>(kSheetWidth) * kSheetHeight);
  for (int t = 1; t <= format::kTextureCount; ++t) {
    for (int c = 0; c < format::kTextureSide; ++c) {
      for (int r = 0; r < format::kTextureSide; ++r)
        sheet.pixels[SheetPixel(t, c, r)] = file[FileByte(t, c, r)];
    }
  }
  // The texels end at 57351 - 7 = 57344 = 448 * 128, one for each pixel, so the bytes after them
  // need this chunk. Import looks it up by the same keyword.
  sheet.texts.emplace_back(
      kTailKeyword, Hex(file.data() + format::kTextureStoreBytes, format::kTextureHeaderBytes));
  return EncodePng(sheet);
}

std::string ImportTextureSheet(const std::string& pngBytes, const std::string& paletteBytes,
                               const std::string& sheetName, const std::string& paletteName,
                               std::vector<std::string>& warnings, SheetReading reading) {
  PngImage sheet = DecodePng(pngBytes, sheetName);
  // Checked before any pixel is addressed, as the offsets from SheetPixel fit only this size.
  if (sheet.width != kSheetWidth || sheet.height != kSheetHeight) {
    throw ToolError(files::Quoted(sheetName) + ": " + std::to_string(sheet.width) + " x " +
                    std::to_string(sheet.height) + " pixels; a texture sheet is 448 x 128");
  }
  std::vector<check::Rgb> palette =
      check::WidenPalette(check::PaletteAsShown(paletteBytes, paletteName, warnings));
  // An RGB sheet has 448 * 128 * 3 = 172032 bytes, which gives 57344 indices.
  std::vector<uint8_t> indices(sheet.pixels.size() / (sheet.indexed ? 1 : 3));
  if (sheet.indexed && reading == SheetReading::kByIndex) {
    indices = sheet.pixels;
    int differing = 0;
    // Entries that no pixel uses are compared too. The loop reads palette[e] for each sheet entry,
    // so the palette must be at least as long as the sheet's colour table.
    for (size_t e = 0; e < sheet.palette.size(); ++e)
      differing += !(sheet.palette[e] == palette[e]);
    if (differing > 0) {
      warnings.push_back(files::Quoted(sheetName) + ": its colour table differs from " +
                         paletteName + " in " + std::to_string(differing) +
                         " entries; the indices are taken as they are");
    }
  } else if (sheet.indexed) {
    indices = IndicesByColour(sheet, palette, sheetName, paletteName);
  } else {
    const check::RgbMapping mapped =
        check::MapRgbToPalette(palette, sheet.pixels.data(), indices.size());
    indices = mapped.indices;
    if (mapped.inexact > 0) {
      const size_t first = mapped.firstInexact;
      // firstInexact counts pixels, not bytes: the colour of pixel 10 is at bytes 30 to 32.
      const check::Rgb firstColour{sheet.pixels[3 * first], sheet.pixels[3 * first + 1],
                                   sheet.pixels[3 * first + 2]};
      warnings.push_back(files::Quoted(sheetName) + ": " + std::to_string(mapped.inexact) +
                         (mapped.inexact == 1 ? " pixel has a colour " : " pixels have colours ") +
                         paletteName + " lacks and took the nearest it has; the first is at " +
                         SheetPosition(first) + ", " + HexColour(firstColour) +
                         ", which became entry " + std::to_string(indices[first]) + ", " +
                         HexColour(palette[indices[first]]));
    }
  }

  std::string file(format::kTextureFileBytes, '\0');
  for (int t = 1; t <= format::kTextureCount; ++t) {
    for (int c = 0; c < format::kTextureSide; ++c) {
      for (int r = 0; r < format::kTextureSide; ++r)
        file[FileByte(t, c, r)] = static_cast<char>(indices[SheetPixel(t, c, r)]);
    }
  }
  // Has to follow the loop above, which sets each texel byte and would overwrite anything placed
  // there earlier.
  check::WriteHeaderOverDrawnTexels(file, sheetName, warnings);

  // Stays all zero, without a warning, when the sheet carries no tail text or an empty one.
  uint8_t tail[format::kTextureHeaderBytes] = {};
  std::string tailText = sheet.Text(kTailKeyword);
  if (!tailText.empty() && !ParseHex(tailText, tail, format::kTextureHeaderBytes)) {
    warnings.push_back(files::Quoted(sheetName) + ": the \"" + std::string(kTailKeyword) +
                       "\" text is not 7 hexadecimal bytes; the last 7 bytes are written as 0");
  }
  for (size_t i = 0; i < format::kTextureHeaderBytes; ++i)
    file[format::kTextureStoreBytes + i] = static_cast<char>(tail[i]);
  return file;
}

}  // namespace torveld::tool
