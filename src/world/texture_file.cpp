#include "world/texture_file.h"

#include <cstring>

#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#include "format/world_format.h"
#include "world/file_access.h"

namespace torveld::world {

// The header's type byte and load address are not examined: every file of
// this kind loads its data to the start of the store. The data length says
// how much comes; a length beyond the store's size would run past it, so only
// a store's worth is read (the file must hold that much) and the rest is left
// unread.
static void ReadTextures(const WorldInput& input, const std::string& fileName,
                         engine::World& world) {
  world::OpenFile file = world::OpenForReading(input, engine::Step::kTextureOpen);
  uint8_t header[format::kTextureHeaderBytes];
  if (world::ReadBlock(file, header, sizeof header, engine::Step::kTextureHeaderRead) <
      sizeof header) {
    engine::FailOn(fileName, engine::kBadFileMode, 0, "shorter than its 7-byte header",
                   engine::Step::kTextureHeaderShort);
  }
  std::memcpy(world.textureImage, header, sizeof header);
  // The data length, low byte first.
  size_t length = size_t{header[format::kTextureLengthAt]} |
                  (size_t{header[format::kTextureLengthAt + 1]} << 8);
  if (length > static_cast<size_t>(format::kTextureStoreBytes)) {
    length = format::kTextureStoreBytes;
  }
  // A short file keeps what it delivered in the store; the error ends the
  // program anyway.
  if (const size_t got =
          world::ReadBlock(file, world.textureStore(), length, engine::Step::kTextureRead);
      got < length) {
    const size_t held = sizeof header + got, promised = sizeof header + length;
    const std::string shortBy = "shorter than its header says: the file holds " +
                                std::to_string(held) +
                                " bytes, its header promises 7 + L = " + std::to_string(promised);
    engine::FailOn(fileName, engine::kBadFileMode, 0, shortBy, engine::Step::kTextureShort);
  }
}

void LoadTextures(const WorldInput& input, engine::World& world) {
  ReadTextures(input, input.name, world);
}

void LoadTextures(const std::string& fileName, engine::World& world) {
  LoadTextures(WorldInput::File(fileName), world);
}

void ParseTextures(std::string_view bytes, const std::string& name, engine::World& world) {
  LoadTextures(WorldInput::Bytes(name, bytes), world);
}

// Texel (t, c, r) is image byte (t - 1) * 4096 + 64c + r; the image begins
// with the 7 header bytes, so texture 1's first seven texels show them. Any
// address outside the image (texture 0 of a column without a hit, the far
// part of texture 15) reads palette index 0.
uint8_t TexelAt(const engine::World& world, int texture, int column, int step) {
  long position = (static_cast<long>(texture) - 1) * format::kTextureBytes +
                  long{format::kTextureSide} * column + step;
  if (position < 0 || position >= format::kTextureFileBytes) return 0;
  return world.textureImage[position];
}

}  // namespace torveld::world
