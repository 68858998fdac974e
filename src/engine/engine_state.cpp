#include "engine/engine_state.h"

#include <new>

#include "engine/numeric.h"

namespace torveld::engine {

namespace {

template <typename T>
T* AllocateZeroed(int count) {
  T* block = new (std::nothrow) T[count]();
  if (block == nullptr) Fail(kOutOfMemory);
  return block;
}

template <typename T>
void Release(T*& block) {
  delete[] block;
  block = nullptr;
}

}  // namespace

void AllocateArrays() {
  mapGrid = AllocateZeroed<int16_t>(kGridCells);
  textureImage = AllocateZeroed<uint8_t>(kTextureHeaderBytes + kTextureStoreBytes);
  textureStore = textureImage + kTextureHeaderBytes;
  TangentTable = AllocateZeroed<float>(kTableEntries);
  CotangentTable = AllocateZeroed<float>(kTableEntries);
  YAdvanceTable = AllocateZeroed<float>(kTableEntries);
  XAdvanceTable = AllocateZeroed<float>(kTableEntries);
  ColumnScaleTable = AllocateZeroed<float>(kTableEntries);
  SecantTable = AllocateZeroed<float>(kTableEntries);
  CosecantTable = AllocateZeroed<float>(kTableEntries);
  columnCode = AllocateZeroed<uint8_t>(kColumnCodeBytes);
}

void ReleaseArrays() {
  Release(mapGrid);
  Release(textureImage);
  textureStore = nullptr;
  Release(TangentTable);
  Release(CotangentTable);
  Release(YAdvanceTable);
  Release(XAdvanceTable);
  Release(ColumnScaleTable);
  Release(SecantTable);
  Release(CosecantTable);
  Release(columnCode);
}

void AssignConstants() {
  kWallMargin = 32;
  kAngleZero = 0;
  kTurnStep = 30;
  kHalfFov = 160;
  kAngleQuarter = 480;
  kAngleHalf = 960;
  kAngleThreeQuarters = 1440;
  kAngleFull = 1920;
  kGridRows = 16;
  kGridColumns = 16;
  kCellWidth = 64;
  kCellHeight = 64;
  kWorldWidth = Mul16(kCellWidth, kGridColumns);
  kWorldHeight = Mul16(kCellHeight, kGridRows);
  kInvCellWidth = StoreSingle(Divide(1.0L, IntToReal(kCellWidth)));
  kInvCellHeight = StoreSingle(Divide(1.0L, IntToReal(kCellHeight)));
}

void ResetEngine() {
  ReleaseArrays();
  viewAngle = playerX = playerY = startColumn = startRow = 0;
  moveX = moveY = 0.0f;
  playerCellX = playerCellY = playerOffsetX = playerOffsetY = 0;
  screenColumn = wallTexture = textureColumn = wallHeight = wallTop = wallBottom = 0;
  AllocateArrays();
  AssignConstants();
}

}  // namespace torveld::engine
