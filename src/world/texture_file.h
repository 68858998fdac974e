// The texture file: a 7-byte header (type byte, load segment, load offset,
// data length L) and L texel bytes that fill the texture store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/engine_state.h"
#include "format/world_format.h"
#include "world/file_access.h"

namespace torveld::world {

// Read the texture file into the world's textureImage: header bytes 0..6,
// data byte i at store byte i. Errors 53, 76, 70, 75 and 54 (shorter than 7 or
// than 7 + L).
void LoadTextures(const std::string& fileName, engine::World& world);
// The same from any input (world/file_access.h); a missing one is 53.
void LoadTextures(const WorldInput& input, engine::World& world);
// The same on the file's bytes, `name` naming them in the error's report.
void ParseTextures(std::string_view bytes, const std::string& name, engine::World& world);

// The texel of texture t (1-based), column c, step r: image byte
// (t - 1) * 4096 + 64c + r. Outside the image it reads palette index 0.
uint8_t TexelAt(const engine::World& world, int texture, int column, int step);

}  // namespace torveld::world
