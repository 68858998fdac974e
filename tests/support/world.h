// Small worlds for tests: a closed grid set straight into a run's engine
// state, and the three files of a world written into a directory.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_state.h"

namespace torveld::testing {

// A wall cell (x, y) with its value.
struct Wall {
  int x, y, value;
};

// Start `state` afresh with its tables built and a map whose border cells
// are walls of value 1 and whose inner cells are open but for `walls`.
void SetUpClosedWorld(engine::State& state, const std::vector<Wall>& walls = {});

// Fill the texture image with a pattern in which every texel of textures
// 1..14 tells its texture, column and step apart from its neighbours.
void FillTexturePattern(engine::World& world);
uint8_t PatternTexel(int texture, int column, int step);

// The text of a 16-line map with CR LF line ends: border walls of value 1,
// the marker at (markerX, markerY) (none when 0), and `walls` inside.
std::string ClosedMapText(int markerX, int markerY, const std::vector<Wall>& walls = {});

// A complete texture file (header 0xFD, L = 57,344) holding the pattern.
std::string PatternTextureFile();
// A palette file of 768 bytes in which entry e is (e & 63, (e >> 2) & 63, 63 - (e & 63)).
std::string TestPaletteFile();

}  // namespace torveld::testing
