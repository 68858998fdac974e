#include "run/movement.h"

#include "engine/engine_state.h"
#include "engine/numeric.h"

namespace torveld::run {

using namespace torveld::engine;

namespace {

bool IsWall(const World& world, int16_t x, int16_t y) {
  return world.GridCell(x, y) != 0;
}

// Both parts of each test are evaluated on every call, the cell lookup
// whatever the offset; the tests are strict, so an offset of exactly the
// margin is never corrected.
void HoldOffWallsX(Player& player, const World& world) {
  auto& [viewAngle, playerX, playerY, moveX, moveY, playerCellX, playerCellY, playerOffsetX,
         playerOffsetY] = player;
  if (CompareReal(moveX, 0.0L) == Comparison::kGreater) {
    bool wall = IsWall(world, Add16(playerCellX, 1), playerCellY);
    bool tooClose = Sub16(kCellWidth, kWallMargin) < playerOffsetX;
    if (wall && tooClose) {
      playerX = Sub16(Sub16(Add16(kCellWidth, playerX), kWallMargin), playerOffsetX);
    }
  } else {  // 0.0, -0.0 or negative: the low side
    bool wall = IsWall(world, Sub16(playerCellX, 1), playerCellY);
    bool tooClose = kWallMargin > playerOffsetX;
    if (wall && tooClose) playerX = Add16(kWallMargin, Sub16(playerX, playerOffsetX));
  }
}

void HoldOffWallsY(Player& player, const World& world) {
  auto& [viewAngle, playerX, playerY, moveX, moveY, playerCellX, playerCellY, playerOffsetX,
         playerOffsetY] = player;
  if (CompareReal(moveY, 0.0L) == Comparison::kGreater) {
    bool wall = IsWall(world, playerCellX, Add16(playerCellY, 1));
    bool tooClose = Sub16(kCellHeight, kWallMargin) < playerOffsetY;
    if (wall && tooClose) {
      playerY = Sub16(Sub16(Add16(kCellHeight, playerY), kWallMargin), playerOffsetY);
    }
  } else {
    bool wall = IsWall(world, playerCellX, Sub16(playerCellY, 1));
    bool tooClose = kWallMargin > playerOffsetY;
    if (wall && tooClose) playerY = Add16(kWallMargin, Sub16(playerY, playerOffsetY));
  }
}

}  // namespace

void ApplyMove(Player& player, const World& world) {
  auto& [viewAngle, playerX, playerY, moveX, moveY, playerCellX, playerCellY, playerOffsetX,
         playerOffsetY] = player;
  playerX = RoundToInt(IntToReal(playerX) + moveX);
  playerY = RoundToInt(IntToReal(playerY) + moveY);
  // The cell and offset are taken once, from the moved position; the x
  // correction keeps the position in its cell, so the y test uses them as
  // they stand.
  playerCellX = RoundToInt(FloorReal(Divide(IntToReal(playerX), IntToReal(kCellWidth))));
  playerCellY = RoundToInt(FloorReal(Divide(IntToReal(playerY), IntToReal(kCellHeight))));
  playerOffsetX = And16(Sub16(kCellWidth, 1), playerX);
  playerOffsetY = And16(Sub16(kCellHeight, 1), playerY);
  HoldOffWallsX(player, world);
  HoldOffWallsY(player, world);
  // The displacement is used up: until the next step key there is none.
  moveX = 0.0f;
  moveY = 0.0f;
}

}  // namespace torveld::run
