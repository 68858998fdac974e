// The columns' walks in double arithmetic (see column_walks.h for why the
// results are the evaluation format's). This file is built with -mavx2
// (never FMA); everything in it has internal linkage but the entry, and it
// uses no inline function it could share with the files built for any
// processor.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "render/column_walks.h"

namespace torveld::render {

namespace {

constexpr int32_t kColumns = 320;
constexpr int32_t kAngleFull = 1920;
constexpr int32_t kAngleQuarter = 480;
constexpr int32_t kAngleHalf = 960;
constexpr int32_t kAngleThreeQuarters = 1440;
constexpr int32_t kCellSize = 64;
constexpr int32_t kCellShift = 6;
constexpr double kWorldExtent = 1024.0;
constexpr int32_t kGridSide = 17;
constexpr int32_t kGridCells = kGridSide * kGridSide;
constexpr float kNoHitDistance = 1000000.0f;
constexpr double kTallestQuotient = 32767.5;
constexpr int32_t kTallestWall = 32766;
constexpr int32_t kHorizonRow = 100;
constexpr double kSmallestNormalSingle = 1.17549435082228750797e-38;  // 2^-126

uint64_t BitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The single the evaluation format stores for an exact result whose double is
// `value`, given whether that double is the result itself; `exact` turns
// false where that cannot be shown: a rounded double on a midpoint between
// singles (the 29 bits below a single's significand are 1 followed by zeros),
// a result too small for a normal single, or one too large for any. A double
// that is the result itself is the evaluation format's result too.
bool IsSingleMidpoint(double value) {
  return (BitsOf(value) & 0x1FFFFFFFu) == 0x10000000u;
}

float StoreChecked(double value, bool& exact) {
  const float stored = static_cast<float>(value);
  const double magnitude = value < 0 ? -value : value;
  if (!(magnitude >= kSmallestNormalSingle || value == 0.0)) exact = false;  // and NaN
  if (!(stored - stored == 0.0f)) exact = false;                             // infinite
  return stored;
}

// The error of a + b in double (TwoSum): 0 when the sum is exact.
double SumError(double a, double b, double sum) {
  const double bPart = sum - a;
  return (a - (sum - bPart)) + (b - bPart);
}

// The error of a * b in double (Dekker's product, halves by Veltkamp's
// splitting): 0 when the product is exact. Valid for the magnitudes here,
// far from the double range's ends.
void Split(double value, double& high, double& low) {
  const double scaled = value * 134217729.0;  // 2^27 + 1
  high = scaled - (scaled - value);
  low = value - high;
}
double ProductError(double a, double b, double product) {
  double aHigh, aLow, bHigh, bLow;
  Split(a, aHigh, aLow);
  Split(b, bHigh, bLow);
  return ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

// StoreSingle(a + b) and StoreSingle(a * b) of values exact in double.
float StoreSum(double a, double b, bool& exact) {
  const double sum = a + b;
  if (IsSingleMidpoint(sum) && SumError(a, b, sum) != 0.0) exact = false;
  return StoreChecked(sum, exact);
}
float StoreProduct(double a, double b, bool& exact) {
  const double product = a * b;
  if (IsSingleMidpoint(product) && ProductError(a, b, product) != 0.0) exact = false;
  return StoreChecked(product, exact);
}

// a - b, and whether it is exact in double.
double ExactDifference(double a, double b, bool& exact) {
  const double difference = a - b;
  if (SumError(a, -b, difference) != 0.0) exact = false;
  return difference;
}

int16_t Wrap16(int32_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value)));
}

// mapGrid(x, y) read as the ray caster reads it: the linear position formed
// in 16 bits, outside the array a wall of value 1.
int16_t GridCellOf(const int16_t* grid, int32_t x, int32_t y) {
  const int32_t linear = Wrap16(y * kGridSide + x);
  return linear >= 0 && linear < kGridCells ? grid[linear] : int16_t{1};
}

// floor(intercept) mod 64 with the sign of the dividend, for intercepts
// within the 32-bit range.
int16_t TextureColumnOf(float intercept, bool& exact) {
  const double value = intercept;
  if (!(value > -2147483648.0 && value < 2147483648.0)) {
    exact = false;
    return 0;
  }
  int32_t floored = static_cast<int32_t>(value);
  if (static_cast<double>(floored) > value) --floored;
  return Wrap16(floored % kCellSize);
}

void WalkColumn(const WalkFrame& f, int32_t column, int32_t angle, WalkResult& out) {
  bool exact = true;
  const double playerX = f.playerX;
  const double playerY = f.playerY;

  // Across horizontal grid lines.
  int32_t lineY, lineYStep, rowOffset, dy;
  if (angle < kAngleHalf) {
    lineY = f.cellBottom, dy = f.dyBottom, lineYStep = kCellSize, rowOffset = 0;
  } else {
    lineY = f.cellTop, dy = f.dyTop, lineYStep = -kCellSize, rowOffset = -1;
  }
  float xIntercept = StoreSum(dy * static_cast<double>(f.cotangent[angle]), playerX, exact);
  float horizontalDistance = kNoHitDistance;
  out.horizontalHit = false;
  {
    const double advance = f.xAdvance[angle];
    for (; exact;) {
      const double x = xIntercept;
      if (x > kWorldExtent || x < 0.0) break;
      const int32_t cellX = static_cast<int32_t>(x) >> kCellShift;
      const int32_t cellY = (lineY >> kCellShift) + rowOffset;
      const int16_t cell = GridCellOf(f.grid, cellX, cellY);
      if (cell != 0) {
        const double along = ExactDifference(x, playerX, exact);
        horizontalDistance = StoreProduct(along, f.secant[angle], exact);
        out.horizontalHit = true;
        out.horizontalTexture = cell;
        break;
      }
      xIntercept = StoreSum(advance, x, exact);
      if (!exact) break;
      lineY = Wrap16(lineY + lineYStep);
    }
  }

  // Across vertical grid lines.
  int32_t lineX, lineXStep, columnOffset, dx;
  if (angle < kAngleQuarter || angle >= kAngleThreeQuarters) {
    lineX = f.cellRight, dx = f.dxRight, lineXStep = kCellSize, columnOffset = 0;
  } else {
    lineX = f.cellLeft, dx = f.dxLeft, lineXStep = -kCellSize, columnOffset = -1;
  }
  float yIntercept = StoreSum(dx * static_cast<double>(f.tangent[angle]), playerY, exact);
  float verticalDistance = kNoHitDistance;
  out.verticalHit = false;
  {
    const double advance = f.yAdvance[angle];
    for (; exact;) {
      const double y = yIntercept;
      if (y > kWorldExtent || y < 0.0) break;
      const int32_t cellX = (lineX >> kCellShift) + columnOffset;
      const int32_t cellY = static_cast<int32_t>(y) >> kCellShift;
      const int16_t cell = GridCellOf(f.grid, cellX, cellY);
      if (cell != 0) {
        out.verticalTexture = Wrap16(cell + 6);
        const double along = ExactDifference(y, playerY, exact);
        verticalDistance = StoreProduct(along, f.cosecant[angle], exact);
        out.verticalHit = true;
        break;
      }
      yIntercept = StoreSum(advance, y, exact);
      if (!exact) break;
      lineX = Wrap16(lineX + lineXStep);
    }
  }

  // The nearer hit, equal distances the vertical one; its height.
  Slice& slice = out.slice;
  slice.screenColumn = static_cast<int16_t>(column);
  float distance;
  out.horizontalChosen = horizontalDistance < verticalDistance;
  if (out.horizontalChosen) {
    slice.textureColumn = TextureColumnOf(xIntercept, exact);
    distance = horizontalDistance;
  } else {
    slice.textureColumn = TextureColumnOf(yIntercept, exact);
    distance = verticalDistance;
  }
  int32_t height;
  if (distance == 0.0f) {
    height = kTallestWall;
  } else {
    const double quotient = static_cast<double>(f.columnScale[column]) / distance;
    if (!(quotient - quotient == 0.0)) {
      exact = false;  // infinite or not a number: the division fails
      height = 0;
    } else if (quotient >= kTallestQuotient) {
      height = kTallestWall;
    } else if (quotient >= 0.0) {
      height = _mm_cvtsd_si32(_mm_set_sd(quotient));  // nearest, ties to even
    } else {
      exact = false;
      height = 0;
    }
  }
  height -= height % 2;
  slice.wallHeight = static_cast<int16_t>(height);
  slice.wallTop = static_cast<int16_t>(kHorizonRow - height / 2);
  slice.wallBottom = static_cast<int16_t>(slice.wallTop + height);
  out.exact = exact;
}

}  // namespace

void WalkColumnsAvx2(const WalkFrame& frame, WalkResult* results) {
  int32_t angle = frame.firstRayAngle;
  for (int32_t column = 0; column < kColumns; ++column) {
    WalkColumn(frame, column, angle, results[column]);
    if (++angle >= kAngleFull) angle = 0;
  }
}

}  // namespace torveld::render
