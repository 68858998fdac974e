// The texture file's layout, as the viewer reads it: a 7-byte header (type
// byte 0xFD, load segment, load offset, data length L, words little end
// first), then fourteen textures of 64 x 64 texels, column by column.
// Header-only and free of any picture library, so the sample world can be
// built on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace torveld::tool {

inline constexpr int kTextureCount = 14;
inline constexpr int kTextureSide = 64;
inline constexpr size_t kTextureBytes = 4096;
inline constexpr size_t kTextureHeaderBytes = 7;
inline constexpr size_t kTextureStoreBytes = 57344;
inline constexpr size_t kTextureFileBytes = kTextureHeaderBytes + kTextureStoreBytes;
inline constexpr uint8_t kTextureTypeByte = 0xFD;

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
