// What the ray of one screen column hands to the column drawer: which wall it
// met, where on that wall, and the rows the wall covers on the screen.
#pragma once

#include <cstdint>

namespace torveld::render {

struct Slice {
  int16_t screenColumn = 0;   // 0..319
  int16_t wallTexture = 0;    // 1-based texture number
  int16_t textureColumn = 0;  // 0..63
  int16_t wallHeight = 0;     // always even
  int16_t wallTop = 0;        // wallTop + wallHeight; may lie off the screen
  int16_t wallBottom = 0;
};

}  // namespace torveld::render
