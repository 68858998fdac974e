#include "engine/engine_state.h"

#include <new>

#include "engine/runtime_error.h"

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

void ClearEngine() {
  ReleaseArrays();
  viewAngle = playerX = playerY = startColumn = startRow = 0;
  moveX = moveY = 0.0f;
  playerCellX = playerCellY = playerOffsetX = playerOffsetY = 0;
}

void ResetEngine() {
  ClearEngine();
  AllocateArrays();
}

}  // namespace torveld::engine
