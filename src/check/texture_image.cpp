/*
 * Builds the texture file as the viewer sees it and puts a new picture into it.
 * TextureImageAsShown settles a short or overlong store into an image of fixed size,
 * ReplaceTexture maps the picture to palette indices and writes them into that image, and
 * WriteHeaderOverDrawnTexels comes last, because texels and header share the first seven bytes.
 * Files the viewer would stop on end in a CheckError; smaller departures are added to the caller's
 * warnings.
 */
#include "check/texture_image.h"

#include <algorithm>

#include "check/check_error.h"
#include "check/palette_mapping.h"
#include "files/quoted.h"
#include "format/texture_header.h"

namespace torveld::check {
namespace {

// The casts keep a byte of 0x80 or more from being sign-extended where char is signed. The caller
// makes sure that at + 1 is in range.
uint16_t Word(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

}  // namespace

std::array<uint8_t, format::kTextureFileBytes> TextureImageAsShown(
    const std::string& bytes, const std::string& name, std::vector<std::string>& warnings) {
  if (bytes.size() < format::kTextureHeaderBytes) {
    throw CheckError(files::Quoted(name) + ": " + std::to_string(bytes.size()) +
                     " bytes, shorter than the 7-byte header; the viewer stops with run-time "
                     "error 54");
  }
  size_t length = Word(bytes, format::kTextureLengthAt);
  size_t loaded = std::min(length, static_cast<size_t>(format::kTextureStoreBytes));
  // Also the bound for the copy below, which reads exactly this many bytes.
  if (bytes.size() < format::kTextureHeaderBytes + loaded) {
    throw CheckError(files::Quoted(name) + ": the file holds " + std::to_string(bytes.size()) +
                     " bytes, but its header promises 7 + L = " +
                     std::to_string(format::kTextureHeaderBytes + loaded) + " (L = " +
                     std::to_string(length) + "); the viewer stops with run-time error 54");
  }
  if (length > format::kTextureStoreBytes) {
    warnings.push_back(files::Quoted(name) + ": L = " + std::to_string(length) +
                       " is more than the store holds (57344); the excess is not loaded");
  } else if (length < format::kTextureStoreBytes) {
    warnings.push_back(files::Quoted(name) + ": L = " + std::to_string(length) +
                       "; store bytes from there on are 0 (palette colour 0)");
  }
  // Starts as zeros, so with L = 4096 the bytes from 4103 onward stay 0.
  std::array<uint8_t, format::kTextureFileBytes> image{};
  for (size_t i = 0; i < format::kTextureHeaderBytes + loaded; ++i)
    image[i] = static_cast<uint8_t>(bytes[i]);
  return image;
}

void WriteHeaderOverDrawnTexels(std::string& file, const std::string& drawnName,
                                std::vector<std::string>& warnings) {
  const std::string drawn = file.substr(0, format::kTextureHeaderBytes);
  const std::string header = format::TextureHeader(Word(drawn, 1), Word(drawn, 3));
  if (drawn != header) {
    warnings.push_back(files::Quoted(drawnName) +
                       ": texture 1, column 0, steps 0, 5 and 6 are the file's type byte and "
                       "length; they are written as 253, 0 and 224, not as drawn");
  }
  file.replace(0, format::kTextureHeaderBytes, header);
}

std::string ReplaceTexture(const std::string& textureBytes, const std::string& paletteBytes,
                           int texture, const uint8_t* rgb, const std::string& textureName,
                           const std::string& paletteName, std::vector<std::string>& warnings) {
  // Must come first: texture 0 would make the unsigned base below wrap around.
  if (texture < 1 || texture > format::kTextureCount) {
    throw CheckError("texture " + std::to_string(texture) + ": the file holds textures 1 to 14");
  }
  const std::array<uint8_t, format::kTextureFileBytes> image =
      TextureImageAsShown(textureBytes, textureName, warnings);
  std::string file(image.begin(), image.end());
  const std::vector<uint8_t> indices =
      MapRgbToPalette(WidenPalette(PaletteAsShown(paletteBytes, paletteName, warnings)), rgb,
                      static_cast<size_t>(format::kTextureSide) * format::kTextureSide)
          .indices;
  // Counted from offset 0 with no header skipped, so texture 1 begins on the header bytes and
  // texture 2 at 4096.
  const size_t base = static_cast<size_t>(texture - 1) * format::kTextureBytes;
  for (int c = 0; c < format::kTextureSide; ++c) {
    for (int r = 0; r < format::kTextureSide; ++r) {
      // Swaps rows for columns: the pixel at x = 3, y = 2 is indices[131] and goes to base + 194.
      file[base + static_cast<size_t>(format::kTextureSide) * c + r] =
          static_cast<char>(indices[static_cast<size_t>(r) * format::kTextureSide + c]);
    }
  }
  // After the loop, since a new texture 1 has just put palette indices where the header belongs.
  WriteHeaderOverDrawnTexels(file, "the picture for texture " + std::to_string(texture), warnings);
  return file;
}

}  // namespace torveld::check
