// The texture file as the viewer draws from it, and the one rule by which
// texels become a complete file again: the tool's `textures import` and the
// page's texture replacement both write through it.
//
// Texel (t, c, r) is byte (t - 1) * 4096 + 64c + r of the file itself, counted
// from offset 0, so the seven header bytes are texels (1, 0, 0..6). When those
// seven are drawn (a sheet, a picture), they become the header again: the type
// byte 0xFD and the length 57,344 are fixed, the four in between are taken as
// the load segment and offset (which the viewer never examines).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "format/world_format.h"

namespace torveld::check {

// The file image the viewer draws from: the 7 header bytes, then the store
// as loaded (data bytes up to L, at most 57,344, and 0 after them). Throws
// CheckError when the viewer would refuse the file (shorter than 7, or than
// 7 + min(L, 57,344)); adds warnings for what it would silently change.
std::array<uint8_t, format::kTextureFileBytes> TextureImageAsShown(
    const std::string& bytes, const std::string& name, std::vector<std::string>& warnings);

// A complete texture file (57,351 bytes) whose texels are all written, the
// first seven included: those seven become the header as above. A warning
// (naming `drawnName`) says when the drawn ones differ from what is written.
void WriteHeaderOverDrawnTexels(std::string& file, const std::string& drawnName,
                                std::vector<std::string>& warnings);

// Texture `texture` (1..14) replaced by a 64 x 64 picture of 8-bit RGB,
// `rgb` row by row (x across is the texture column, y down the step), each
// pixel the nearest colour of the palette: the complete file that results.
// The other textures stay as the viewer shows them.
std::string ReplaceTexture(const std::string& textureBytes, const std::string& paletteBytes,
                           int texture, const uint8_t* rgb, const std::string& textureName,
                           const std::string& paletteName, std::vector<std::string>& warnings);

}  // namespace torveld::check
