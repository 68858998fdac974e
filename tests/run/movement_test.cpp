/*
 * Checks how a key press becomes a player move: ActOnKey turns the view or sets a displacement of
 * 15 units along it, and ApplyMove adds that to the position and corrects it against neighbouring
 * walls. The tests work on the player and world of the fixture, so each builds a closed world
 * before it places the player or sets the angle. Expected positions follow from cells 64 units
 * wide: a wall beside the player's cell, on the side of the move, holds the player at offset 32,
 * the cell's centre.
 */
#include "run/movement.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "render/ray_caster.h"
#include "render/render_testing.h"
#include "run/main_loop.h"
#include "support/engine_run.h"
#include "support/world.h"

namespace torveld::testing {
namespace {

using namespace torveld::engine;

class Movement : public EngineTest {
 protected:
  // Leaves moveX and moveY alone, so a test that calls ApplyMove without a key first has to clear
  // them itself.
  void Place(int x, int y, int angle) {
    playerX = static_cast<int16_t>(x);
    playerY = static_cast<int16_t>(y);
    viewAngle = static_cast<int16_t>(angle);
  }

  // A key's action and the move it asks for, as Step does them before it
  // draws.
  void Press(const std::string& key) {
    run::ActOnKey(player, key);
    run::ApplyMove(player, world);
  }
};
using StepDisplacement = Movement;
using Turns = Movement;
using ApplyMove = Movement;

// Compares exactly and tells -0.0 from 0.0: at angle 0 the key "2" must give y as -0.0, which ==
// would not distinguish.
uint32_t Bits(float value) {
  return std::bit_cast<uint32_t>(value);
}

TEST_F(StepDisplacement, MatchesTheStoredValues) {
  SetUpClosedWorld(*run.state);
  // Angle 1920 gives y = -0.0478 rather than 0, since the full turn used for moves is slightly
  // less than 2 pi; 0 and 1920 are therefore separate cases.
  struct {
    int angle;
    float x, y;
  } cases[] = {{0, 15.0f, 0.0f},
               {30, 14.927844f, 1.46951413f},
               {240, 10.6108236f, 10.6023779f},
               {480, 0.0119441142f, 14.9999952f},
               {960, -14.9999809f, 0.023888221f},
               {1440, -0.035832312f, -14.9999571f},
               {1920, 14.9999237f, -0.0477763787f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    viewAngle = static_cast<int16_t>(c.angle);
    moveX = moveY = 0.0f;
    run::ActOnKey(player, "8");
    EXPECT_EQ(Bits(moveX), Bits(c.x));
    EXPECT_EQ(Bits(moveY), Bits(c.y));
    run::ActOnKey(player, "2");
    EXPECT_EQ(Bits(moveX), Bits(-c.x));
    EXPECT_EQ(Bits(moveY), Bits(-c.y));
  }
}

// Every reachable view angle gives the same displacement whether the
// expression is evaluated in the extended format or in double.
TEST_F(StepDisplacement, DoubleEvaluationAgreesForAllReachableAngles) {
  SetUpClosedWorld(*run.state);
  for (int angle = 0; angle <= 1920; angle += 30) {
    viewAngle = static_cast<int16_t>(angle);
    run::ActOnKey(player, "8");
    double t = (double(angle) / 1920.0) * double(kMoveFullTurn);
    EXPECT_EQ(Bits(moveX), Bits(static_cast<float>(std::cos(t) * 15.0))) << angle;
    EXPECT_EQ(Bits(moveY), Bits(static_cast<float>(std::sin(t) * 15.0))) << angle;
  }
}

TEST_F(Turns, WrapTestsDiffer) {
  SetUpClosedWorld(*run.state);
  // A turn is 30 and wraps only past an end: 1920 + 30 = 1950 becomes 30 and 0 - 30 becomes 1890,
  // but landing exactly on 1920 or 0 is kept.
  struct {
    int from;
    const char* key;
    int to;
  } cases[] = {{1920, "6", 30}, {0, "4", 1890}, {30, "4", 0}, {1890, "6", 1920}, {480, "6", 510}};
  for (const auto& c : cases) {
    viewAngle = static_cast<int16_t>(c.from);
    run::ActOnKey(player, c.key);
    EXPECT_EQ(viewAngle, c.to) << c.from << " " << c.key;
  }
  viewAngle = 480;
  bool saw1920 = false, saw0 = false;
  // From 480 the 48th turn lands on 1920, the 49th on 30 and the 64th on 480 again, so 0 is
  // skipped. The other way, the 16th lands on 0 and the 17th on 1890.
  for (int i = 0; i < 64; ++i) {
    run::ActOnKey(player, "6");
    saw1920 |= viewAngle == 1920;
    saw0 |= viewAngle == 0;
  }
  EXPECT_EQ(viewAngle, 480);
  EXPECT_TRUE(saw1920);
  EXPECT_FALSE(saw0);
  saw1920 = saw0 = false;
  for (int i = 0; i < 64; ++i) {
    run::ActOnKey(player, "4");
    saw1920 |= viewAngle == 1920;
    saw0 |= viewAngle == 0;
  }
  EXPECT_EQ(viewAngle, 480);
  EXPECT_TRUE(saw0);
  EXPECT_FALSE(saw1920);
}

TEST_F(Turns, OtherKeysChangeNothing) {
  SetUpClosedWorld(*run.state);
  // The length is passed because a plain C string would end at the leading zero byte.
  for (const std::string& key : std::vector<std::string>{"a", "\r", "\x03", std::string("\0H", 2),
                                                         std::string("\0K", 2), "5"}) {
    Place(352, 352, 480);
    Press(key);
    EXPECT_EQ(viewAngle, 480);
    EXPECT_EQ(playerX, 352);
    EXPECT_EQ(playerY, 352);
  }
}

// Walks of the collision rule: (start, angle, keys) and the positions after
// each key.
struct Walk {
  const char* name;
  std::vector<Wall> walls;
  int x, y, angle;
  std::vector<std::string> keys;
  // Holds one entry for each key; the loop indexes it by key number without a check.
  std::vector<std::pair<int, int>> positions;
};

TEST_F(ApplyMove, CollisionWalks) {
  std::vector<Wall> corridor;
  for (int x = 2; x <= 15; ++x) {
    corridor.push_back({x, 4, 1});
    corridor.push_back({x, 6, 1});
  }
  // In the first walk 330 + 15 = 345 is offset 25 in cell 5 and stands. Then 360 is offset 40,
  // past 32 with a wall in cell 6, so x goes back to 5 * 64 + 32 = 352.
  const Walk walks[] = {
      {"wall ahead",
       {{6, 5, 1}},
       330,
       352,
       0,
       {"8", "8", "8"},
       {{345, 352}, {352, 352}, {352, 352}}},
      {"wall ahead on the low side",
       {{4, 5, 1}},
       374,
       352,
       960,
       {"8", "8"},
       {{359, 352}, {352, 352}}},
      {"corridor", corridor, 352, 352, 30, {"8", "8", "8"}, {{367, 352}, {382, 352}, {397, 352}}},
      {"zero displacement looks at the low side",
       {{4, 6, 1}},
       320,
       370,
       240,
       {"8", "8", "6"},
       {{331, 381}, {342, 392}, {352, 392}}},
      {"corner: diagonal cells are never examined",
       {{6, 6, 1}},
       352,
       352,
       240,
       {"8", "8", "8"},
       {{363, 363}, {374, 374}, {385, 385}}},
      {"inside a wall cell, held at its centre",
       {{6, 6, 1}, {7, 6, 1}, {6, 7, 1}},
       385,
       385,
       240,
       {"8", "8", "8", "8"},
       {{396, 396}, {407, 407}, {416, 416}, {416, 416}}},
      {"open space: 8 then 2 comes back", {}, 352, 352, 480, {"8", "2"}, {{352, 367}, {352, 352}}},
      {"offset 32 between walls stays",
       {{4, 5, 1}, {6, 5, 1}},
       352,
       352,
       480,
       {"4", "6"},
       {{352, 352}, {352, 352}}},
  };
  for (const Walk& walk : walks) {
    SCOPED_TRACE(walk.name);
    SetUpClosedWorld(*run.state, walk.walls);
    Place(walk.x, walk.y, walk.angle);
    for (size_t i = 0; i < walk.keys.size(); ++i) {
      Press(walk.keys[i]);
      EXPECT_EQ(playerX, walk.positions[i].first) << "after key " << i;
      EXPECT_EQ(playerY, walk.positions[i].second) << "after key " << i;
    }
  }
}

TEST_F(ApplyMove, NegativeZeroTakesTheLowSide) {
  SetUpClosedWorld(*run.state, {{5, 4, 1}});
  Place(352, 330, 0);          // offset 10 in y below the wall row 4
  run::ActOnKey(player, "2");  // facing 0, "2" asks for (-15, -0.0)
  // Confirms the sign first, since the case rests on it: a rule that took -0.0 for the high side
  // would leave y at 330.
  EXPECT_TRUE(std::signbit(moveY));
  run::ApplyMove(player, world);
  EXPECT_EQ(playerX, 337);
  EXPECT_EQ(playerY, 352);
}

TEST_F(ApplyMove, NegativePositionsFloorTheirCell) {
  SetUpClosedWorld(*run.state);
  // -10 / 64 floors to cell -1, which leaves offset -10 + 64 = 54; truncation would give cell 0
  // and offset -10.
  Place(-10, 40, 0);
  moveX = moveY = 0.0f;
  run::ApplyMove(player, world);
  EXPECT_EQ(playerCellX, -1);
  EXPECT_EQ(playerOffsetX, 54);
}

// A map without a marker starts the player at (32, 32), in cell (0, 0)
// outside the walls. Its low-side neighbour (-1, 0) lies at linear position
// -1, outside the grid, and counts as a wall.
TEST_F(ApplyMove, ReadsOutsideTheGridCountAsWalls) {
  SetUpClosedWorld(*run.state);
  Place(32, 32, 0);
  Press("2");  // (-15, -0.0): x 17 is within the margin of that "wall"
  EXPECT_EQ(playerX, 32);
  EXPECT_EQ(playerY, 32);
  Place(32, 32, 0);
  Press("4");  // zero displacement at offset 32: nothing to correct
  EXPECT_EQ(playerX, 32);
}

// The walk that brings a player onto a wall face: a closed map with one inner
// wall at (8, 8), start (544, 480) facing 480.
TEST_F(ApplyMove, WalkOntoAWallFace) {
  SetUpClosedWorld(*run.state, {{8, 8, 1}});
  Place(544, 480, 480);
  // Three turns give angle 390, where a step adds 4 to x after rounding. The wall holds y at 480
  // until the eighth step reaches x = 544 + 32 = 576, in cell 9, and frees y to 494. Back at 480,
  // two steps of 15 give 524. The tiny positive moveX there looks only at the high side, so the
  // wall at offset 0 does not push x away.
  for (char key : std::string("4448888888866688")) Press(std::string(1, key));
  EXPECT_EQ(playerX, 576);
  EXPECT_EQ(playerY, 524);
  render::ColumnTrace trace = render::TraceColumn(View(), viewAngle, 160);
  EXPECT_EQ(std::min(trace.horizontalDistance, trace.verticalDistance), 0.0f);
  // Distance 0 must still give a finite slice, with half of 32766 on each side of row 100.
  EXPECT_EQ(trace.slice.wallHeight, 32766);
  EXPECT_EQ(trace.slice.wallTop, 100 - 16383);
  EXPECT_EQ(trace.slice.wallBottom, 100 + 16383);
}

}  // namespace
}  // namespace torveld::testing
