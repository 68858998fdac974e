// The columns' walks in double arithmetic for any processor, one column at a
// time: the AVX2 walks' reasoning (column_walks.h) in plain C++. A column
// whose every stored single is shown to be the evaluation format's is done
// here; any other is marked, and the ray caster casts it with the engine's
// arithmetic (the software real where there is no x87), so its results and
// its run-time errors are the reference's. This file uses only the engine's
// constants and the frame it is given.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "display/display.h"
#include "engine/engine_state.h"
#include "render/cast_rules.h"
#include "render/column_walks.h"
#include "render/ray_caster.h"
#include "render/render_constants.h"

namespace torveld::render {

namespace {

using namespace walks;
constexpr double kLargestSingle = 3.40282346638528859812e+38;

// A double on a midpoint between two normal singles: the 29 bits below a
// single's significand are 1 followed by zeros.
bool IsMidpoint(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & 0x1FFFFFFF) == 0x10000000;
}

// The single stored from `value`, the double of an exact result rounded
// once; `bad` is set where the single may not be the evaluation format's:
// the double is a midpoint (and `inexact` says it may not be the exact
// result), or the single would be subnormal or infinite.
float Store(double value, bool inexact, bool& bad) {
  const double size = std::fabs(value);
  if (!(size >= kSmallestNormalSingle || value == 0) || size > kLargestSingle) {
    bad = true;
    return 0.0f;
  }
  if (inexact && IsMidpoint(value)) bad = true;
  return static_cast<float>(value);
}

// StoreSingle(a + b) for a and b exact in double.
float StoreSum(double a, double b, bool& bad) {
  const double sum = a + b;
  const double bPart = sum - a;
  const double error = (a - (sum - bPart)) + (b - bPart);  // TwoSum
  return Store(sum, error != 0, bad);
}

// The high half of a double's significand (Dekker's split).
double SplitHigh(double v) {
  const double scaled = v * 134217729.0;  // 2^27 + 1
  return scaled - (scaled - v);
}

// Whether a * b is exactly `product` (Dekker's product error is 0).
bool ProductIsExact(double a, double b, double product) {
  const double aHigh = SplitHigh(a), bHigh = SplitHigh(b);
  const double aLow = a - aHigh, bLow = b - bHigh;
  return (((aHigh * bHigh - product) + aHigh * bLow) + aLow * bHigh) + aLow * bLow == 0;
}

// StoreSingle(a * b) for a and b exact in double. A product on a midpoint
// (rare) is looked into: an exact one is the evaluation format's value too.
float StoreProduct(double a, double b, bool& bad) {
  const double product = a * b;
  return Store(product, IsMidpoint(product) && !ProductIsExact(a, b, product), bad);
}

// a - b, with `bad` set where it is not exact in double.
double ExactDifference(double a, double b, bool& bad) {
  const double difference = a - b;
  const double bPart = a - difference;
  if ((a - (difference + bPart)) - (b - bPart) != 0) bad = true;
  return difference;
}

int32_t Wrap16(int32_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value)));
}

// One walk across grid lines. The crossing is tested against the world,
// the cell beyond the line read (outside the grid every cell is a wall),
// and the next crossing formed, until a wall is met or the crossing leaves
// the world.
struct Walk {
  float intercept;
  int32_t line, lineStep, lineOffset;
  float advance;
  bool interceptIsY;
  bool hit = false;
  int32_t cell = 0;
};

// The last cell any walk of the frame read, as the reference caster keeps it
// (its ray ends name it).
struct LastCell {
  int32_t x = 0, y = 0;
};

void RunWalk(Walk& w, const int16_t* grid, LastCell& last, bool& bad) {
  for (;;) {
    static_assert(engine::kWorldWidth == engine::kWorldHeight);  // one bound along either axis
    if (w.intercept > engine::kWorldWidth || w.intercept < 0.0f) return;
    // floor(intercept / 64) for an intercept in 0..1024, floor(line / 64) +
    // offset for the 16-bit line.
    const int32_t alongIntercept = static_cast<int32_t>(w.intercept) >> kCellShift;
    const int32_t alongLine = (w.line >> kCellShift) + w.lineOffset;
    const int32_t cellX = w.interceptIsY ? alongLine : alongIntercept;
    const int32_t cellY = w.interceptIsY ? alongIntercept : alongLine;
    last = {cellX, cellY};
    const int32_t linear = Wrap16(cellY * engine::kGridArraySide + cellX);
    const int32_t cell = (linear >= 0 && linear < engine::kGridCells) ? grid[linear] : 1;
    if (cell != 0) {
      w.hit = true;
      w.cell = cell;
      return;
    }
    w.intercept = StoreSum(w.advance, w.intercept, bad);
    if (bad) return;
    w.line = Wrap16(w.line + w.lineStep);
  }
}

// floor(intercept) mod 64 with the sign of the dividend.
int32_t TextureColumn(float intercept, bool& bad) {
  if (!(intercept > -2147483648.0f && intercept < 2147483648.0f)) {
    bad = true;
    return 0;
  }
  const int32_t floored = static_cast<int32_t>(std::floor(static_cast<double>(intercept)));
  return rules::TextureColumnOf(floored);
}

// The slice height: the column's scale over the distance, rounded to nearest
// (ties to even), the tallest wall for a distance of 0 or a quotient from
// 32767.5 on, made even. The quotient of two singles is a half-integer or at
// least 2^-25 from every one, far more than a double's error at these
// heights; a quotient that is negative or not finite goes to the reference.
int32_t Height(float scale, float distance, bool& bad) {
  if (distance == 0.0f) return kTallestWall;
  const double quotient = static_cast<double>(scale) / static_cast<double>(distance);
  if (!(quotient >= 0.0) || !std::isfinite(quotient)) {
    bad = true;
    return 0;
  }
  const int32_t height =
      quotient >= kTallestQuotient ? kTallestWall : static_cast<int32_t>(std::nearbyint(quotient));
  return rules::EvenHeight(height);
}

// The four ways a walk can start (rules::AcrossHorizontalLines and
// AcrossVerticalLines), the same for every column of the frame: toward +y,
// -y, +x, -x.
struct WalkStarts {
  rules::LineWalk plusY, minusY, plusX, minusX;
};

WalkStarts StartsOf(const WalkFrame& f) {
  const rules::CellEdges<int32_t> edges{f.cellTop, f.cellBottom, f.cellLeft, f.cellRight,
                                        f.dyTop,   f.dyBottom,   f.dxLeft,   f.dxRight};
  return {rules::AcrossHorizontalLines(true, edges), rules::AcrossHorizontalLines(false, edges),
          rules::AcrossVerticalLines(false, edges), rules::AcrossVerticalLines(true, edges)};
}

void WalkOne(const WalkFrame& f, const WalkStarts& starts, int32_t column, int32_t angle,
             Slice& slice, WalkResults& results, LastCell& last) {
  bool bad = false;
  const double playerX = f.playerX, playerY = f.playerY;

  const rules::LineWalk& horizontalLines = rules::TowardPlusY(angle) ? starts.plusY : starts.minusY;
  Walk across;
  across.line = horizontalLines.line;
  across.lineStep = horizontalLines.step;
  across.lineOffset = horizontalLines.offset;
  across.intercept =
      StoreSum(static_cast<double>(horizontalLines.distance) * f.cotangent[angle], playerX, bad);
  across.advance = f.xAdvance[angle];
  across.interceptIsY = false;
  const rules::LineWalk& verticalLines = rules::TowardMinusX(angle) ? starts.minusX : starts.plusX;
  Walk down;
  down.line = verticalLines.line;
  down.lineStep = verticalLines.step;
  down.lineOffset = verticalLines.offset;
  down.intercept =
      StoreSum(static_cast<double>(verticalLines.distance) * f.tangent[angle], playerY, bad);
  down.advance = f.yAdvance[angle];
  down.interceptIsY = true;

  float horizontalDistance = engine::kNoHitDistance, verticalDistance = engine::kNoHitDistance;
  if (!bad) RunWalk(across, f.grid, last, bad);
  const LastCell acrossCell = last;
  if (!bad) RunWalk(down, f.grid, last, bad);
  if (!bad && across.hit) {
    horizontalDistance =
        StoreProduct(ExactDifference(across.intercept, playerX, bad), f.secant[angle], bad);
  }
  if (!bad && down.hit) {
    verticalDistance =
        StoreProduct(ExactDifference(down.intercept, playerY, bad), f.cosecant[angle], bad);
  }
  // The nearer face, equal distances the vertical one.
  const bool horizontalChosen = horizontalDistance < verticalDistance;
  const int32_t textureColumn =
      bad ? 0 : TextureColumn(horizontalChosen ? across.intercept : down.intercept, bad);
  const int32_t height =
      bad ? 0
          : Height(f.columnScale[column], horizontalChosen ? horizontalDistance : verticalDistance,
                   bad);

  if (f.rayEnds != nullptr) {
    RayEnd& end = f.rayEnds[column];
    end.vertical = horizontalChosen ? 0 : 1;
    end.x =
        horizontalChosen ? across.intercept : static_cast<float>(static_cast<int16_t>(down.line));
    end.y =
        horizontalChosen ? static_cast<float>(static_cast<int16_t>(across.line)) : down.intercept;
    end.cellX = horizontalChosen ? acrossCell.x : last.x;
    end.cellY = horizontalChosen ? acrossCell.y : last.y;
    end.distance = horizontalChosen ? horizontalDistance : verticalDistance;
  }
  slice.screenColumn = static_cast<int16_t>(column);
  slice.textureColumn = static_cast<int16_t>(textureColumn);
  slice.wallHeight = static_cast<int16_t>(height);
  slice.wallTop = static_cast<int16_t>(rules::SliceTop(height));
  slice.wallBottom = static_cast<int16_t>(slice.wallTop + height);
  results.horizontalTexture[column] = static_cast<int16_t>(across.cell);
  results.verticalTexture[column] =
      static_cast<int16_t>(Wrap16(down.cell + rules::kVerticalFaceTexture));
  results.flags[column] = static_cast<uint8_t>(
      (across.hit ? WalkResults::kHorizontalHit : 0) | (down.hit ? WalkResults::kVerticalHit : 0) |
      (horizontalChosen ? WalkResults::kHorizontalChosen : 0) | (bad ? 0 : WalkResults::kExact));
}

}  // namespace

int32_t WalkColumnsPortable(const WalkFrame& frame, int16_t& horizontalTexture,
                            int16_t& verticalTexture, Slice* slices, WalkResults& results) {
  int32_t angle = frame.firstRayAngle;
  int32_t firstInexact = display::kScreenWidth;
  const WalkStarts starts = StartsOf(frame);
  LastCell last;
  for (int32_t column = 0; column < display::kScreenWidth; ++column) {
    WalkOne(frame, starts, column, angle, slices[column], results, last);
    if (firstInexact == display::kScreenWidth) {
      if (results.flags[column] & WalkResults::kExact) {
        slices[column].wallTexture =
            CarryTexture(results, column, horizontalTexture, verticalTexture);
      } else {
        firstInexact = column;
      }
    }
    if (++angle >= engine::kAngleFull) angle -= engine::kAngleFull;
  }
  return firstInexact;
}

}  // namespace torveld::render
