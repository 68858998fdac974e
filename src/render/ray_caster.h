// The first-person view: one ray per screen column, two walks over the grid
// (across horizontal and across vertical grid lines), the nearer hit becoming
// a textured wall slice between ceiling and floor.
#pragma once

#include <array>
#include <cstdint>

#include "display/display.h"
#include "engine/engine_state.h"
#include "render/slice.h"
#include "render/view_painter.h"

namespace torveld::render {

// Where each column's ray ended, for a page that draws the rays of the frame
// over the map. While the view cache's `rayEnds` points at a record, the
// reference caster and the portable double walks write into it, column by
// column, the end of the walk whose hit the column shows; the AVX2 walks do
// not, so RenderView takes the portable walks while it is set. Plain 32-bit
// fields, so the page reads the record as it is.
struct RayEnd {
  float x = 0, y = 0;            // the hit point, or where the walk left the world
  float distance = 0;            // the slice distance; kNoHitDistance when neither walk hit
  int32_t cellX = 0, cellY = 0;  // the wall cell hit (grid indices as the walk read them)
  int32_t vertical = 0;          // 1 when the vertical-line hit was chosen
};
using RayEnds = std::array<RayEnd, display::kScreenWidth>;

// What the view keeps from frame to frame: the vector painter's row codes by
// slice height, made as the heights are met, the fast path's counters (for
// tests, render_testing.h), and where the ray ends are recorded (nowhere when
// null).
struct ViewCache {
  RowCodes rowCodes;
  FastPathCounters fastPathCounters;
  RayEnds* rayEnds = nullptr;
};

// What a frame is cast from and painted onto: the world, the angle tables
// and the player's position (the view angle is passed on its own), the
// display, and the run's view cache.
struct View {
  display::Display& screen;
  const engine::World& world;
  const engine::AngleTables& tables;
  const engine::Player& player;
  ViewCache& cache;
};

// Draw rows 20..180 of all 320 columns, column 0 first. Where the processor
// has AVX2, and in the page, every column is cast first by the double walks
// and the view painted row by row by the vector painter; elsewhere the
// columns are cast by the portable double walks and painted column by
// column. Every path gives the pixels, slices and run-time errors of
// RenderViewReference (render_testing.h names the paths and their stages).
void RenderView(const View& v, int16_t viewAngle);

// Each column cast, then painted (ceiling span, wall slice, floor span)
// before the next is cast: the system's own order and arithmetic.
void RenderViewReference(const View& v, int16_t viewAngle);

}  // namespace torveld::render
