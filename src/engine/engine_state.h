// The engine's data: constants, the player, the per-column drawing values and
// the ten arrays. Everything lives at namespace scope for the whole run, the
// way the procedures of the engine share it; there are no objects to pass.
//
// Coordinates: a map cell is 64 x 64 world units; cell (x, y) covers world x
// 64x..64x+63 and y 64y..64y+63. Angles are in units of 1/1920 of a turn,
// counted from +x toward +y, so 480 looks along +y.
#pragma once

#include <cstdint>

namespace torveld::engine {

// --- engine constants --------------------------------------------------------
// Assigned once by AssignConstants, in this order, before anything reads them.
inline int16_t kWallMargin;          // closest approach to a wall face
inline int16_t kAngleZero;           // lower wrap bound
inline int16_t kTurnStep;            // angle change per turn key
inline int16_t kHalfFov;             // half the field of view
inline int16_t kAngleQuarter;        // 90 degrees
inline int16_t kAngleHalf;           // 180 degrees
inline int16_t kAngleThreeQuarters;  // 270 degrees
inline int16_t kAngleFull;           // 360 degrees; upper wrap bound and last table index
inline int16_t kGridRows;            // map lines read from the map file
inline int16_t kGridColumns;         // characters used of each line
inline int16_t kCellWidth;           // world units per cell along x
inline int16_t kCellHeight;          // world units per cell along y
inline int16_t kWorldWidth;          // kCellWidth * kGridColumns
inline int16_t kWorldHeight;         // kCellHeight * kGridRows
inline float kInvCellWidth;          // 1 / kCellWidth, stored as a single
inline float kInvCellHeight;         // 1 / kCellHeight, stored as a single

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
inline constexpr int16_t kCeilingColour = 36;
inline constexpr int16_t kFloorColour = 215;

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

// --- per-column drawing values, from the ray caster to the drawers ------------
inline int16_t screenColumn;
inline int16_t wallTexture;    // 1-based texture number
inline int16_t textureColumn;  // 0..63
inline int16_t wallHeight;     // always even
inline int16_t wallTop;
inline int16_t wallBottom;

// --- arrays ------------------------------------------------------------------
inline constexpr int kGridSide = 17;  // one more row and column than the map gives
inline constexpr int kGridCells = kGridSide * kGridSide;
inline constexpr int kTableEntries = 1921;
inline constexpr int kTextureHeaderBytes = 7;
inline constexpr int kTextureStoreBytes = 57344;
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
// Assign the engine constants in their fixed order.
void AssignConstants();
// Start afresh as the program does: release what is there, zero the player,
// input and per-column values, allocate the arrays and assign the constants.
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
  return GridAt(static_cast<int16_t>(static_cast<uint16_t>(y * kGridSide + x)));
}

}  // namespace torveld::engine
