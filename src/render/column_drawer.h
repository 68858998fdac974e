// The pieces of one screen column: the flat ceiling and floor spans and the
// textured wall slice.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "engine/engine_state.h"
#include "render/slice.h"

namespace torveld::render {

// Paint rows fromRow..toRow of one screen column in one colour.
void DrawSpan(display::Display& screen, int16_t screenColumn, int16_t fromRow, int16_t toRow,
              int16_t colour);

// Paint a wall slice of the world's textures through the column routine.
void DrawWallColumn(display::Display& screen, const engine::World& world, const Slice& slice);

// The column routine's steps, performed natively: the ten parameter words of
// the machine code, with the two segment words replaced by base addresses.
//
// frameBuffer stands for the frame buffer's segment: 64,000 bytes, pixel
// (x, y) at y * 320 + x; frameOffset is the offset of pixel (0, 0) in it. A
// pixel whose 16-bit offset falls at 64,000 or beyond lies off the screen and
// is not written.
//
// textureImage stands for the texture store's segment with the store at
// offset 7: the 7 header bytes and the 57,344 store bytes, 57,351 in all. The
// rest of that segment holds nothing, so a texel whose 16-bit offset falls
// past the image (texture 15, or texture 0 of a column without a hit) reads
// palette index 0. Nothing outside the image is ever read.
//
// Rows wallTop..wallBottom are processed (only wallTop when wallBottom lies
// above it), wallHeight is the divisor of the texel stepping, and only rows
// 20..180 are copied. The result is the machine code's, pixel for pixel, for
// every wallHeight of 1 or more. Above 32703 the machine code's 16-bit
// accumulator wraps before it ever exceeds the height, so such a slice shows
// step 0 on every row; so does this one. A wallHeight of 0 or below draws
// nothing: at 0 (and at -32768) the machine code's stepping never ends, and
// no negative height ever comes from the ray caster. A wallBottom of 32767
// would keep the machine code's row counter from ever passing it; here the
// rows simply end there.
void ColumnRoutine(uint8_t* frameBuffer, uint16_t frameOffset, const uint8_t* textureImage,
                   uint16_t textureZeroBased, uint16_t textureColumn, uint16_t screenColumn,
                   int16_t wallTop, int16_t wallBottom, int16_t wallHeight);

}  // namespace torveld::render
