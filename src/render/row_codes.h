// What the vector painters (view_painter_avx2.cpp, view_painter_simd128.cpp)
// paint from, made once for both in plain C++: each plain slice's row codes
// by height, its 64 texels, and the set-up of a group of columns. The
// painters' own files keep only their kernels.
//
// Each pixel of rows 20..180 is found from its column's slice in three
// steps. First, a row code from the slice height alone: ceiling, floor, or
// the texel step the column routine's stepping reaches on that row. The
// codes of rows 20..180 are kept per height, made the first time a height is
// painted. Second, the texel, picked by the code from the slice's texture
// column (a window of 16 texels on it where the steps allow). Third, the
// columns' pixels turned into rows and stored row by row.
//
// This header has no inline functions: the painters' files are built for
// their instruction sets, and an inline function shared with the other files
// could have that copy picked by the linker for them.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "format/world_format.h"
#include "render/render_constants.h"
#include "render/slice.h"
#include "render/view_painter.h"

namespace torveld::render::paint {

// Row codes: a texel step 0..63 (or 0..15 from a window's first texel, see
// below), or one of these two: bit 7 marks a flat row, bit 0 tells floor
// from ceiling.
inline constexpr uint8_t kCeilingCode = 0x80;
inline constexpr uint8_t kFloorCode = 0x81;

// Rows 20..179 go in ten blocks of 16; row 180 on its own.
inline constexpr int32_t kBlockRows = 16;
inline constexpr int32_t kBlocks = 10;
inline constexpr int32_t kHeights = 32768 / 2;
static_assert(engine::kViewTop + kBlocks * kBlockRows == engine::kViewBottom);

// The row codes of one height: the codes of blocks 0..9 (rows 20..179), the
// plain step of row 180, each block's first texel, and whether the height's
// codes are made yet (0 until they are). A window height's block codes count
// from the block's first texel, every other height's from 0 (its firsts are
// 0).
struct HeightCodes {
  uint8_t blockCodes[kBlocks * kBlockRows];
  uint8_t lastRowCode;
  uint8_t firsts[kBlocks];
  bool made;
  bool window;  // every block's wall steps lie within first..first + 15
  uint8_t padding[192 - kBlocks * kBlockRows - kBlocks - 3];
};
static_assert(sizeof(HeightCodes) == 192);

// The row codes of every height, made one height at a time as the heights
// are first met. The map is allocated on the first frame (zero pages that
// the system hands out as they are touched, so no height is made) and kept
// in the run's RowCodes, which frees it at the end of the run.
struct RowCodeMap {
  alignas(64) HeightCodes heights[kHeights];
};

// The run's map, allocated the first time; null where there is no memory for
// it (the column drawers then paint every column).
RowCodeMap* RowCodeMapOf(RowCodes& store);

// The codes of a plain slice of height h (even, 0..32766), made if they are
// not yet.
const HeightCodes& RowCodesOf(RowCodeMap& map, int32_t height);

// The 64 texels a slice's steps 0..63 read: 16-bit offsets from the column's
// first texel, 0 past the image of textureImageBytes bytes; in `scratch`
// (64 bytes) where they are not a run of the image.
const uint8_t* TexelColumnOf(const Slice& slice, const uint8_t* textureImage,
                             int32_t textureImageBytes, uint8_t* scratch);

// A group of up to 32 columns set up for a kernel: each column's codes and
// texels, the columns of window heights and the columns left to the column
// drawers (bit j for column j of the group), the least top row and the
// greatest floor start of the plain columns (rows above the one are all
// ceiling, rows from the other on all floor). A column left to the drawers
// has the codes of height 0 and texels of 0.
struct ColumnGroup {
  const HeightCodes* codes[32];
  const uint8_t* texels[32];
  uint32_t windowMask;
  uint32_t otherMask;
  int32_t firstWallRow;
  int32_t firstFloorRow;
  alignas(16) uint8_t scratch[32][format::kTextureSide];
};

// Columns column .. column + count - 1 of `slices` set up one at a time;
// the numbers of those that are not plain are added to otherColumns.
void SetUpGroup(RowCodeMap& map, const Slice* slices, int32_t column, int32_t count,
                const uint8_t* textureImage, int32_t textureImageBytes, ColumnGroup& group,
                int16_t* otherColumns, int32_t& others);

// Row 180 of the group's plain columns, from their last row codes.
void PaintLastRow(const ColumnGroup& group, int32_t column, int32_t count, uint8_t* frame);

}  // namespace torveld::render::paint
