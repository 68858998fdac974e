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

// How often the fast path handed a column to the reference code.
struct FastPathCounters {
  uint64_t referencePaintedColumns = 0;
  uint64_t referenceCastColumns = 0;
};

// Where each column's ray ended, for a page that draws the rays of the frame
// over the map. While the view cache's `rayEnds` points at a record, the
// portable caster (RenderViewReference, CastView, TraceColumn) writes into
// it, column by column, the end of the walk whose hit the column shows; the vector path
// does not (the browser's build has none). Plain 32-bit fields, so the page
// reads the record as it is.
struct RayEnd {
  float x = 0, y = 0;     // the hit point, or where the walk left the world
  float distance = 0;     // the slice distance; kNoHitDistance when neither walk hit
  int32_t cellX = 0, cellY = 0;  // the wall cell hit (grid indices as the walk read them)
  int32_t vertical = 0;   // 1 when the vertical-line hit was chosen
};
using RayEnds = std::array<RayEnd, 320>;

// What the view keeps from frame to frame: the vector painter's row codes by
// slice height, made as the heights are met, the fast path's counters, and
// where the ray ends are recorded (nowhere when null).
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
// has AVX2, and in the page, this is RenderViewFast, elsewhere
// RenderViewReference; both give the same pixels, slices and run-time errors.
void RenderView(const View& v, int16_t viewAngle);

// Each column cast, then painted (ceiling span, wall slice, floor span)
// before the next is cast.
void RenderViewReference(const View& v, int16_t viewAngle);

// Every column cast first, then the view painted row by row (see
// view_painter.h). Where the processor has no AVX2 (FastPathAvailable() is
// false) this and the other fast functions below do what the reference
// ones do. In the page FastPathAvailable() is true: its painter has the
// vectors of WebAssembly, and CastViewFast casts as CastView does.
void RenderViewFast(const View& v, int16_t viewAngle);
bool FastPathAvailable();

// The slices RenderView draws, column 0 first. A run-time error in column k
// propagates with columnsCast = k and slices 0..k - 1 filled.
void CastView(const View& v, int16_t viewAngle, ViewSlices& slices, int16_t& columnsCast);
// The same slices and errors from the double walks (column_walks.h): each
// column they cannot show exact is cast as CastView casts it.
void CastViewFast(const View& v, int16_t viewAngle, ViewSlices& slices, int16_t& columnsCast);
// The slices painted column by column, as RenderViewReference paints them.
void PaintSlicesReference(const View& v, const ViewSlices& slices);
// The same pixels from the vector painter, with the column drawers for the
// slices it leaves to them.
void PaintSlicesFast(const View& v, const ViewSlices& slices);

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
ColumnTrace TraceColumn(const View& v, int16_t viewAngle, int16_t column);

}  // namespace torveld::render
