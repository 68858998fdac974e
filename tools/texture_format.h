// The texture file's layout, as the viewer reads it: a 7-byte header (type
// byte 0xFD, load segment, load offset, data length L, words little end
// first), then fourteen textures of 64 x 64 texels, column by column.
// Header-only and free of any picture library, so the sample world can be
// built on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "world/world_format.h"

namespace torveld::tool {

// The file's sizes from the world format, as the byte counts the tool works in.
using world::kTextureCount;
using world::kTextureSide;
using world::kTextureTypeByte;
inline constexpr size_t kTextureBytes = world::kTextureBytes;
inline constexpr size_t kTextureHeaderBytes = world::kTextureHeaderBytes;
inline constexpr size_t kTextureStoreBytes = world::kTextureStoreBytes;
inline constexpr size_t kTextureFileBytes = world::kTextureFileBytes;

// The header of a complete file: 0xFD, segment, offset, L = 57,344.
inline std::string TextureHeader(uint16_t segment, uint16_t offset) {
  std::string header;
  header.push_back(static_cast<char>(kTextureTypeByte));
  for (uint16_t word : {segment, offset, static_cast<uint16_t>(kTextureStoreBytes)}) {
    header.push_back(static_cast<char>(word & 0xFF));
    header.push_back(static_cast<char>(word >> 8));
  }
  return header;
}

}  // namespace torveld::tool
