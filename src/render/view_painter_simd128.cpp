// The view painter for WebAssembly with its 128-bit vectors (the page's
// build, -msimd128). It paints what view_painter_avx2.cpp paints, in the same
// three steps at half the width: a row code per row from the slice height
// alone (kept per height, made the first time a height is painted); the
// texel from the code, picked out of the slice's 64 texels by byte
// swizzles; sixteen columns of sixteen rows turned into sixteen rows of
// sixteen columns and stored row by row. Blocks that are all ceiling or all
// floor are filled without any of that.
#include <wasm_simd128.h>

#include <cstdint>
#include <cstdlib>

#include "engine/engine_state.h"
#include "render/render_constants.h"
#include "render/view_painter.h"

namespace torveld::render {

namespace {

constexpr int32_t kRowBytes = kScreenColumns;
constexpr int32_t kColumns = kScreenColumns;
constexpr int32_t kFirstRow = engine::kViewTop;
constexpr int32_t kLastRow = engine::kViewBottom;
constexpr int32_t kHorizon = engine::kHorizonRow;
constexpr uint8_t kCeiling = engine::kCeilingColour;
constexpr uint8_t kFloor = engine::kFloorColour;

// Row codes: a texel step 0..63, or one of these two, which index a fifth
// table of sixteen bytes (ceiling, floor) just as the steps index the four
// tables of the texels.
constexpr uint8_t kCeilingCode = 64;
constexpr uint8_t kFloorCode = 65;

// Rows 20..179 go in ten blocks of 16; row 180 on its own.
constexpr int32_t kBlockRows = 16;
constexpr int32_t kBlocks = 10;
constexpr int32_t kCodeStride = 176;  // 161 codes, padded to whole blocks
constexpr int32_t kHeights = 32768 / 2;

static_assert(kFirstRow + kBlocks * kBlockRows == kLastRow);
static_assert(kColumns % 16 == 0);

// The row codes of every height, made one height at a time as the heights
// are first met; allocated on the first frame and kept in the run's
// RowCodes, which frees it at the end of the run.
struct RowCodeMap {
  uint8_t codes[kHeights][kCodeStride];
  bool made[kHeights];
};

bool HaveRowCodes(RowCodes& store) {
  if (store.map != nullptr) return true;
  store.block = std::calloc(1, sizeof(RowCodeMap));
  store.map = store.block;
  return store.map != nullptr;
}

// The codes of a plain slice of height h (even, 0..32766): top row T =
// 100 - h / 2, bottom row B = T + h. The ceiling span covers rows 20..T when
// T > 20, the wall rows T..max(T, B) copied in 20..180, the floor span rows
// B..180 when B < 180, each over the one before. So a row above T shows the
// ceiling, a row from B on the floor when B < 180, and any other row r the
// wall's step for row i = r - T of the slice: s(0) = 0, s(i) = ceil(64 i /
// h) - 1 = floor((64 i - 1) / h), and 0 on every row for a height past the
// column routine's stepped heights.
const uint8_t* RowCodesOf(RowCodes& store, int32_t height) {
  RowCodeMap* const rowCodes = static_cast<RowCodeMap*>(store.map);
  uint8_t* codes = rowCodes->codes[height / 2];
  if (rowCodes->made[height / 2]) return codes;
  const int32_t top = kHorizon - height / 2;
  const int32_t bottom = top + height;
  for (int32_t row = kFirstRow; row <= kLastRow; ++row) {
    uint8_t code;
    if (row < top) {
      code = kCeilingCode;
    } else if (bottom < kLastRow && row >= bottom) {
      code = kFloorCode;
    } else {
      const int32_t i = row - top;
      code = i == 0 || height > kTallestSteppedHeight ? 0
                                                      : static_cast<uint8_t>((64 * i - 1) / height);
    }
    codes[row - kFirstRow] = code;
  }
  for (int32_t i = kLastRow - kFirstRow + 1; i < kCodeStride; ++i) codes[i] = kFloorCode;
  rowCodes->made[height / 2] = true;
  return codes;
}

// The 64 texels a slice's steps 0..63 read: 16-bit offsets from the column's
// first texel, 0 past the image.
const uint8_t* TexelColumnOf(const Slice& slice, const uint8_t* textureImage,
                             int32_t textureImageBytes, uint8_t* scratch) {
  const uint32_t textureZeroBased = static_cast<uint16_t>(slice.wallTexture - 1);
  const uint32_t textureColumn = static_cast<uint16_t>(slice.textureColumn);
  const uint32_t base = (textureZeroBased * 4096u + textureColumn * 64u) & 0xFFFFu;
  if (base + 64 <= static_cast<uint32_t>(textureImageBytes)) return textureImage + base;
  for (uint32_t step = 0; step < 64; ++step) {
    const uint32_t offset = (base + step) & 0xFFFFu;
    scratch[step] = offset < static_cast<uint32_t>(textureImageBytes) ? textureImage[offset] : 0;
  }
  return scratch;
}

// The pixels of sixteen rows of one column from their codes. A swizzle
// gives 0 for an index past 15, so of the five tables (16 texels each, then
// ceiling and floor) exactly the one that holds the code's byte gives it,
// and the others 0.
inline v128_t PixelsOf(v128_t codes, const uint8_t* texels, v128_t flat) {
  const v128_t sixteen = wasm_i8x16_splat(16);
  v128_t index = codes;
  v128_t pixels = wasm_i8x16_swizzle(wasm_v128_load(texels), index);
  for (int table = 1; table < 4; ++table) {
    index = wasm_i8x16_sub(index, sixteen);
    pixels = wasm_v128_or(pixels, wasm_i8x16_swizzle(wasm_v128_load(texels + 16 * table), index));
  }
  index = wasm_i8x16_sub(index, sixteen);
  return wasm_v128_or(pixels, wasm_i8x16_swizzle(flat, index));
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

// What a group of sixteen columns needs for its blocks.
struct Group {
  const uint8_t* codes[16];  // nullptr: a column left to the column drawers
  const uint8_t* texels[16];
  int32_t firstWallRow;   // the least top row: rows above it are all ceiling
  int32_t firstFloorRow;  // the greatest floor start: rows from it on all floor
  bool allPlain;
};

void FillRows(uint8_t* frame, int32_t firstRow, int32_t column, uint8_t colour) {
  const v128_t fill = wasm_i8x16_splat(static_cast<int8_t>(colour));
  for (int32_t r = 0; r < kBlockRows; ++r)
    wasm_v128_store(frame + (firstRow + r) * kRowBytes + column, fill);
}

void PaintBlock(const Group& group, uint8_t* frame, int32_t firstRow, int32_t column, v128_t flat) {
  if (group.allPlain && firstRow + kBlockRows <= group.firstWallRow) {
    FillRows(frame, firstRow, column, kCeiling);
    return;
  }
  if (group.allPlain && firstRow >= group.firstFloorRow) {
    FillRows(frame, firstRow, column, kFloor);
    return;
  }
  v128_t block[16];
  for (int j = 0; j < 16; ++j) {
    if (group.codes[j] == nullptr) {
      // The column's own pixels, so the stores leave it as it was.
      alignas(16) uint8_t kept[kBlockRows];
      for (int32_t r = 0; r < kBlockRows; ++r)
        kept[r] = frame[(firstRow + r) * kRowBytes + column + j];
      block[j] = wasm_v128_load(kept);
      continue;
    }
    block[j] =
        PixelsOf(wasm_v128_load(group.codes[j] + firstRow - kFirstRow), group.texels[j], flat);
  }
  Transpose16(block);
  for (int i = 0; i < 16; ++i)
    wasm_v128_store(frame + (firstRow + i) * kRowBytes + column, block[i]);
}

}  // namespace

int32_t PaintPlainSlicesSimd128(RowCodes& rowCodes, const Slice* slices, uint8_t* frame,
                                const uint8_t* textureImage, int32_t textureImageBytes,
                                int16_t* otherColumns) {
  int32_t others = 0;
  if (!HaveRowCodes(rowCodes)) {  // no memory for the map: every column to the drawers
    for (int32_t column = 0; column < kColumns; ++column) {
      otherColumns[others++] = static_cast<int16_t>(column);
    }
    return others;
  }
  const v128_t flat = wasm_i8x16_make(static_cast<int8_t>(kCeiling), static_cast<int8_t>(kFloor), 0,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  alignas(16) uint8_t scratch[16][64];
  for (int32_t column = 0; column < kColumns; column += 16) {
    Group group;
    group.firstWallRow = kLastRow + 1;
    group.firstFloorRow = kFirstRow;
    group.allPlain = true;
    for (int j = 0; j < 16; ++j) {
      const Slice& slice = slices[column + j];
      if (!IsPlainSlice(slice)) {
        otherColumns[others++] = static_cast<int16_t>(column + j);
        group.codes[j] = nullptr;
        group.texels[j] = nullptr;
        group.allPlain = false;
        continue;
      }
      group.codes[j] = RowCodesOf(rowCodes, slice.wallHeight);
      group.texels[j] = TexelColumnOf(slice, textureImage, textureImageBytes, scratch[j]);
      if (slice.wallTop < group.firstWallRow) group.firstWallRow = slice.wallTop;
      const int32_t floorFrom = slice.wallBottom < kLastRow ? slice.wallBottom : kLastRow + 1;
      if (floorFrom > group.firstFloorRow) group.firstFloorRow = floorFrom;
    }
    for (int32_t block = 0; block < kBlocks; ++block) {
      PaintBlock(group, frame, kFirstRow + block * kBlockRows, column, flat);
    }
    // Row 180, below the blocks.
    uint8_t* lastRow = frame + kLastRow * kRowBytes + column;
    for (int j = 0; j < 16; ++j) {
      if (group.codes[j] == nullptr) continue;
      const uint8_t code = group.codes[j][kLastRow - kFirstRow];
      lastRow[j] = code == kCeilingCode ? kCeiling
                   : code == kFloorCode ? kFloor
                                        : group.texels[j][code];
    }
  }
  return others;
}

}  // namespace torveld::render
