#include "render/column_drawer.h"

#include <algorithm>

#include "display/display.h"
#include "engine/engine_state.h"
#include "engine/numeric.h"
#include "format/world_format.h"
#include "render/render_constants.h"

namespace torveld::render {

namespace {

// --- the native routine ---------------------------------------------------------

constexpr int32_t kStepsPerColumn = format::kTextureSide;  // a texel column's texels

uint16_t Offset16(int32_t value) {
  return static_cast<uint16_t>(static_cast<uint32_t>(value));
}

// One copied row. A pixel offset past the screen is not written; a texel
// offset past the image reads 0, the empty rest of the texture segment.
inline void CopyTexel(uint8_t* frameBuffer, const uint8_t* textureImage, uint16_t pixelOffset,
                      uint16_t texelOffset) {
  if (pixelOffset < display::kFrameBytes) {
    frameBuffer[pixelOffset] =
        texelOffset < format::kTextureFileBytes ? textureImage[texelOffset] : 0;
  }
}

// The copied rows from the first one on, with the stepping where that row
// leaves it: the accumulator within (0, h], or 0 with no stepping at all for
// the heights past kTallestSteppedHeight. Passed by value, so the writes to
// the frame cannot alias any of it.
struct RowRun {
  uint16_t texelBase;
  int32_t pixelOffset;  // of the first row, before wrapping
  int32_t rows;
  int32_t step;
  int32_t accumulator;
  int32_t wholeSteps;
  int32_t remainder;
  int32_t height;
};

void CopyRows(uint8_t* frameBuffer, const uint8_t* textureImage, RowRun run) {
  for (int32_t i = 0; i < run.rows; ++i) {
    CopyTexel(frameBuffer, textureImage, Offset16(run.pixelOffset),
              Offset16(run.texelBase + run.step));
    run.pixelOffset += display::kScreenWidth;
    run.step += run.wholeSteps;
    run.accumulator += run.remainder;
    if (run.accumulator > run.height) {
      ++run.step;
      run.accumulator -= run.height;
    }
  }
}

// The same rows when every one of them lies on the screen and reads inside
// the image, as they do for every slice of textures 1..14 that the ray caster
// shapes: no test per row, and each row's step from one addition. Row i of
// the slice shows step floor((64 i - 1) / h) (step 0 for the heights past
// kTallestSteppedHeight); with m = ceil(2^38 / h) that is exactly
// ((64 i - 1) m) >> 38 for every row a slice can have, since the rounding up
// of m adds less than 1 / h for a dividend below 2^22. Moving down a row adds
// 64 m.
constexpr int kStepShift = 38;

uint64_t StepReciprocal(int32_t height) {
  if (height > kTallestSteppedHeight) return 0;
  return ((uint64_t{1} << kStepShift) + static_cast<uint64_t>(height) - 1) /
         static_cast<uint64_t>(height);
}

// The fixed-point position of row i's step, for i of 1 or more.
uint64_t StepPosition(int32_t rowOfSlice, uint64_t reciprocal) {
  return static_cast<uint64_t>(kStepsPerColumn * int64_t{rowOfSlice} - 1) * reciprocal;
}

void CopyRowsInside(uint8_t* pixel, const uint8_t* texels, int32_t rows, uint64_t position,
                    uint64_t advance) {
  // Four rows a turn, each from its own multiple of the advance, so the loop's
  // own bookkeeping is shared by four pixels.
  int32_t i = 0;
  for (; i + 4 <= rows; i += 4) {
    pixel[0] = texels[position >> kStepShift];
    pixel[display::kScreenWidth] = texels[(position + advance) >> kStepShift];
    pixel[2 * display::kScreenWidth] = texels[(position + 2 * advance) >> kStepShift];
    pixel[3 * display::kScreenWidth] = texels[(position + 3 * advance) >> kStepShift];
    pixel += 4 * display::kScreenWidth;
    position += 4 * advance;
  }
  for (; i < rows; ++i) {
    *pixel = texels[position >> kStepShift];
    pixel += display::kScreenWidth;
    position += advance;
  }
}

}  // namespace

// The machine code walks every row from wallTop to wallBottom, copying only
// rows 20..180, and steps the texel with its accumulator on every row, copied
// or not: each row adds 64 and takes wallHeight away as often as it is
// exceeded, moving one texel each time. Row i of the slice therefore shows
// step s(i) = ceil(64 i / h) - 1 (s(0) = 0) with the accumulator left at
// 64 i - h s(i). Here the stepping starts at the first copied row from that
// closed form and then goes on with the accumulator, adding 64 as 64 / h whole
// texels and a remainder, so the rows above the view cost nothing.
void ColumnRoutine(uint8_t* frameBuffer, uint16_t frameOffset, const uint8_t* textureImage,
                   uint16_t textureZeroBased, uint16_t textureColumn, uint16_t screenColumn,
                   int16_t wallTop, int16_t wallBottom, int16_t wallHeight) {
  if (wallHeight <= 0) return;
  const int32_t height = wallHeight;

  // The row loop tests at its end, so wallTop is processed even when
  // wallBottom lies above it.
  const int32_t lastRow = std::max<int32_t>(wallTop, wallBottom);
  int32_t row = std::max<int32_t>(wallTop, engine::kViewTop);
  const int32_t endRow = std::min<int32_t>(lastRow, engine::kViewBottom);
  if (row > endRow) return;

  // Offset of step 0 in the image: the machine code's (t - 1) * 4096 +
  // 64 c + word 4 - 7 with the store at offset 7 of its segment.
  const uint16_t texelBase =
      Offset16(textureZeroBased * format::kTextureBytes + textureColumn * format::kTextureSide);
  const int32_t pixelBase = screenColumn + frameOffset;

  // Every row on the screen and every step inside the image: the short way.
  // The steps only grow, so the last row's is the largest.
  if (endRow * display::kScreenWidth + pixelBase < display::kFrameBytes) {
    const uint64_t reciprocal = StepReciprocal(height);
    const uint64_t lastStep =
        endRow > wallTop ? StepPosition(endRow - wallTop, reciprocal) >> kStepShift : 0;
    if (texelBase + lastStep < static_cast<uint64_t>(format::kTextureFileBytes)) {
      uint8_t* pixel = frameBuffer + row * display::kScreenWidth + pixelBase;
      const uint8_t* texels = textureImage + texelBase;
      if (row == wallTop) {  // step 0, outside the formula's run
        *pixel = texels[0];
        pixel += display::kScreenWidth;
        if (++row > endRow) return;
      }
      CopyRowsInside(pixel, texels, endRow - row + 1, StepPosition(row - wallTop, reciprocal),
                     kStepsPerColumn * reciprocal);
      return;
    }
  }

  int32_t wholeSteps = 0;  // texels per row beyond the remainder
  int32_t remainder = 0;   // what the 64 leaves over after them
  int32_t step = 0;
  int32_t accumulator = 0;
  if (height <= kTallestSteppedHeight) {
    wholeSteps = kStepsPerColumn / height;
    remainder = kStepsPerColumn % height;
    const int32_t rowsBefore = row - wallTop;
    if (rowsBefore > 0) {
      step = (kStepsPerColumn * rowsBefore - 1) / height;
      accumulator = kStepsPerColumn * rowsBefore - height * step;
    }
  }

  // The slice's first row has an accumulator of 0, not yet within (0, h],
  // and takes its first stepping from the closed form.
  if (row == wallTop && height <= kTallestSteppedHeight) {
    CopyTexel(frameBuffer, textureImage, Offset16(row * display::kScreenWidth + pixelBase),
              texelBase);
    if (++row > endRow) return;
    step = (kStepsPerColumn - 1) / height;
    accumulator = kStepsPerColumn - height * step;
  }
  CopyRows(frameBuffer, textureImage,
           {texelBase, row * display::kScreenWidth + pixelBase, endRow - row + 1, step, accumulator,
            wholeSteps, remainder, height});
}

void DrawSpan(display::Display& screen, int16_t screenColumn, int16_t fromRow, int16_t toRow,
              int16_t colour) {
  screen.VerticalLine(screenColumn, fromRow, toRow, static_cast<uint8_t>(colour));
}

// The frame buffer's offset word is 0 and the texture store lies at offset 7
// of the image, as the machine code is called.
void DrawWallColumn(display::Display& screen, const engine::World& world, const Slice& slice) {
  ColumnRoutine(screen.FrameBuffer(), 0, world.textureImage,
                static_cast<uint16_t>(engine::Sub16(slice.wallTexture, 1)),
                static_cast<uint16_t>(slice.textureColumn),
                static_cast<uint16_t>(slice.screenColumn), slice.wallTop, slice.wallBottom,
                slice.wallHeight);
}

}  // namespace torveld::render
