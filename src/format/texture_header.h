// The header of a complete texture file, as the world tool and the sample
// world write it.
#pragma once

#include <cstdint>
#include <string>

#include "format/world_format.h"

namespace torveld::format {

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

}  // namespace torveld::format
