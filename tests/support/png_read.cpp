/*
 * Reads a PNG through libpng's simplified interface and refuses one without a colour map instead
 * of converting it.
 */
#include "support/png_read.h"

#include <png.h>

#include <cstdio>

namespace torveld::testing {

bool ReadIndexedPng(const std::string& path, IndexedPicture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  if (!(image.format & PNG_FORMAT_FLAG_COLORMAP)) {
    png_image_free(&image);
    return false;
  }
  // Both sizes below depend on this format: one byte for a pixel, three for a colour.
  image.format = PNG_FORMAT_RGB_COLORMAP;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.pixels.assign(PNG_IMAGE_SIZE(image), 0);
  std::vector<uint8_t> colormap(PNG_IMAGE_COLORMAP_SIZE(image));
  // Stride 0 packs the rows without padding, as At() expects.
  if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, colormap.data())) {
    return false;
  }
  picture.palette.clear();
  for (size_t i = 0; i + 2 < colormap.size(); i += 3) {
    picture.palette.push_back({colormap[i], colormap[i + 1], colormap[i + 2]});
  }
  return true;
}

}  // namespace torveld::testing
