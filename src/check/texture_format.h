// The texture file's layout, as the viewer reads it: a 7-byte header (type
// byte 0xFD, load segment, load offset, data length L, words little end
// first), then fourteen textures of 64 x 64 texels, column by column.
// Header-only and free of any picture library, so the sample world can be
// built on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/texture_header.h"
#include "format/world_format.h"

namespace torveld::check {

// The file's sizes from the world format, as the byte counts the tool works in.
using format::kTextureCount;
using format::kTextureSide;
using format::kTextureTypeByte;
inline constexpr size_t kTextureBytes = format::kTextureBytes;
inline constexpr size_t kTextureHeaderBytes = format::kTextureHeaderBytes;
inline constexpr size_t kTextureStoreBytes = format::kTextureStoreBytes;
inline constexpr size_t kTextureFileBytes = format::kTextureFileBytes;

using format::TextureHeader;

}  // namespace torveld::check
