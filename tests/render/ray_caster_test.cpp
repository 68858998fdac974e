#include "render/ray_caster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "display/display.h"
#include "engine/engine_state.h"
#include "format/world_format.h"
#include "render/column_drawer.h"
#include "render/render_testing.h"
#include "support/engine_run.h"
#include "support/world.h"
#include "world/texture_file.h"

namespace torveld::render {
namespace {

using namespace torveld::engine;
using torveld::testing::SetUpClosedWorld;
using torveld::testing::Wall;

// The step of the texture column shown on row i of a slice of height h.
int StepOfRow(int i, int h) {
  return i == 0 ? 0 : (64 * i + h - 1) / h - 1;
}

class RayCaster : public testing::EngineTest {
 protected:
  void Place(int x, int y, int angle) {
    playerX = static_cast<int16_t>(x);
    playerY = static_cast<int16_t>(y);
    viewAngle = static_cast<int16_t>(angle);
  }
  uint8_t Pixel(int x, int y) const { return screen.FrameBuffer()[y * 320 + x]; }
};

// Inner cells open but for the wall (8, 10) of value 5; player (544, 544)
// looking along +y.
TEST_F(RayCaster, WorkedColumn) {
  SetUpClosedWorld(*run.state, {{8, 10, 5}});
  Place(544, 544, 480);
  ColumnTrace trace = TraceColumn(View(), viewAngle, 160);
  EXPECT_EQ(trace.rayAngle, 480);
  EXPECT_EQ(trace.xIntercept, 543.9685668945312f);
  EXPECT_EQ(trace.horizontalDistance, 96.06689453125f);
  EXPECT_EQ(trace.verticalDistance, kNoHitDistance);
  EXPECT_EQ(trace.slice.wallTexture, 5);
  EXPECT_EQ(trace.slice.textureColumn, 31);
  EXPECT_EQ(trace.slice.wallHeight, 124);
  EXPECT_EQ(trace.slice.wallTop, 38);
  EXPECT_EQ(trace.slice.wallBottom, 162);

  RenderView(View(), viewAngle);
  for (int y = 20; y <= 37; ++y) ASSERT_EQ(Pixel(160, y), format::kCeilingColour) << y;
  for (int y = 38; y <= 161; ++y) {
    ASSERT_EQ(Pixel(160, y), world::TexelAt(world, 5, 31, StepOfRow(y - 38, 124))) << y;
  }
  for (int y = 162; y <= 180; ++y) ASSERT_EQ(Pixel(160, y), format::kFloorColour) << y;
}

TEST_F(RayCaster, EveryViewPixelIsRepaintedAndNothingElse) {
  SetUpClosedWorld(*run.state, {{8, 10, 5}});
  Place(544, 544, 480);
  std::array<uint8_t, display::kFrameBytes> first;
  std::memset(screen.FrameBuffer(), 0xAB, display::kFrameBytes);
  RenderView(View(), viewAngle);
  std::memcpy(first.data(), screen.FrameBuffer(), first.size());
  std::memset(screen.FrameBuffer(), 0x54, display::kFrameBytes);
  RenderView(View(), viewAngle);
  for (int x = 0; x < 320; ++x) {
    for (int y : {0, 19, 181, 199}) {
      ASSERT_EQ(first[y * 320 + x], 0xAB) << x << "," << y;
      ASSERT_EQ(Pixel(x, y), 0x54) << x << "," << y;
    }
    for (int y = 20; y <= 180; ++y) ASSERT_EQ(Pixel(x, y), first[y * 320 + x]) << x << "," << y;
  }
}

// Columns 0 and 319 meet the border face at y = 1024 at an angle; the height
// scale's correction gives them the height of a ray straight at it.
TEST_F(RayCaster, AngleCorrectionKeepsAFlatFaceFlat) {
  SetUpClosedWorld(*run.state, {{8, 10, 5}});
  Place(544, 544, 480);
  for (int column : {0, 319}) {
    ColumnTrace trace = TraceColumn(View(), viewAngle, static_cast<int16_t>(column));
    EXPECT_NEAR(trace.horizontalDistance, column == 0 ? 554.15 : 553.32, 0.01);
    EXPECT_EQ(trace.slice.wallHeight, 24) << column;
  }
  SetUpClosedWorld(*run.state);
  Place(544, 544, 480);
  ColumnTrace flat = TraceColumn(View(), viewAngle, 160);
  EXPECT_EQ(flat.slice.wallHeight, 24);
}

// From (403, 735) the ray of angle 133 passes the corner (1024, 1024) so
// closely that both intercepts round past the world: neither walk hits, the
// tie takes the vertical values, and the column shows only the two spans.
TEST_F(RayCaster, RayPastTheCornerHitsNothing) {
  SetUpClosedWorld(*run.state);
  Place(403, 735, 0);
  ColumnTrace trace = TraceColumn(View(), viewAngle, 293);
  EXPECT_EQ(trace.rayAngle, 133);
  EXPECT_EQ(trace.horizontalDistance, kNoHitDistance);
  EXPECT_EQ(trace.verticalDistance, kNoHitDistance);
  EXPECT_EQ(trace.slice.wallHeight, 0);
  EXPECT_EQ(trace.slice.wallTop, 100);
  EXPECT_EQ(trace.slice.wallBottom, 100);
  // The walks end where the intercepts first pass 1024.
  ColumnTrace before = TraceColumn(View(), viewAngle, 292);
  EXPECT_LT(before.verticalDistance, kNoHitDistance);

  RenderView(View(), viewAngle);
  for (int y = 20; y <= 99; ++y) ASSERT_EQ(Pixel(293, y), format::kCeilingColour) << y;
  for (int y = 100; y <= 180; ++y) ASSERT_EQ(Pixel(293, y), format::kFloorColour) << y;
}

TEST_F(RayCaster, ViewAnglesZeroAnd1920DrawTheSameFrame) {
  SetUpClosedWorld(*run.state, {{5, 8, 3}, {12, 9, 7}, {9, 3, 2}});
  Place(480, 600, 0);
  RenderView(View(), viewAngle);
  std::array<uint8_t, display::kFrameBytes> atZero;
  std::memcpy(atZero.data(), screen.FrameBuffer(), atZero.size());
  EXPECT_EQ(TraceColumn(View(), viewAngle, 0).rayAngle, 1760);
  viewAngle = 1920;
  std::memset(screen.FrameBuffer(), 0, display::kFrameBytes);
  RenderView(View(), viewAngle);
  EXPECT_EQ(std::memcmp(atZero.data(), screen.FrameBuffer(), atZero.size()), 0);
  EXPECT_EQ(TraceColumn(View(), viewAngle, 0).rayAngle, 1760);
  viewAngle = 160;
  EXPECT_EQ(TraceColumn(View(), viewAngle, 0).rayAngle, 0);
}

// A player on a horizontal grid line tests that line first for rays toward
// -y (the first intercept is the player's own x), and the line 64 further on
// for rays toward +y. A wall right above the line is met at distance 0.
TEST_F(RayCaster, PlayerOnAGridLineTestsItFirst) {
  SetUpClosedWorld(*run.state, {{5, 4, 3}, {5, 6, 2}});
  Place(352, 320, 1440);  // y = 5 * 64, looking along -y
  ColumnTrace up = TraceColumn(View(), viewAngle, 160);
  EXPECT_EQ(up.xIntercept, 352.0f);
  EXPECT_EQ(up.horizontalDistance, 0.0f);
  EXPECT_EQ(up.slice.wallTexture, 3);
  EXPECT_EQ(up.slice.wallHeight, 32766);
  // At that height the routine's 16-bit accumulator never passes the height,
  // so every row shows step 0, as the original shows its tallest slices.
  int16_t column = up.slice.textureColumn;
  RenderView(View(), viewAngle);
  for (int y = 20; y <= 180; ++y)
    ASSERT_EQ(Pixel(160, y), world::TexelAt(world, 3, column, 0)) << y;
  viewAngle = 480;  // along +y: the wall row 6 begins 64 units on
  ColumnTrace down = TraceColumn(View(), viewAngle, 160);
  EXPECT_NEAR(down.horizontalDistance, 64.0, 0.05);
  EXPECT_EQ(down.slice.wallTexture, 2);
  EXPECT_EQ(down.slice.wallHeight, 188);
}

// The world's edges 0.0 and 1024.0 count as inside. A player standing on the
// grid line y = 320 and looking along -y tests that line first, at its own x.
// At x = 1024 the ray reads grid column 16, the border, and meets it at
// once; at x = 0 it reads column 0, which is open, and walks on until the
// rows run out above the grid (read as walls).
TEST_F(RayCaster, InterceptsOnTheWorldsEdgesAreInside) {
  SetUpClosedWorld(*run.state);
  Place(1024, 320, 1440);
  ColumnTrace east = TraceColumn(View(), viewAngle, 160);
  EXPECT_EQ(east.rayAngle, 1440);
  EXPECT_EQ(east.xIntercept, 1024.0f);
  EXPECT_EQ(east.horizontalDistance, 0.0f);
  EXPECT_EQ(east.slice.wallTexture, 1);

  Place(0, 320, 1440);
  ColumnTrace west = TraceColumn(View(), viewAngle, 160);
  EXPECT_GT(west.xIntercept, 0.0f);  // advanced past the first line at x = 0
  EXPECT_NEAR(west.horizontalDistance, 320.0, 0.5);
  EXPECT_EQ(west.slice.wallTexture, 1);
  EXPECT_EQ(west.slice.textureColumn, 0);
}

// Equal distances take the vertical-line hit. A player on the grid corner
// (320, 320) looking toward -x and -y meets the wall above it on the
// horizontal line and the wall to its left on the vertical line, both at
// distance 0.
TEST_F(RayCaster, EqualDistancesTakeTheVerticalHit) {
  SetUpClosedWorld(*run.state, {{5, 4, 2}, {4, 5, 3}});
  Place(320, 320, 1200);
  ColumnTrace trace = TraceColumn(View(), viewAngle, 160);
  EXPECT_EQ(trace.horizontalDistance, 0.0f);
  EXPECT_EQ(trace.verticalDistance, 0.0f);
  EXPECT_EQ(trace.slice.wallTexture, 3 + 6);
  EXPECT_EQ(trace.slice.textureColumn, 0);  // from the y intercept, 320
}

// The rays the page draws: with rayEnds set, every column of a frame records
// the end of the walk it shows, the same as that column's trace: the hit
// point on the face of the wall cell it names, the slice distance, the side;
// a column where neither walk hits records the no-hit distance. Nothing
// drawn changes.
TEST_F(RayCaster, RayEndsAreTheWalksTheFrameShows) {
  SetUpClosedWorld(*run.state, {{8, 10, 5}, {5, 4, 2}, {4, 5, 3}});
  Place(403, 735, 0);  // column 293 passes the corner (1024, 1024)
  RenderView(View(), viewAngle);
  std::array<uint8_t, display::kFrameBytes> without;
  std::memcpy(without.data(), screen.FrameBuffer(), without.size());
  RayEnds ends;
  run.cache.rayEnds = &ends;
  RenderViewReference(View(), viewAngle);
  run.cache.rayEnds = nullptr;
  EXPECT_EQ(std::memcmp(without.data(), screen.FrameBuffer(), without.size()), 0);
  // The portable path, and RenderView whichever path it takes otherwise,
  // record the same rays (the page watches them through RenderView).
  for (void (*render)(const render::View&, int16_t) : {RenderViewPortable, RenderView}) {
    RayEnds other;
    run.cache.rayEnds = &other;
    render(View(), viewAngle);
    run.cache.rayEnds = nullptr;
    for (int column = 0; column < 320; ++column) {
      const RayEnd &a = other[column], &b = ends[column];
      ASSERT_TRUE(a.x == b.x && a.y == b.y && a.distance == b.distance && a.cellX == b.cellX &&
                  a.cellY == b.cellY && a.vertical == b.vertical)
          << column;
    }
    EXPECT_EQ(std::memcmp(without.data(), screen.FrameBuffer(), without.size()), 0);
  }
  int vertical = 0;
  for (int column = 0; column < 320; ++column) {
    const ColumnTrace trace = TraceColumn(View(), viewAngle, static_cast<int16_t>(column));
    const RayEnd& end = ends[column];
    vertical += end.vertical;
    const float chosen = end.vertical ? trace.verticalDistance : trace.horizontalDistance;
    ASSERT_EQ(end.distance, chosen) << column;
    ASSERT_EQ(end.distance, std::min(trace.horizontalDistance, trace.verticalDistance)) << column;
    if (end.distance == kNoHitDistance) {
      ASSERT_EQ(column, 293);
      continue;
    }
    ASSERT_NE(world.GridCell(static_cast<int16_t>(end.cellX), static_cast<int16_t>(end.cellY)), 0)
        << column;
    // The point lies on the grid line the walk crossed, on the cell's face.
    const float line = end.vertical ? end.x : end.y;
    const float along = end.vertical ? end.y : end.x;
    const int lineCell = end.vertical ? end.cellX : end.cellY;
    ASSERT_EQ(static_cast<int>(line) % 64, 0) << column;
    ASSERT_TRUE(static_cast<int>(line) / 64 == lineCell ||
                static_cast<int>(line) / 64 == lineCell + 1)
        << column;
    ASSERT_EQ(static_cast<int>(along) / 64, end.vertical ? end.cellY : end.cellX) << column;
    ASSERT_EQ(end.vertical ? trace.yIntercept : trace.xIntercept, along) << column;
  }
  EXPECT_GT(vertical, 0);
  EXPECT_LT(vertical, 320);
}

}  // namespace
}  // namespace torveld::render
