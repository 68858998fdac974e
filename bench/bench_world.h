// The world the benchmarks run on: the sample world that torveld-tool makes,
// with walls near and far.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display/display.h"
#include "engine/engine_state.h"
#include "run/session.h"

namespace torveld::bench {

// MAP.DAT, TEXTURE.PAL and TEXTURE.DAT, as name and bytes.
std::vector<std::pair<std::string, std::string>> WorldFiles();

// "sample world", for the benchmark's label.
const char* WorldName();

// Write the three files into `directory`.
void WriteWorld(const std::string& directory);

// The engine started on the world in a fresh directory, as the program does
// (arrays, palette, map, textures, tables, the first frame), drawing on
// `screen`, for as long as the returned session lives.
[[nodiscard]] std::unique_ptr<run::Session> StartEngineOn(display::Display& screen);

// Player positions of the world to render from: the centre of every open
// cell of `world`, each with the angles 0, 60, ..., 1860.
struct View {
  int x, y, angle;
};
std::vector<View> FixedViews(const engine::World& world);

}  // namespace torveld::bench
