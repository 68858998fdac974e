// The first-person view: one ray per screen column, two walks over the grid
// (across horizontal and across vertical grid lines), the nearer hit becoming
// a textured wall slice between ceiling and floor.
#pragma once

#include <cstdint>

namespace torveld::render {

// Draw rows 20..180 of all 320 columns, column 0 first.
void RenderView(const int16_t& viewAngle);

}  // namespace torveld::render
