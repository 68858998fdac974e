// PNG pictures in memory: encode to bytes, decode from bytes. Indexed
// pictures keep their indices and their colour table as they are; every other
// kind of PNG is read as 8-bit RGB (grey widened, alpha dropped, 16 bits cut).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "check/rgb.h"

namespace torveld::tool {

struct PngImage {
  int width = 0;
  int height = 0;
  bool indexed = false;
  // Indexed: one palette index per pixel. RGB: three bytes per pixel.
  std::vector<uint8_t> pixels;
  // The colour table of an indexed picture (at most 256 entries).
  std::vector<check::Rgb> palette;
  // tEXt chunks, keyword and text.
  std::vector<std::pair<std::string, std::string>> texts;

  // The text of the chunk with this keyword, empty when there is none.
  std::string Text(const std::string& keyword) const;
};

// The PNG file's bytes. An indexed image must have a palette that covers
// every index it uses.
std::string EncodePng(const PngImage& image);

// Decode the bytes of a PNG file; `name` is used in the messages of the
// ToolError thrown for anything that is not a readable PNG.
PngImage DecodePng(const std::string& bytes, const std::string& name);

}  // namespace torveld::tool
