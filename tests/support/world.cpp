/*
 * Builds the same kind of closed 16 by 16 world in two forms: directly in an engine `State`, and
 * as the text and bytes of world files. `PatternTexel` is shared by both forms, so a texel
 * expected from the file can be computed the same way as one in memory. Texel offsets run by
 * texture, then column, then step.
 */
#include "support/world.h"

#include "engine/angle_tables.h"
#include "engine/engine_state.h"

namespace torveld::testing {

using namespace torveld::engine;

void SetUpClosedWorld(State& state, const std::vector<Wall>& walls) {
  state = State{};
  BuildTables(state.tables);
  int16_t* const mapGrid = state.world.mapGrid;
  for (int y = 1; y <= 16; ++y) {
    for (int x = 1; x <= 16; ++x) {
      bool border = x == 1 || x == 16 || y == 1 || y == 16;
      // Cells count from 1 with a stride of 17, so (1, 1) is index 18 and (16, 16) is 288. Row 0
      // and column 0 keep what `State{}` gave them.
      mapGrid[y * 17 + x] = border ? 1 : 0;
    }
  }
  // Applied after the border, so an entry may also replace a border cell, and a later entry for
  // the same cell wins.
  for (const Wall& wall : walls) mapGrid[wall.y * 17 + wall.x] = static_cast<int16_t>(wall.value);
  FillTexturePattern(state.world);
}

uint8_t PatternTexel(int texture, int column, int step) {
  return static_cast<uint8_t>((texture * 97 + column * 13 + step * 7 + (step >> 3)) & 0xFF);
}

void FillTexturePattern(World& world) {
  for (int t = 1; t <= 14; ++t) {
    for (int c = 0; c < 64; ++c) {
      for (int r = 0; r < 64; ++r)
        world.textureImage[(t - 1) * 4096 + 64 * c + r] = PatternTexel(t, c, r);
    }
  }
}

std::string ClosedMapText(int markerX, int markerY, const std::vector<Wall>& walls) {
  std::string map;
  for (int y = 1; y <= 16; ++y) {
    for (int x = 1; x <= 16; ++x) {
      char cell = (x == 1 || x == 16 || y == 1 || y == 16) ? '1' : '0';
      for (const Wall& wall : walls) {
        // The value becomes a single digit, so it has to be 0..9.
        if (wall.x == x && wall.y == y) cell = static_cast<char>('0' + wall.value);
      }
      // Tested last, so the marker wins over a wall in the same cell.
      if (x == markerX && y == markerY) cell = 'A';
      map += cell;
    }
    map += "\r\n";
  }
  return map;
}

std::string PatternTextureFile() {
  std::string file(7 + 57344, '\0');
  for (int t = 1; t <= 14; ++t) {
    for (int c = 0; c < 64; ++c) {
      for (int r = 0; r < 64; ++r) {
        // Texels are placed from byte 0, not after the header. The header then covers the first
        // seven texels of texture 1, and the last seven bytes of the file stay zero.
        file[static_cast<size_t>((t - 1) * 4096 + 64 * c + r)] =
            static_cast<char>(PatternTexel(t, c, r));
      }
    }
  }
  const unsigned char header[7] = {0xFD, 0x00, 0xA0, 0x00, 0x00, 0x00, 0xE0};
  for (int i = 0; i < 7; ++i) file[static_cast<size_t>(i)] = static_cast<char>(header[i]);
  return file;
}

std::string TestPaletteFile() {
  std::string palette;
  for (int e = 0; e < 256; ++e) {
    palette += static_cast<char>(e & 63);
    palette += static_cast<char>((e >> 2) & 63);
    palette += static_cast<char>(63 - (e & 63));
  }
  return palette;
}

}  // namespace torveld::testing
