// The view painter's kernel for WebAssembly with its 128-bit vectors (the
// page's build, -msimd128), painting from the codes and texels row_codes.h
// makes, as view_painter_avx2.cpp does at twice the width: the texel of a
// row picked by byte swizzles from the slice's window of 16 texels, or from
// all 64 where the height has no windows; sixteen columns of sixteen rows
// turned into sixteen rows of sixteen columns and stored row by row. Blocks
// that are all ceiling or all floor are filled without any of that.
#include <wasm_simd128.h>

#include <cstdint>

#include "display/display.h"
#include "format/world_format.h"
#include "render/render_constants.h"
#include "render/row_codes.h"
#include "render/view_painter.h"

namespace torveld::render {

namespace {

using namespace paint;

static_assert(display::kScreenWidth % 16 == 0);

// A swizzle gives 0 for an index past 15, so of the tables it is given the
// one that holds a code's byte gives it and the others 0. The flat rows'
// table holds the ceiling and the floor: a code with bit 7 flipped indexes it
// (0x80 the ceiling, 0x81 the floor), and every texel step lands past it.
inline v128_t FlatsOf(v128_t codes, v128_t flat) {
  return wasm_i8x16_swizzle(flat,
                            wasm_v128_xor(codes, wasm_i8x16_splat(static_cast<int8_t>(0x80))));
}

// The pixels of sixteen rows of one column from their codes: steps 0..63
// into the column's 64 texels, four tables of sixteen.
inline v128_t PixelsOf(v128_t codes, const uint8_t* texels, v128_t flat) {
  const v128_t sixteen = wasm_i8x16_splat(16);
  v128_t index = codes;
  v128_t pixels = wasm_i8x16_swizzle(wasm_v128_load(texels), index);
  for (int table = 1; table < 4; ++table) {
    index = wasm_i8x16_sub(index, sixteen);
    pixels = wasm_v128_or(pixels, wasm_i8x16_swizzle(wasm_v128_load(texels + 16 * table), index));
  }
  return wasm_v128_or(pixels, FlatsOf(codes, flat));
}

// The same for a window height: steps 0..15 into the block's window.
inline v128_t WindowPixelsOf(v128_t codes, const uint8_t* window, v128_t flat) {
  return wasm_v128_or(wasm_i8x16_swizzle(wasm_v128_load(window), codes), FlatsOf(codes, flat));
}

// Sixteen registers of sixteen bytes, a 16 x 16 matrix, transposed in place.
// Each round interleaves register i with register i + 8 byte by byte; seen as
// an 8-bit address (4 bits of register, 4 of byte) a round rotates the
// address by one bit, so four rounds swap register and byte.
inline void Transpose16(v128_t r[16]) {
  for (int round = 0; round < 4; ++round) {
    v128_t next[16];
    for (int i = 0; i < 8; ++i) {
      next[2 * i] = wasm_i8x16_shuffle(r[i], r[i + 8], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6,
                                       22, 7, 23);
      next[2 * i + 1] = wasm_i8x16_shuffle(r[i], r[i + 8], 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13,
                                           29, 14, 30, 15, 31);
    }
    for (int i = 0; i < 16; ++i) r[i] = next[i];
  }
}

void FillRows(uint8_t* frame, int32_t firstRow, int32_t column, uint8_t colour) {
  const v128_t fill = wasm_i8x16_splat(static_cast<int8_t>(colour));
  for (int32_t r = 0; r < kBlockRows; ++r)
    wasm_v128_store(frame + (firstRow + r) * display::kScreenWidth + column, fill);
}

void PaintBlock(const ColumnGroup& group, uint8_t* frame, int32_t block, int32_t column,
                v128_t flat) {
  const int32_t firstRow = engine::kViewTop + block * kBlockRows;
  const bool allPlain = group.otherMask == 0;
  if (allPlain && firstRow + kBlockRows <= group.firstWallRow) {
    FillRows(frame, firstRow, column, format::kCeilingColour);
    return;
  }
  if (allPlain && firstRow >= group.firstFloorRow) {
    FillRows(frame, firstRow, column, format::kFloorColour);
    return;
  }
  v128_t pixels[16];
  for (int j = 0; j < 16; ++j) {
    if (group.otherMask >> j & 1) {
      // The column's own pixels, so the stores leave it as it was.
      alignas(16) uint8_t kept[kBlockRows];
      for (int32_t r = 0; r < kBlockRows; ++r)
        kept[r] = frame[(firstRow + r) * display::kScreenWidth + column + j];
      pixels[j] = wasm_v128_load(kept);
      continue;
    }
    const HeightCodes& codes = *group.codes[j];
    const v128_t blockCodes = wasm_v128_load(codes.blockCodes + block * kBlockRows);
    pixels[j] = codes.window
                    ? WindowPixelsOf(blockCodes, group.texels[j] + codes.firsts[block], flat)
                    : PixelsOf(blockCodes, group.texels[j], flat);
  }
  Transpose16(pixels);
  for (int i = 0; i < 16; ++i)
    wasm_v128_store(frame + (firstRow + i) * display::kScreenWidth + column, pixels[i]);
}

}  // namespace

int32_t PaintPlainSlicesSimd128(RowCodeMap& map, const Slice* slices, uint8_t* frame,
                                const uint8_t* textureImage, int32_t textureImageBytes,
                                int16_t* otherColumns) {
  int32_t others = 0;
  const v128_t flat = wasm_i8x16_make(static_cast<int8_t>(format::kCeilingColour),
                                      static_cast<int8_t>(format::kFloorColour), 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0);
  ColumnGroup group;
  for (int32_t column = 0; column < display::kScreenWidth; column += 16) {
    SetUpGroup(map, slices, column, 16, textureImage, textureImageBytes, group, otherColumns,
               others);
    for (int32_t block = 0; block < kBlocks; ++block) {
      PaintBlock(group, frame, block, column, flat);
    }
    PaintLastRow(group, column, 16, frame);  // row 180, below the blocks
  }
  return others;
}

}  // namespace torveld::render
