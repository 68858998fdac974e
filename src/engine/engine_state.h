// The engine's data: constants, the player, the world's grid and texture
// store, the angle tables and the column routine's code. The state is a few
// plain structs that a run owns and passes by reference to what reads and
// writes them; the per-column drawing values are render::Slice.
//
// Coordinates: a map cell is 64 x 64 world units; cell (x, y) covers world x
// 64x..64x+63 and y 64y..64y+63. Angles are in units of 1/1920 of a turn,
// counted from +x toward +y, so 480 looks along +y.
#pragma once

#include <cstdint>
#include <memory>

#include "format/world_format.h"

namespace torveld::engine {

// --- engine constants --------------------------------------------------------
inline constexpr int16_t kWallMargin = 32;            // closest approach to a wall face
inline constexpr int16_t kAngleZero = 0;              // lower wrap bound
inline constexpr int16_t kTurnStep = 30;              // angle change per turn key
inline constexpr int16_t kHalfFov = 160;              // half the field of view
inline constexpr int16_t kAngleQuarter = 480;         // 90 degrees
inline constexpr int16_t kAngleHalf = 960;            // 180 degrees
inline constexpr int16_t kAngleThreeQuarters = 1440;  // 270 degrees
inline constexpr int16_t kAngleFull = 1920;  // 360 degrees; upper wrap bound and last table index
inline constexpr int16_t kCellWidth = 64;    // world units per cell along x
inline constexpr int16_t kCellHeight = 64;   // world units per cell along y
// The derived constants: the world's extent is the 16-bit product of the cell
// size and the cell count, and the inverse cell sizes are 1 / 64 divided in
// the evaluation format and stored as a single. All of them are exact, so
// they are written here as the numbers they come to.
inline constexpr int16_t kWorldWidth = kCellWidth * format::kMapSide;    // 1024
inline constexpr int16_t kWorldHeight = kCellHeight * format::kMapSide;  // 1024
inline constexpr float kInvCellWidth = 1.0f / kCellWidth;                // 0.015625
inline constexpr float kInvCellHeight = 1.0f / kCellHeight;              // 0.015625
static_assert(kWorldWidth == 1024 && kWorldHeight == 1024 && kInvCellWidth * 64 == 1.0f &&
              kInvCellHeight * 64 == 1.0f);

// Literals whose stored form matters for matching results.
inline constexpr float kStepLength = 15.0f;
inline constexpr float kMoveFullTurn = 6.28f;  // 0x40C8F5C3; movement's full turn, not 2 pi
inline constexpr float kNoHitDistance = 1000000.0f;
inline constexpr double kTableRadiansPerUnit = 0.00327249234791667;        // 0x3F6ACEE9F38AF4A1
inline constexpr double kTableAngleBias = static_cast<double>(3.272E-4f);  // 0x3F35718140000000
inline constexpr double kHeightScale = 12000.0;

// Screen constants of the renderer (its ceiling and floor colours are the
// format's, format::kCeilingColour and format::kFloorColour).
inline constexpr int16_t kViewTop = 20;
inline constexpr int16_t kViewBottom = 180;
inline constexpr int16_t kHorizonRow = 100;

// --- the state -------------------------------------------------------------
inline constexpr int kGridArraySide = format::kMapSide + 1;  // 17: row 0 and column 0 stay 0
inline constexpr int kGridCells = kGridArraySide * kGridArraySide;
inline constexpr int kTableEntries = 1921;
inline constexpr int kColumnCodeBytes = 114;

// The player and the displacement its last key asked for.
struct Player {
  int16_t viewAngle = 0;  // 0..1920; 0 and 1920 look the same way
  int16_t playerX = 0;
  int16_t playerY = 0;
  float moveX = 0.0f;  // displacement the last key asked for
  float moveY = 0.0f;
  int16_t playerCellX = 0;  // cell and offset of the position after a move
  int16_t playerCellY = 0;
  int16_t playerOffsetX = 0;
  int16_t playerOffsetY = 0;
};

// The world as the map and texture loaders leave it.
struct World {
  // Cell (x, y) at linear position y * 17 + x; row 0 and column 0 stay 0.
  int16_t mapGrid[kGridCells] = {};
  // The texture file's image: its 7 header bytes, then the 57,344 store
  // bytes. textureStore() is the first store byte, so texel (t, c, r), store
  // byte (t - 1) * 4096 + 64c + r - 7, is image byte (t - 1) * 4096 + 64c + r,
  // and the seven texels in front of the store show the header.
  uint8_t textureImage[format::kTextureFileBytes] = {};
  int16_t startColumn = 0;  // start marker's cell, 0 when the map has none
  int16_t startRow = 0;

  uint8_t* textureStore() { return textureImage + format::kTextureHeaderBytes; }
  const uint8_t* textureStore() const { return textureImage + format::kTextureHeaderBytes; }

  // A read of mapGrid by linear position. Positions outside the array (the
  // walks and the collision test can reach them in a map whose border is
  // open, or from a player outside the walls) count as a wall of value 1, so
  // nothing ever reads outside the grid and every walk ends.
  int16_t GridAt(int32_t linear) const {
    return (linear >= 0 && linear < kGridCells) ? mapGrid[linear] : int16_t{1};
  }
  // mapGrid(x, y), with the linear position formed in 16-bit arithmetic.
  int16_t GridCell(int16_t x, int16_t y) const {
    return GridAt(static_cast<int16_t>(static_cast<uint16_t>(y * kGridArraySide + x)));
  }
};

// The seven angle tables (BuildTables fills them).
struct AngleTables {
  float TangentTable[kTableEntries] = {};
  float CotangentTable[kTableEntries] = {};
  float YAdvanceTable[kTableEntries] = {};
  float XAdvanceTable[kTableEntries] = {};
  float ColumnScaleTable[kTableEntries] = {};  // only 0..320 filled
  float SecantTable[kTableEntries] = {};
  float CosecantTable[kTableEntries] = {};
};

// All of a run's engine state: what start-up allocates before anything else
// and the exit sequence releases. A run owns one (run::Session); nothing of
// it is shared with another run in the same process.
struct State {
  World world;
  Player player;
  AngleTables tables;
  // The column routine's machine code as InstallColumnRoutine decodes it.
  uint8_t columnCode[kColumnCodeBytes] = {};
};

// A new state, zero-filled. Too little memory is run-time error 7.
std::unique_ptr<State> AllocateState();

}  // namespace torveld::engine
