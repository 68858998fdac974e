// Reading back the indexed PNGs the program writes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace torveld::testing {

struct IndexedPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;                  // palette indices, row by row
  std::vector<std::array<uint8_t, 3>> palette;  // the PLTE chunk
  uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// False when the file is not an 8-bit indexed PNG.
bool ReadIndexedPng(const std::string& path, IndexedPicture& picture);

}  // namespace torveld::testing
