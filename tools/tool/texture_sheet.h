// The texture file as a picture: a sheet of 7 x 2 textures, 448 x 128
// pixels, texture t at x = ((t - 1) mod 7) * 64, y = ((t - 1) div 7) * 64,
// texture column c across and step r down, so every texture stands upright.
//
// The sheet shows what the viewer shows, the seven header bytes as texels
// (1, 0, 0..6); on import those seven pixels become the header again by the
// rule of texture_image.h. The
// seven bytes after the last texture (loaded by the viewer, shown nowhere)
// travel in a text chunk of the sheet, so export followed by import gives a
// complete file back byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "check/palette_mapping.h"
#include "check/texture_image.h"
#include "files/file_io.h"
#include "format/world_format.h"
#include "tool/png_io.h"

namespace torveld::tool {

inline constexpr int kSheetWidth = 448;
inline constexpr int kSheetHeight = 128;
inline constexpr const char* kTailKeyword = "Torveld texture tail";

// The texture and the palette commands take their files in opposite orders,
// so one is easily given in the other's place. A file that is plainly not
// what its place wants (a texture file or a picture as the palette, a
// palette as the textures; nullptr: not given) is a ToolError that says
// which file is which: `usage` is the command's files in their order.
void CheckFileRoles(const files::FileHead* textures, const std::string& textureName,
                    const files::FileHead* palette, const std::string& paletteName,
                    const std::string& usage);

// Top-left pixel of texture t (1..14) on the sheet.
inline int SheetX(int texture) {
  return ((texture - 1) % 7) * format::kTextureSide;
}
inline int SheetY(int texture) {
  return ((texture - 1) / 7) * format::kTextureSide;
}

// TEXTURE.DAT + TEXTURE.PAL bytes -> indexed PNG bytes of the sheet.
std::string ExportTextureSheet(const std::string& textureBytes, const std::string& paletteBytes,
                               const std::string& textureName, const std::string& paletteName,
                               std::vector<std::string>& warnings);

// How an indexed sheet's pixels become texels. A paint program that saves
// the sheet again may reorder its colour table: by colour, each pixel
// becomes the palette entry of its exact colour (its own index when that
// entry has the colour, else the lowest entry that has it), so the order of
// the table does not matter. By index, the indices are taken as they are.
enum class SheetReading { kByColour, kByIndex };

// Sheet PNG + TEXTURE.PAL bytes -> a complete texture file (57,351 bytes).
// An indexed sheet is read as `reading` says: by colour, a pixel whose
// colour the palette lacks is a ToolError that says how many there are and
// where the first is. An RGB sheet is mapped to the nearest palette colours.
std::string ImportTextureSheet(const std::string& pngBytes, const std::string& paletteBytes,
                               const std::string& sheetName, const std::string& paletteName,
                               std::vector<std::string>& warnings,
                               SheetReading reading = SheetReading::kByColour);

}  // namespace torveld::tool
