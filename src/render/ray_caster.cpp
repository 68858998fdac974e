#include "render/ray_caster.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>

#include "display/display.h"
#include "engine/engine_state.h"
#include "engine/numeric.h"
#include "render/column_drawer.h"

namespace torveld::render {

using namespace torveld::engine;

namespace {

// The tallest even height a slice can have. A column whose wall face lies
// under the player's feet (distance 0), or so close that the height would
// not fit 16 bits, gets this height and the program goes on. It is the
// tallest height a slice can otherwise reach, and it looks the same: the
// column routine's 16-bit accumulator never climbs past a height this large,
// so the slice shows the top texel of its column on every row.
constexpr int16_t kTallestWall = 32766;
constexpr long double kTallestQuotient = 32767.5L;

// The values of one frame. They start at 0 with every frame; only the two
// textures and the ray angle carry over from one column to the next.
struct Frame {
  int16_t rayAngle = 0;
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
  f.rayAngle = Sub16(view, kHalfFov);
  if (f.rayAngle < 0) f.rayAngle = Add16(f.rayAngle, kAngleFull);
  CellEdges(playerY, kCellHeight, f.cellTop, f.cellBottom);
  CellEdges(playerX, kCellWidth, f.cellLeft, f.cellRight);
  f.dyTop = Sub16(f.cellTop, playerY);
  f.dyBottom = Sub16(f.cellBottom, playerY);
  f.dxLeft = Sub16(f.cellLeft, playerX);
  f.dxRight = Sub16(f.cellRight, playerX);
}

// The first crossing of each walk: the grid line beside the player on the
// side the ray moves toward, and where the ray meets it, rounded once to
// single.
void SetUpWalks(Frame& f) {
  if (f.rayAngle < kAngleHalf) {  // toward +y
    f.lineY = f.cellBottom;
    f.xIntercept =
        StoreSingle(IntToReal(f.dyBottom) * CotangentTable[f.rayAngle] + IntToReal(playerX));
    f.lineYStep = kCellHeight;
    f.rowOffset = 0;
  } else {  // toward -y: the row beyond the line is the one above it
    f.lineY = f.cellTop;
    f.xIntercept =
        StoreSingle(IntToReal(f.dyTop) * CotangentTable[f.rayAngle] + IntToReal(playerX));
    f.lineYStep = Neg16(kCellHeight);
    f.rowOffset = -1;
  }
  if (f.rayAngle < kAngleQuarter || f.rayAngle >= kAngleThreeQuarters) {  // toward +x
    f.lineX = f.cellRight;
    f.yIntercept =
        StoreSingle(IntToReal(f.dxRight) * TangentTable[f.rayAngle] + IntToReal(playerY));
    f.lineXStep = kCellWidth;
    f.columnOffset = 0;
  } else {  // toward -x
    f.lineX = f.cellLeft;
    f.yIntercept = StoreSingle(IntToReal(f.dxLeft) * TangentTable[f.rayAngle] + IntToReal(playerY));
    f.lineXStep = Neg16(kCellWidth);
    f.columnOffset = -1;
  }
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
    int16_t cell = GridCell(f.cellX, f.cellY);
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
// value + 6.
void CastVertical(Frame& f) {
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
    int16_t cell = GridCell(f.cellX, f.cellY);
    if (cell != 0) {
      f.verticalTexture = Add16(cell, 6);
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
float ChooseHit(const Frame& f) {
  if (CompareReal(f.horizontalDistance, f.verticalDistance) == Comparison::kLess) {
    wallTexture = f.horizontalTexture;
    textureColumn = TextureColumnOf(f.xIntercept, kCellHeight);
    return f.horizontalDistance;
  }
  wallTexture = f.verticalTexture;
  textureColumn = TextureColumnOf(f.yIntercept, kCellWidth);
  return f.verticalDistance;
}

// The slice height: the column's height scale over the ray's length (the
// scale holds the angle correction), rounded once, then made even.
void SetSlice(float sliceDistance) {
  if (sliceDistance == 0.0f) {
    wallHeight = kTallestWall;
  } else {
    Real quotient = Divide(ColumnScaleTable[screenColumn], sliceDistance);
    wallHeight = quotient >= kTallestQuotient ? kTallestWall : RoundToInt(quotient);
  }
  wallHeight = Sub16(wallHeight, IntRemainder(wallHeight, 2));
  wallTop = Sub16(kHorizonRow, IntQuotient(wallHeight, 2));
  wallBottom = Add16(wallTop, wallHeight);
}

// The view is painted column by column, and in the screen's row-major frame
// buffer each pixel of a column lies 320 bytes from the last: nearly every
// write would land on a cache line of its own. So the frame's view rows are
// painted into this column-major copy, where a column's 161 pixels follow one
// another, and put back in screen order once the frame is done.
//
// Every pixel of it is painted anew in every frame: the slice height is even,
// wallBottom = wallTop + wallHeight, and ceiling, slice and floor together
// span rows 20..180 whatever the height (at 0 or below the two spans alone
// do). So nothing of an earlier frame is ever copied out.
constexpr int kViewColumnBytes = 176;  // kViewRows, rounded up to 16 bytes
alignas(64) uint8_t viewColumns[kScreenColumns][kViewColumnBytes];

// Ceiling, wall, floor; each later call covers the earlier ones on the rows
// they share.
void PaintColumn() {
  uint8_t* column = viewColumns[screenColumn];
  if (wallTop > kViewTop) DrawSpanInView(column, kViewTop, wallTop, kCeilingColour);
  DrawWallColumnInView(column);
  if (wallBottom < kViewBottom) DrawSpanInView(column, wallBottom, kViewBottom, kFloorColour);
}

#if defined(__SSE2__)
// Sixteen columns' 16 bytes (rows) in, sixteen rows' 16 bytes (columns)
// out: four rounds of interleaving, each doubling the run of bytes that
// belong to one row. Row r comes out in v[kTransposedAt[r]] (the four bits of
// r reversed).
constexpr int kTransposedAt[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

void Transpose16(__m128i v[16]) {
  __m128i t[16];
  for (int i = 0; i < 8; ++i) {
    t[i] = _mm_unpacklo_epi8(v[2 * i], v[2 * i + 1]);
    t[i + 8] = _mm_unpackhi_epi8(v[2 * i], v[2 * i + 1]);
  }
  for (int i = 0; i < 8; ++i) {
    v[i] = _mm_unpacklo_epi16(t[2 * i], t[2 * i + 1]);
    v[i + 8] = _mm_unpackhi_epi16(t[2 * i], t[2 * i + 1]);
  }
  for (int i = 0; i < 8; ++i) {
    t[i] = _mm_unpacklo_epi32(v[2 * i], v[2 * i + 1]);
    t[i + 8] = _mm_unpackhi_epi32(v[2 * i], v[2 * i + 1]);
  }
  for (int i = 0; i < 8; ++i) {
    v[i] = _mm_unpacklo_epi64(t[2 * i], t[2 * i + 1]);
    v[i + 8] = _mm_unpackhi_epi64(t[2 * i], t[2 * i + 1]);
  }
}

#endif

// Columns 0..columns-1 of the view copy into rows 20..180 of the screen:
// whole tiles of 16 columns x 16 rows through the transpose, the rest a byte
// at a time.
void CopyViewToScreen(int columns) {
  constexpr int kTile = 16;
  constexpr int kWholeRows = kViewRows / kTile * kTile;
  uint8_t* viewTop = display::screen->FrameBuffer() + kViewTop * display::kScreenWidth;
#if defined(__SSE2__)
  const int wholeColumns = columns / kTile * kTile;
  for (int column0 = 0; column0 < wholeColumns; column0 += kTile) {
    for (int row0 = 0; row0 < kWholeRows; row0 += kTile) {
      __m128i v[kTile];
      for (int i = 0; i < kTile; ++i) {
        v[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(&viewColumns[column0 + i][row0]));
      }
      Transpose16(v);
      for (int i = 0; i < kTile; ++i) {
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(viewTop + (row0 + i) * display::kScreenWidth + column0),
            v[kTransposedAt[i]]);
      }
    }
  }
#else
  const int wholeColumns = 0;  // no tiles: the byte loop below does it all
#endif
  for (int row = 0; row < kViewRows; ++row) {
    uint8_t* pixel = viewTop + row * display::kScreenWidth;
    const int firstColumn = row < kWholeRows ? wholeColumns : 0;
    for (int column = firstColumn; column < columns; ++column) {
      pixel[column] = viewColumns[column][row];
    }
  }
}

// One column's ray: both walks, the nearer hit, the slice values.
void CastColumn(Frame& f) {
  SetUpWalks(f);
  CastHorizontal(f);
  CastVertical(f);
  SetSlice(ChooseHit(f));
}

void NextRay(Frame& f) {
  f.rayAngle = Add16(f.rayAngle, 1);
  if (f.rayAngle >= kAngleFull) f.rayAngle = 0;
}

}  // namespace

// A run-time error in a column's walk leaves the columns before it on the
// screen, as they would be had they been painted there directly.
void RenderView(const int16_t& view) {
  Frame f;
  SetUpFrame(f, view);
  try {
    for (screenColumn = 0; screenColumn < kScreenColumns; screenColumn = Add16(screenColumn, 1)) {
      CastColumn(f);
      PaintColumn();
      NextRay(f);
    }
  } catch (...) {
    CopyViewToScreen(screenColumn);
    throw;
  }
  CopyViewToScreen(kScreenColumns);
}

ColumnTrace TraceColumn(const int16_t& view, int16_t column) {
  Frame f;
  SetUpFrame(f, view);
  ColumnTrace trace;
  for (screenColumn = 0; screenColumn <= column; screenColumn = Add16(screenColumn, 1)) {
    trace.rayAngle = f.rayAngle;
    CastColumn(f);
    NextRay(f);
  }
  screenColumn = column;
  trace.xIntercept = f.xIntercept;
  trace.yIntercept = f.yIntercept;
  trace.horizontalDistance = f.horizontalDistance;
  trace.verticalDistance = f.verticalDistance;
  return trace;
}

}  // namespace torveld::render
