// ParseTextures on arbitrary bytes. Every input loads or ends with run-time
// error 54; a load fills the image from the bytes and nothing else, and the
// texel lookup stays inside the image for every address. LoadTextures of a
// file holding the same bytes gives the same image or the same error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#include "format/world_format.h"
#include "fuzz/fuzz_support.h"
#include "world/texture_file.h"

using namespace torveld;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::ScratchFile("TEXTURE.DAT");
  fuzz::WriteWholeFile(path, fuzz::Bytes(data, size));
  static const auto world = std::make_unique<engine::World>();
  static const auto fromFile = std::make_unique<engine::World>();
  *world = engine::World{};
  *fromFile = engine::World{};
  int parseError = 0, loadError = 0;
  try {
    world::ParseTextures(fuzz::Bytes(data, size), path, *world);
  } catch (const engine::RunTimeError& error) {
    parseError = error.number();
  }
  try {
    world::LoadTextures(path, *fromFile);
  } catch (const engine::RunTimeError& error) {
    loadError = error.number();
  }
  fuzz::Require(parseError == loadError, "the bytes and the file fail alike");
  fuzz::Require(
      std::memcmp(world->textureImage, fromFile->textureImage, sizeof world->textureImage) == 0,
      "the bytes and the file load alike");
  if (parseError != 0) {
    fuzz::Require(parseError == engine::kBadFileMode, "a short texture file is 54");
    return 0;
  }
  // The header, then L data bytes (at most a store's worth); the rest of the
  // store keeps the zeros of start-up.
  fuzz::Require(size >= format::kTextureHeaderBytes, "a loaded file has its header");
  size_t length =
      std::min<size_t>(data[format::kTextureLengthAt] | (data[format::kTextureLengthAt + 1] << 8),
                       format::kTextureStoreBytes);
  fuzz::Require(size >= format::kTextureHeaderBytes + length, "a loaded file holds its data");
  fuzz::Require(std::memcmp(world->textureImage, data, format::kTextureHeaderBytes + length) == 0,
                "the image holds the file's header and data");
  for (size_t i = format::kTextureHeaderBytes + length; i < format::kTextureFileBytes; ++i) {
    fuzz::Require(world->textureImage[i] == 0, "nothing past the data is loaded");
  }
  // Texture numbers 0..15 and every column and step, as a frame can ask.
  unsigned sum = 0;
  for (int t = 0; t <= 15; ++t) {
    for (int c = 0; c < 64; ++c) {
      for (int r = 0; r < 64; ++r) sum += world::TexelAt(*world, t, c, r);
    }
  }
  (void)sum;
  return 0;
}
