// The first-person view: one ray per screen column, two walks over the grid
// (across horizontal and across vertical grid lines), the nearer hit becoming
// a textured wall slice between ceiling and floor.
#pragma once

#include <cstdint>

#include "render/slice.h"

namespace torveld::render {

// Draw rows 20..180 of all 320 columns, column 0 first.
void RenderView(int16_t viewAngle);

// What the ray of one column found, for tests and tools: the walks of
// columns 0..column run as in a frame (the textures carry over from column
// to column) but nothing is drawn. The slice is the one RenderView would draw
// in that column.
struct ColumnTrace {
  Slice slice;
  int16_t rayAngle = 0;
  float xIntercept = 0, yIntercept = 0;
  float horizontalDistance = 0, verticalDistance = 0;
};
ColumnTrace TraceColumn(int16_t viewAngle, int16_t column);

}  // namespace torveld::render
