// The engine's data: constants, the player, the per-column drawing values and
// the ten arrays. Everything lives at namespace scope for the whole run, the
// way the procedures of the engine share it; there are no objects to pass.
//
// Coordinates: a map cell is 64 x 64 world units; cell (x, y) covers world x
// 64x..64x+63 and y 64y..64y+63. Angles are in units of 1/1920 of a turn,
// counted from +x toward +y, so 480 looks along +y.
#pragma once

#include <cstdint>

#include "format/world_format.h"

namespace torveld::engine {

// --- engine constants --------------------------------------------------------
inline constexpr int16_t kWallMargin = 32;           // closest approach to a wall face
inline constexpr int16_t kAngleZero = 0;             // lower wrap bound
inline constexpr int16_t kTurnStep = 30;             // angle change per turn key
inline constexpr int16_t kHalfFov = 160;             // half the field of view
inline constexpr int16_t kAngleQuarter = 480;        // 90 degrees
inline constexpr int16_t kAngleHalf = 960;           // 180 degrees
inline constexpr int16_t kAngleThreeQuarters = 1440; // 270 degrees
inline constexpr int16_t kAngleFull = 1920;          // 360 degrees; upper wrap bound and last table index
inline constexpr int16_t kGridRows = format::kMapSide;     // map lines read from the map file
inline constexpr int16_t kGridColumns = format::kMapSide;  // characters used of each line
inline constexpr int16_t kCellWidth = 64;            // world units per cell along x
inline constexpr int16_t kCellHeight = 64;           // world units per cell along y
// The derived constants: the world's extent is the 16-bit product of the cell
// size and the cell count, and the inverse cell sizes are 1 / 64 divided in
// the evaluation format and stored as a single. All of them are exact, so
// they are written here as the numbers they come to.
inline constexpr int16_t kWorldWidth = kCellWidth * kGridColumns;   // 1024
inline constexpr int16_t kWorldHeight = kCellHeight * kGridRows;    // 1024
inline constexpr float kInvCellWidth = 1.0f / kCellWidth;           // 0.015625
inline constexpr float kInvCellHeight = 1.0f / kCellHeight;         // 0.015625
static_assert(kWorldWidth == 1024 && kWorldHeight == 1024 && kInvCellWidth * 64 == 1.0f &&
              kInvCellHeight * 64 == 1.0f);

// Literals whose stored form matters for matching results.
inline constexpr float kStepLength = 15.0f;
inline constexpr float kMoveFullTurn = 6.28f;  // 0x40C8F5C3; movement's full turn, not 2 pi
inline constexpr float kNoHitDistance = 1000000.0f;
inline constexpr double kTableRadiansPerUnit = 0.00327249234791667;        // 0x3F6ACEE9F38AF4A1
inline constexpr double kTableAngleBias = static_cast<double>(3.272E-4f);  // 0x3F35718140000000
inline constexpr double kHeightScale = 12000.0;

// Screen constants of the renderer.
inline constexpr int16_t kScreenColumns = 320;
inline constexpr int16_t kViewTop = 20;
inline constexpr int16_t kViewBottom = 180;
inline constexpr int16_t kHorizonRow = 100;
inline constexpr int16_t kCeilingColour = format::kCeilingColour;
inline constexpr int16_t kFloorColour = format::kFloorColour;

// --- player and input state --------------------------------------------------
inline int16_t viewAngle;  // 0..1920; 0 and 1920 look the same way
inline int16_t playerX;
inline int16_t playerY;
inline int16_t startColumn;  // start marker's cell, 0 when the map has none
inline int16_t startRow;
inline float moveX;  // displacement the last key asked for
inline float moveY;
inline int16_t playerCellX;  // cell and offset of the position after a move
inline int16_t playerCellY;
inline int16_t playerOffsetX;
inline int16_t playerOffsetY;

// --- arrays ------------------------------------------------------------------
inline constexpr int kGridArraySide = format::kMapSide + 1;  // 17: row 0 and column 0 stay 0
inline constexpr int kGridCells = kGridArraySide * kGridArraySide;
inline constexpr int kTableEntries = 1921;
using format::kTextureHeaderBytes;  // 7
using format::kTextureStoreBytes;   // 57,344
inline constexpr int kColumnCodeBytes = 114;

// Cell (x, y) at linear position y * 17 + x; row 0 and column 0 stay 0.
inline int16_t* mapGrid;
// The texture file's image: its 7 header bytes, then the 57,344 store bytes.
// textureStore points at the first store byte, so texel (t, c, r), store byte
// (t - 1) * 4096 + 64c + r - 7, is image byte (t - 1) * 4096 + 64c + r, and
// the seven texels in front of the store show the header.
inline uint8_t* textureImage;
inline uint8_t* textureStore;
inline float* TangentTable;
inline float* CotangentTable;
inline float* YAdvanceTable;
inline float* XAdvanceTable;
inline float* ColumnScaleTable;
inline float* SecantTable;
inline float* CosecantTable;
inline uint8_t* columnCode;

// Allocate the ten arrays zero-filled, in their fixed order. Too little memory
// is run-time error 7.
void AllocateArrays();
// Release them in the same order; safe when nothing was allocated.
void ReleaseArrays();
// The state a program starts with: nothing allocated, the player and input
// values zero. A run in a process that ran one before (a test, the page's
// next walk) starts from here, so nothing of the last world carries over.
void ClearEngine();
// The same, with the arrays allocated: the engine as start-up leaves it
// before the files are read.
void ResetEngine();

// A read of mapGrid by linear position. Positions outside the array (the
// walks and the collision test can reach them in a map whose border is open,
// or from a player outside the walls) count as a wall of value 1, so nothing
// ever reads outside the grid and every walk ends.
inline int16_t GridAt(int32_t linear) {
  return (linear >= 0 && linear < kGridCells) ? mapGrid[linear] : int16_t{1};
}
// mapGrid(x, y), with the linear position formed in 16-bit arithmetic.
inline int16_t GridCell(int16_t x, int16_t y) {
  return GridAt(static_cast<int16_t>(static_cast<uint16_t>(y * kGridArraySide + x)));
}

}  // namespace torveld::engine
