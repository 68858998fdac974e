// The facts of the three world files, written once: the viewer's loaders,
// the engine's arrays sized for what they hold, and the world tool all read
// them here. Nothing but numbers, so any part of the program may include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace torveld::format {

// The three files' names, in the world's directory.
inline constexpr std::string_view kMapFileName = "MAP.DAT";
inline constexpr std::string_view kTextureFileName = "TEXTURE.DAT";
inline constexpr std::string_view kPaletteFileName = "TEXTURE.PAL";

// --- MAP.DAT -----------------------------------------------------------------
// Text lines, a character per cell: "0" floor, "1".."9" walls, "A" the start.
// The first 16 lines are read and the first 16 characters of each; rows and
// columns count from 1. A 0x1A byte ends the data.
inline constexpr int kMapSide = 16;
inline constexpr char kMapStartMarker = 'A';
inline constexpr char kMapEndOfData = '\x1A';

// --- TEXTURE.DAT -------------------------------------------------------------
// A 7-byte header (type byte 0xFD, load segment, load offset, data length,
// each word low byte first), then the texels: fourteen 64 x 64 textures one
// after the other, each column by column, top to bottom.
inline constexpr int kTextureSide = 64;
inline constexpr int kTextureCount = 14;
inline constexpr int kTextureBytes = kTextureSide * kTextureSide;  // 4,096
inline constexpr int kTextureHeaderBytes = 7;
inline constexpr int kTextureLengthAt = 5;  // the data length's position in the header
inline constexpr uint8_t kTextureTypeByte = 0xFD;
inline constexpr int kTextureStoreBytes = kTextureCount * kTextureBytes;  // 57,344
inline constexpr int kTextureFileBytes = kTextureHeaderBytes + kTextureStoreBytes;
static_assert(kTextureStoreBytes == 57344 && kTextureFileBytes == 57351);

// The most of a world file that is not a regular file (a device such as
// /dev/zero gives bytes without end) the viewer reads: 1 MiB, far more than
// a map of 16 lines needs.
inline constexpr size_t kLongestDeviceRead = size_t{1} << 20;

// --- TEXTURE.PAL -------------------------------------------------------------
// Red, green and blue, 0..63 each, for the 256 palette entries in order.
inline constexpr int kPaletteEntries = 256;
inline constexpr int kPaletteBytes = 3 * kPaletteEntries;  // 768

// --- the palette entries the program draws with --------------------------------
inline constexpr uint8_t kCeilingColour = 36;
inline constexpr uint8_t kFloorColour = 215;
inline constexpr uint8_t kTitleColour = 160;        // the first title line and the help line
inline constexpr uint8_t kSecondTitleColour = 120;  // the second title line
inline constexpr uint8_t kWaitMessageColour = 161;  // while the tables are built
// (Text is drawn on colour 0, the cleared screen's.)

}  // namespace torveld::format
