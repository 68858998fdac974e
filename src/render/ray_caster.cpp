#include "render/ray_caster.h"

#include <cstdint>

#include "display/display.h"
#include "engine/engine_state.h"
#include "engine/numeric.h"
#include "format/world_format.h"
#include "render/cast_rules.h"
#include "render/column_drawer.h"
#include "render/column_walks.h"
#include "render/render_constants.h"
#include "render/render_testing.h"
#include "render/row_codes.h"
#include "render/view_painter.h"

namespace torveld::render {

using namespace torveld::engine;

namespace {

// The values of one frame. They start at 0 with every frame; only the two
// textures and the ray angle carry over from one column to the next. `v` is
// what the frame is cast from.
struct Frame {
  const View& v;
  int16_t rayAngle = 0;
  int16_t firstRayAngle = 0;  // column 0's
  int16_t cellTop = 0, cellBottom = 0, cellLeft = 0, cellRight = 0;
  int16_t dyTop = 0, dyBottom = 0, dxLeft = 0, dxRight = 0;
  int16_t lineY = 0, lineYStep = 0, rowOffset = 0;
  float xIntercept = 0.0f, horizontalDistance = 0.0f;
  int16_t horizontalTexture = 0;
  int16_t lineX = 0, lineXStep = 0, columnOffset = 0;
  float yIntercept = 0.0f, verticalDistance = 0.0f;
  int16_t verticalTexture = 0;
  int16_t cellX = 0, cellY = 0;
};

// The edges of the player's cell along one axis: floor(p / size) * size and
// that plus size, formed in the evaluation format from the two integers.
void CellEdges(int16_t position, int16_t size, int16_t& low, int16_t& high) {
  Real cell = FloorReal(Divide(IntToReal(position), IntToReal(size)));
  low = RoundToInt(cell * IntToReal(size));
  high = RoundToInt(cell * IntToReal(size) + IntToReal(size));
}

void SetUpFrame(Frame& f, int16_t view) {
  const int16_t playerX = f.v.player.playerX, playerY = f.v.player.playerY;
  f.rayAngle = Sub16(view, kHalfFov);
  if (f.rayAngle < 0) f.rayAngle = Add16(f.rayAngle, kAngleFull);
  f.firstRayAngle = f.rayAngle;
  CellEdges(playerY, kCellHeight, f.cellTop, f.cellBottom);
  CellEdges(playerX, kCellWidth, f.cellLeft, f.cellRight);
  f.dyTop = Sub16(f.cellTop, playerY);
  f.dyBottom = Sub16(f.cellBottom, playerY);
  f.dxLeft = Sub16(f.cellLeft, playerX);
  f.dxRight = Sub16(f.cellRight, playerX);
}

// The first crossing of each walk: the grid line beside the player on the
// side the ray moves toward (rules::AcrossHorizontalLines and
// AcrossVerticalLines), and where the ray meets it, rounded once to single.
void SetUpWalks(Frame& f) {
  const int16_t playerX = f.v.player.playerX, playerY = f.v.player.playerY;
  const rules::CellEdges<int16_t> edges{f.cellTop, f.cellBottom, f.cellLeft, f.cellRight,
                                        f.dyTop,   f.dyBottom,   f.dxLeft,   f.dxRight};
  const rules::LineWalk across =
      rules::AcrossHorizontalLines(rules::TowardPlusY(f.rayAngle), edges);
  f.lineY = static_cast<int16_t>(across.line);
  f.lineYStep = static_cast<int16_t>(across.step);
  f.rowOffset = static_cast<int16_t>(across.offset);
  f.xIntercept = StoreSingle(IntToReal(across.distance) * f.v.tables.CotangentTable[f.rayAngle] +
                             IntToReal(playerX));
  const rules::LineWalk down = rules::AcrossVerticalLines(rules::TowardMinusX(f.rayAngle), edges);
  f.lineX = static_cast<int16_t>(down.line);
  f.lineXStep = static_cast<int16_t>(down.step);
  f.columnOffset = static_cast<int16_t>(down.offset);
  f.yIntercept = StoreSingle(IntToReal(down.distance) * f.v.tables.TangentTable[f.rayAngle] +
                             IntToReal(playerY));
}

// A single and a 16-bit integer are both exact in a double, so comparing them
// there gives the comparison in the evaluation format without leaving the
// SSE registers the walk keeps its singles in.
bool OutsideWorld(float intercept, int16_t extent) {
  const double value = intercept;
  return value > static_cast<double>(extent) || value < 0.0;
}

// RoundToInt(FloorReal(a * b) + offset) for a * b the product of two values
// that are exact in a single (a single or a 16-bit integer), the cell index
// of each walk step. Such a product is exact in a double as it is in the
// evaluation format, and so is its floor; within the 32-bit range the floor
// comes from the truncation, one down for a negative non-integer. Anything
// else takes the evaluation format's way, so the results and the failures
// (overflow at the caller's site) are the same.
[[gnu::always_inline]] inline int16_t FloorProductToInt(double a, double b, int16_t offset,
                                                        Site site = Site::current()) {
  const double product = a * b;
  if (product > -2147483648.0 && product < 2147483648.0) {
    int64_t floored = static_cast<int32_t>(product);
    if (static_cast<double>(floored) > product) --floored;
    floored += offset;
    if (floored < INT16_MIN || floored > INT16_MAX) Fail(kOverflow, site);
    return static_cast<int16_t>(floored);
  }
  return RoundToInt(FloorReal(static_cast<Real>(product)) + IntToReal(offset), site);
}

// Walk across the horizontal grid lines until a wall cell lies beyond one.
// Only the intercept is tested against the world; a line beyond the grid
// reads as a wall, so the walk always ends. The walk runs on copies of the
// frame's values, kept in registers, and leaves them in the frame at its end.
void CastHorizontal(Frame& f) {
  const int16_t playerX = f.v.player.playerX;
  const float* const XAdvanceTable = f.v.tables.XAdvanceTable;
  const float* const SecantTable = f.v.tables.SecantTable;
  const engine::World& world = f.v.world;
  float xIntercept = f.xIntercept;
  int16_t lineY = f.lineY;
  const float advance = XAdvanceTable[f.rayAngle];
  for (;;) {
    if (OutsideWorld(xIntercept, kWorldWidth)) {
      f.horizontalDistance = kNoHitDistance;
      break;
    }
    // RoundToInt(FloorReal(xIntercept * kInvCellWidth)) and
    // RoundToInt(FloorReal(lineY * kInvCellHeight) + rowOffset).
    f.cellX = FloorProductToInt(xIntercept, kInvCellWidth, 0);
    f.cellY = FloorProductToInt(lineY, kInvCellHeight, f.rowOffset);
    int16_t cell = world.GridCell(f.cellX, f.cellY);
    if (cell != 0) {
      f.horizontalDistance =
          StoreSingle((xIntercept - IntToReal(playerX)) * SecantTable[f.rayAngle]);
      f.horizontalTexture = cell;
      break;
    }
    xIntercept = StoreSingle(advance + static_cast<Real>(xIntercept));
    lineY = Add16(lineY, f.lineYStep);
  }
  f.xIntercept = xIntercept;
  f.lineY = lineY;
}

// The same across the vertical grid lines; a face met here shows the cell's
// value + rules::kVerticalFaceTexture.
void CastVertical(Frame& f) {
  const int16_t playerY = f.v.player.playerY;
  const float* const YAdvanceTable = f.v.tables.YAdvanceTable;
  const float* const CosecantTable = f.v.tables.CosecantTable;
  const engine::World& world = f.v.world;
  float yIntercept = f.yIntercept;
  int16_t lineX = f.lineX;
  const float advance = YAdvanceTable[f.rayAngle];
  for (;;) {
    if (OutsideWorld(yIntercept, kWorldHeight)) {
      f.verticalDistance = kNoHitDistance;
      break;
    }
    // RoundToInt(FloorReal(lineX * kInvCellWidth) + columnOffset) and
    // RoundToInt(FloorReal(yIntercept * kInvCellHeight)).
    f.cellX = FloorProductToInt(lineX, kInvCellWidth, f.columnOffset);
    f.cellY = FloorProductToInt(yIntercept, kInvCellHeight, 0);
    int16_t cell = world.GridCell(f.cellX, f.cellY);
    if (cell != 0) {
      f.verticalTexture = Add16(cell, rules::kVerticalFaceTexture);
      f.verticalDistance =
          StoreSingle((yIntercept - IntToReal(playerY)) * CosecantTable[f.rayAngle]);
      break;
    }
    yIntercept = StoreSingle(advance + static_cast<Real>(yIntercept));
    lineX = Add16(lineX, f.lineXStep);
  }
  f.yIntercept = yIntercept;
  f.lineX = lineX;
}

// The texture column is the intercept modulo 64, from whichever side the
// face is seen.
// RoundToLong(FloorReal(intercept)) is the floor of a single, exact in a
// double; within the 32-bit range it comes from the truncation.
int16_t TextureColumnOf(float intercept, int16_t cellSize) {
  const double value = intercept;
  int32_t floored;
  if (value > -2147483648.0 && value < 2147483648.0) {
    floored = static_cast<int32_t>(value);
    if (static_cast<double>(floored) > value) --floored;
  } else {
    floored = RoundToLong(FloorReal(intercept));
  }
  return Wrap16(LongRemainder(floored, cellSize));
}

// The nearer hit; equal distances (a ray through a corner) take the
// vertical-line hit.
float ChooseHit(const Frame& f, Slice& slice) {
  if (CompareReal(f.horizontalDistance, f.verticalDistance) == Comparison::kLess) {
    slice.wallTexture = f.horizontalTexture;
    slice.textureColumn = TextureColumnOf(f.xIntercept, kCellHeight);
    return f.horizontalDistance;
  }
  slice.wallTexture = f.verticalTexture;
  slice.textureColumn = TextureColumnOf(f.yIntercept, kCellWidth);
  return f.verticalDistance;
}

// The slice height: the column's height scale over the ray's length (the
// scale holds the angle correction), rounded once, then made even.
void SetHeight(const Frame& f, float sliceDistance, Slice& slice) {
  const float* const ColumnScaleTable = f.v.tables.ColumnScaleTable;
  int16_t height;
  if (sliceDistance == 0.0f) {
    height = kTallestWall;
  } else {
    Real quotient = Divide(ColumnScaleTable[slice.screenColumn], sliceDistance);
    height = quotient >= kTallestQuotient ? kTallestWall : RoundToInt(quotient);
  }
  slice.wallHeight = Sub16(height, IntRemainder(height, 2));
  slice.wallTop = Wrap16(rules::SliceTop(slice.wallHeight));
  slice.wallBottom = Add16(slice.wallTop, slice.wallHeight);
}

// Ceiling, wall, floor; each later call covers the earlier ones on the rows
// they share.
void PaintColumn(const View& v, const Slice& slice) {
  display::Display& screen = v.screen;
  if (slice.wallTop > kViewTop) {
    DrawSpan(screen, slice.screenColumn, kViewTop, slice.wallTop, format::kCeilingColour);
  }
  DrawWallColumn(screen, v.world, slice);
  if (slice.wallBottom < kViewBottom) {
    DrawSpan(screen, slice.screenColumn, slice.wallBottom, kViewBottom, format::kFloorColour);
  }
}

// The end of the walk whose hit the column shows (ChooseHit's choice), for
// rayEnds. The two walks share cellX and cellY, so the horizontal walk's
// cell is the one it left behind.
void NoteRayEnd(const Frame& f, int16_t horizontalCellX, int16_t horizontalCellY, float distance,
                int16_t screenColumn) {
  RayEnd& end = (*f.v.cache.rayEnds)[static_cast<size_t>(screenColumn)];
  end.vertical = CompareReal(f.horizontalDistance, f.verticalDistance) == Comparison::kLess ? 0 : 1;
  end.x = end.vertical ? f.lineX : f.xIntercept;
  end.y = end.vertical ? f.yIntercept : f.lineY;
  end.cellX = end.vertical ? f.cellX : horizontalCellX;
  end.cellY = end.vertical ? f.cellY : horizontalCellY;
  end.distance = distance;
}

// One column's ray: both walks, the nearer hit, the slice it shows.
Slice CastColumn(Frame& f, int16_t screenColumn) {
  Slice slice;
  slice.screenColumn = screenColumn;
  SetUpWalks(f);
  CastHorizontal(f);
  const int16_t horizontalCellX = f.cellX, horizontalCellY = f.cellY;
  CastVertical(f);
  const float distance = ChooseHit(f, slice);
  if (f.v.cache.rayEnds != nullptr) {
    NoteRayEnd(f, horizontalCellX, horizontalCellY, distance, screenColumn);
  }
  SetHeight(f, distance, slice);
  return slice;
}

void NextRay(Frame& f) {
  f.rayAngle = Add16(f.rayAngle, 1);
  if (f.rayAngle >= kAngleFull) f.rayAngle = 0;
}

// The textures of columns `from` .. 319 after the double walks
// (CarryTexture). A column the walks could not show exact is cast here, in
// its turn, by the reference code, with the textures as the columns before
// left them.
void CarryTextures(Frame& f, const WalkResults& results, int16_t from, ViewSlices& slices,
                   int16_t& columnsCast) {
  int16_t horizontalTexture = f.horizontalTexture, verticalTexture = f.verticalTexture;
  for (int16_t column = from; column < display::kScreenWidth; ++column) {
    if (results.flags[column] & WalkResults::kExact) {
      slices[column].wallTexture =
          CarryTexture(results, column, horizontalTexture, verticalTexture);
      continue;
    }
    columnsCast = column;
    f.rayAngle = static_cast<int16_t>(f.firstRayAngle + column);
    if (f.rayAngle >= kAngleFull) f.rayAngle = Sub16(f.rayAngle, kAngleFull);
    f.horizontalTexture = horizontalTexture;
    f.verticalTexture = verticalTexture;
    slices[column] = CastColumn(f, column);
    ++f.v.cache.fastPathCounters.referenceCastColumns;
    horizontalTexture = f.horizontalTexture;
    verticalTexture = f.verticalTexture;
  }
  columnsCast = display::kScreenWidth;
}

}  // namespace

void RenderViewReference(const View& v, int16_t view) {
  Frame f{v};
  SetUpFrame(f, view);
  for (int16_t column = 0; column < display::kScreenWidth; ++column) {
    PaintColumn(v, CastColumn(f, column));
    NextRay(f);
  }
}

void CastView(const View& v, int16_t view, ViewSlices& slices, int16_t& columnsCast) {
  columnsCast = 0;
  Frame f{v};
  SetUpFrame(f, view);
  for (int16_t column = 0; column < display::kScreenWidth; ++column) {
    slices[column] = CastColumn(f, column);
    columnsCast = Add16(column, 1);
    NextRay(f);
  }
}

bool FastPathAvailable() {
#if defined(TORVELD_AVX2_VIEW)
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
#elif defined(TORVELD_SIMD128_VIEW)
  return true;  // the painter's vectors; the casting is CastView's
#else
  return false;
#endif
}

namespace {

// The walks of all columns in double arithmetic first (by `walkColumns`,
// AVX2 or portable); then, column by column in order, the textures carried
// from walk to walk, and the columns the double walks could not show exact
// cast here in their turn, from the frame's values as they stand there. A
// run-time error is raised by the reference code of the failing column
// itself. A walker may carry the textures of the exact columns it begins
// with itself: it returns how many it carried, and leaves the two textures
// as those columns left them.
using Walker = int32_t (*)(const WalkFrame&, int16_t&, int16_t&, Slice*, WalkResults&);
void CastViewWith(Walker walkColumns, const View& v, int16_t view, ViewSlices& slices,
                  int16_t& columnsCast) {
  const int16_t playerX = v.player.playerX, playerY = v.player.playerY;
  const auto& [TangentTable, CotangentTable, YAdvanceTable, XAdvanceTable, ColumnScaleTable,
               SecantTable, CosecantTable] = v.tables;
  const int16_t* const mapGrid = v.world.mapGrid;
  columnsCast = 0;
  Frame f{v};
  SetUpFrame(f, view);
  if (f.rayAngle < 0 || f.rayAngle >= kAngleFull) {
    CastView(v, view, slices, columnsCast);
    return;
  }
  RayEnd* const rayEnds = walkColumns == WalkColumnsPortable && v.cache.rayEnds != nullptr
                              ? v.cache.rayEnds->data()
                              : nullptr;
  const WalkFrame walk{playerX,          playerY,      f.cellTop,      f.cellBottom,  f.cellLeft,
                       f.cellRight,      f.dyTop,      f.dyBottom,     f.dxLeft,      f.dxRight,
                       f.rayAngle,       TangentTable, CotangentTable, YAdvanceTable, XAdvanceTable,
                       ColumnScaleTable, SecantTable,  CosecantTable,  mapGrid,       rayEnds};
  WalkResults results;
  const int16_t carried = static_cast<int16_t>(
      walkColumns(walk, f.horizontalTexture, f.verticalTexture, slices.data(), results));
  if (rayEnds != nullptr) {
    // The ray ends name the last cell read, which the walks know only while
    // every column before is exact: a frame with any other column is cast
    // whole as the reference casts it.
    for (int16_t column = 0; column < display::kScreenWidth; ++column) {
      if (!(results.flags[column] & WalkResults::kExact)) {
        CastView(v, view, slices, columnsCast);
        return;
      }
    }
  }
  CarryTextures(f, results, carried, slices, columnsCast);
}

}  // namespace

// The AVX2 walks where the processor has them and no ray ends are recorded
// (they record none), else the portable ones.
void CastViewFast(const View& v, int16_t view, ViewSlices& slices, int16_t& columnsCast) {
#if defined(TORVELD_AVX2_VIEW)
  if (FastPathAvailable() && v.cache.rayEnds == nullptr) {
    CastViewWith(WalkColumnsAvx2, v, view, slices, columnsCast);
    return;
  }
#endif
  CastViewWith(WalkColumnsPortable, v, view, slices, columnsCast);
}

void CastViewPortable(const View& v, int16_t view, ViewSlices& slices, int16_t& columnsCast) {
  CastViewWith(WalkColumnsPortable, v, view, slices, columnsCast);
}

void PaintSlicesReference(const View& v, const ViewSlices& slices) {
  for (const Slice& slice : slices) PaintColumn(v, slice);
}

// The vector painter's kernel for the plain slices, then the column drawers
// for the rest; the drawers for all where the processor has no AVX2 (or the
// row codes no memory).
void PaintSlicesFast(const View& v, const ViewSlices& slices) {
#if defined(TORVELD_AVX2_VIEW) || defined(TORVELD_SIMD128_VIEW)
  paint::RowCodeMap* const map =
      FastPathAvailable() ? paint::RowCodeMapOf(v.cache.rowCodes) : nullptr;
  if (map == nullptr) {
    PaintSlicesReference(v, slices);
    return;
  }
#if defined(TORVELD_AVX2_VIEW)
  const auto kernel = PaintPlainSlicesAvx2;
#else
  const auto kernel = PaintPlainSlicesSimd128;
#endif
  int16_t others[display::kScreenWidth];
  const int32_t count = kernel(*map, slices.data(), v.screen.FrameBuffer(), v.world.textureImage,
                               format::kTextureFileBytes, others);
  for (int32_t i = 0; i < count; ++i) PaintColumn(v, slices[others[i]]);
  v.cache.fastPathCounters.referencePaintedColumns += static_cast<uint64_t>(count);
#else
  PaintSlicesReference(v, slices);
#endif
}

namespace {

// All columns are cast before any is painted. A run-time error in column k
// leaves the frame as painting column by column leaves it: columns 0..k - 1
// painted, then the error.
void CastThenPaint(void (*cast)(const View&, int16_t, ViewSlices&, int16_t&),
                   void (*paint)(const View&, const ViewSlices&), const View& v, int16_t view) {
  ViewSlices slices;
  int16_t columnsCast = 0;
  try {
    cast(v, view, slices, columnsCast);
  } catch (...) {
    for (int16_t column = 0; column < columnsCast; ++column) PaintColumn(v, slices[column]);
    throw;
  }
  paint(v, slices);
}

}  // namespace

void RenderViewFast(const View& v, int16_t view) {
  CastThenPaint(CastViewFast, PaintSlicesFast, v, view);
}

void RenderViewPortable(const View& v, int16_t view) {
  CastThenPaint(CastViewPortable, PaintSlicesReference, v, view);
}

void RenderView(const View& v, int16_t view) {
  if (FastPathAvailable()) {
    RenderViewFast(v, view);
  } else {
    RenderViewPortable(v, view);
  }
}

ColumnTrace TraceColumn(const View& v, int16_t view, int16_t column) {
  Frame f{v};
  SetUpFrame(f, view);
  ColumnTrace trace;
  for (int16_t c = 0; c <= column; ++c) {
    trace.rayAngle = f.rayAngle;
    trace.slice = CastColumn(f, c);
    NextRay(f);
  }
  trace.xIntercept = f.xIntercept;
  trace.yIntercept = f.yIntercept;
  trace.horizontalDistance = f.horizontalDistance;
  trace.verticalDistance = f.verticalDistance;
  return trace;
}

}  // namespace torveld::render
