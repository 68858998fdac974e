// The view painted row by row from the slices of all 320 columns, where the
// processor has AVX2, and in the page's WebAssembly with its 128-bit vectors.
// It draws the same pixels as painting each column's ceiling span, wall
// slice and floor span in turn, column 0 first: the
// columns never share a pixel (every copied row lies in 20..180, so no pixel
// offset wraps into another column), so the order of the columns plays no
// part, only the order within each.
#pragma once

#include <array>
#include <cstdint>

#include "display/display.h"
#include "render/render_constants.h"
#include "render/slice.h"

namespace torveld::render {

// The slices of a frame, column c at index c.
using ViewSlices = std::array<Slice, display::kScreenWidth>;

// The vector painter's row codes, made as the heights are first met: a map
// allocated on the first frame a run paints (zero pages that the system
// hands out as they are touched) and freed with its owner, the run's view
// cache. Empty where the painter is never used.
struct RowCodes {
  void* block = nullptr;  // the allocation
  void* map = nullptr;    // its 64-byte aligned part (paint::RowCodeMap)
  RowCodes() = default;
  RowCodes(const RowCodes&) = delete;
  RowCodes& operator=(const RowCodes&) = delete;
  ~RowCodes();  // defined with Release in row_codes.cpp, outside the kernels' files
  void Release();
};

// How often the fast path handed a column to the reference code (the view
// cache keeps the counts; tests read them).
struct FastPathCounters {
  uint64_t referencePaintedColumns = 0;
  uint64_t referenceCastColumns = 0;
};

// A slice shaped as the ray caster shapes every slice of a height it made
// even and not negative: wallTop = 100 - h / 2 and wallBottom = wallTop + h.
// The rows such a slice shows in 20..180 depend on its height alone. Any
// other slice is left to the column drawers.
//
// Internal linkage on purpose: the vector painter's file is built for AVX2,
// and an inline function it shares with the other files could have its AVX2
// copy picked by the linker for them.
[[maybe_unused]] static constexpr bool IsPlainSlice(const Slice& slice) {
  const int32_t height = slice.wallHeight;
  return height >= 0 && height <= kTallestWall && height % 2 == 0 &&
         slice.wallTop == engine::kHorizonRow - height / 2 &&
         slice.wallBottom == slice.wallTop + height;
}

namespace paint {
struct RowCodeMap;  // row_codes.h
}

#if defined(TORVELD_AVX2_VIEW)
// Rows 20..180 of every column whose slice is plain, into the 320 x 200 frame;
// the other columns' pixels stay as they are, and their numbers go to
// otherColumns (room for 320), their count returned. slices[c] is column c's.
// Texels are read as the column routine reads them: 16-bit offsets, 0 past
// the image of textureImageBytes bytes. Call only where the processor has
// AVX2.
int32_t PaintPlainSlicesAvx2(paint::RowCodeMap& rowCodes, const Slice* slices, uint8_t* frame,
                             const uint8_t* textureImage, int32_t textureImageBytes,
                             int16_t* otherColumns);
#endif

#if defined(TORVELD_SIMD128_VIEW)
// The same for WebAssembly's 128-bit vectors (the page's build): the same
// pixels, the same columns left to the column drawers.
int32_t PaintPlainSlicesSimd128(paint::RowCodeMap& rowCodes, const Slice* slices, uint8_t* frame,
                                const uint8_t* textureImage, int32_t textureImageBytes,
                                int16_t* otherColumns);
#endif

}  // namespace torveld::render
