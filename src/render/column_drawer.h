// The pieces of one screen column: the flat ceiling and floor spans and the
// textured wall slice.
#pragma once

#include <cstdint>

namespace torveld::render {

// Decode the column routine's 113 bytes of machine code into
// engine::columnCode. They are the reference the native drawer is checked
// against.
void InstallColumnRoutine();

// Paint rows fromRow..toRow of column engine::screenColumn in one colour.
void DrawSpan(const int16_t& fromRow, const int16_t& toRow, const int16_t& colour);

// Paint the wall slice of the current column from the per-column values.
void DrawWallColumn();

// The column routine's steps, performed natively: the ten parameter words of
// the machine code, with the two segment words replaced by base addresses.
void ColumnRoutine(uint8_t* frameBuffer, uint16_t frameOffset, const uint8_t* textureImage,
                   uint16_t textureZeroBased, uint16_t textureColumn, uint16_t screenColumn,
                   int16_t wallTop, int16_t wallBottom, int16_t wallHeight);

}  // namespace torveld::render
