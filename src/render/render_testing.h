// The view's paths and stages one by one, for tests, benchmarks and the
// page's painter check: the program itself draws with RenderView and
// RenderViewReference (ray_caster.h) alone. Each path below gives the
// pixels, slices and run-time errors of RenderViewReference; the fast path's
// counters (ViewCache::fastPathCounters, view_painter.h) tell how often it
// handed a column to the reference code.
#pragma once

#include <cstdint>

#include "render/ray_caster.h"
#include "render/slice.h"
#include "render/view_painter.h"

namespace torveld::render {

// Every column cast first, then the view painted row by row (see
// view_painter.h). Where the processor has no AVX2 (FastPathAvailable() is
// false) the columns are cast by the portable double walks and painted by
// the column drawers, as RenderViewPortable does. In the page
// FastPathAvailable() is true: its painter has the vectors of WebAssembly,
// and CastViewFast casts with the portable double walks.
void RenderViewFast(const View& v, int16_t viewAngle);
bool FastPathAvailable();
// Every column cast first by the portable double walks (CastViewPortable),
// then painted column by column: the view on processors without AVX2.
void RenderViewPortable(const View& v, int16_t viewAngle);

// The slices RenderView draws, column 0 first, cast as RenderViewReference
// casts them. A run-time error in column k propagates with columnsCast = k
// and slices 0..k - 1 filled.
void CastView(const View& v, int16_t viewAngle, ViewSlices& slices, int16_t& columnsCast);
// The same slices and errors from the double walks (column_walks.h): each
// column they cannot show exact is cast as CastView casts it. The walks are
// the AVX2 ones where the processor has AVX2 (and no ray ends are recorded),
// else the portable ones.
void CastViewFast(const View& v, int16_t viewAngle, ViewSlices& slices, int16_t& columnsCast);
// The same with the portable double walks on any processor.
void CastViewPortable(const View& v, int16_t viewAngle, ViewSlices& slices, int16_t& columnsCast);
// The slices painted column by column, as RenderViewReference paints them.
void PaintSlicesReference(const View& v, const ViewSlices& slices);
// The same pixels from the vector painter, with the column drawers for the
// slices it leaves to them.
void PaintSlicesFast(const View& v, const ViewSlices& slices);

// What the ray of one column found: the walks of columns 0..column run as in
// a frame (the textures carry over from column to column) but nothing is
// drawn. The slice is the one RenderView would draw in that column.
struct ColumnTrace {
  Slice slice;
  int16_t rayAngle = 0;
  float xIntercept = 0, yIntercept = 0;
  float horizontalDistance = 0, verticalDistance = 0;
};
ColumnTrace TraceColumn(const View& v, int16_t viewAngle, int16_t column);

}  // namespace torveld::render
