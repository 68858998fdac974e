#include "render/row_codes.h"

#include <cstdint>
#include <cstdlib>

#include "display/display.h"
#include "format/world_format.h"
#include "render/render_constants.h"
#include "render/slice.h"
#include "render/view_painter.h"

namespace torveld::render {

// The row codes are plain bytes in a block of their own.
void RowCodes::Release() {
  std::free(block);
  block = nullptr;
  map = nullptr;
}

RowCodes::~RowCodes() {
  Release();
}

namespace paint {

RowCodeMap* RowCodeMapOf(RowCodes& store) {
  if (store.map != nullptr) return static_cast<RowCodeMap*>(store.map);
  store.block = std::calloc(1, sizeof(RowCodeMap) + 64);
  if (store.block == nullptr) return nullptr;
  const uintptr_t at = reinterpret_cast<uintptr_t>(store.block);
  store.map = reinterpret_cast<RowCodeMap*>((at + 63) & ~uintptr_t{63});
  return static_cast<RowCodeMap*>(store.map);
}

// The codes of a plain slice of height h (even, 0..32766), top row T =
// 100 - h / 2, bottom row B = T + h. Per column the ceiling span covers rows
// 20..T when T > 20, the wall rows T..max(T, B) copied in 20..180, and the
// floor span rows B..180 when B < 180, each over the one before. So a row
// above T shows the ceiling; a row from B on shows the floor when B < 180;
// any other row r shows the wall's step for row i = r - T of the slice:
// s(0) = 0, s(i) = ceil(64 i / h) - 1, and 0 on every row for a height past
// the column routine's stepped heights. A height of 0 has T = B = 100 and no
// wall row at all.
//
// A block's wall steps rise with the row (s never falls), so they lie
// within 16 texels from the block's first wall step when its last one is at
// most 15 above it; the window then starts there, or at 48 for a first step
// past 48 (the window stays in the column's 64 texels and still holds every
// step up to 63). A height whose every block is so is a window height. It
// is every height from 64 on: the steps of rows i and i + 15 differ by at
// most ceil(64 (i + 15) / h) - ceil(64 i / h) <= ceil(960 / h), which is 15
// from h = 64 (and one less from i = 0, whose s(0) = 0 lies one above
// ceil(0) - 1). Each height's blocks are checked as the codes are made, so
// the painters rely on the check, not on that bound.
const HeightCodes& RowCodesOf(RowCodeMap& map, int32_t height) {
  HeightCodes& codes = map.heights[height / 2];
  if (codes.made) return codes;
  const int32_t top = engine::kHorizonRow - height / 2;
  const int32_t bottom = top + height;
  // s(i) = floor((64 i - 1) / h) for i of 1 or more, which is exactly
  // ((64 i - 1) m) >> 38 with m = ceil(2^38 / h) for dividends below 2^22.
  const uint64_t reciprocal =
      height > 0 ? ((uint64_t{1} << 38) + static_cast<uint64_t>(height) - 1) / height : 0;
  uint8_t steps[engine::kViewBottom - engine::kViewTop + 1];
  for (int32_t row = engine::kViewTop; row <= engine::kViewBottom; ++row) {
    uint8_t code;
    if (row < top) {
      code = kCeilingCode;
    } else if (bottom < engine::kViewBottom && row >= bottom) {
      code = kFloorCode;
    } else {
      const int32_t i = row - top;
      code = i == 0 || height > kTallestSteppedHeight
                 ? 0
                 : static_cast<uint8_t>((static_cast<uint64_t>(64 * i - 1) * reciprocal) >> 38);
    }
    steps[row - engine::kViewTop] = code;
  }
  codes.lastRowCode = steps[engine::kViewBottom - engine::kViewTop];
  bool window = true;
  for (int32_t b = 0; b < kBlocks; ++b) {
    const uint8_t* block = steps + b * kBlockRows;
    uint8_t least = 63, greatest = 0;
    for (int32_t r = 0; r < kBlockRows; ++r) {
      if (block[r] & 0x80) continue;
      if (block[r] < least) least = block[r];
      if (block[r] > greatest) greatest = block[r];
    }
    codes.firsts[b] = least < 48 ? least : 48;
    if (greatest > codes.firsts[b] + 15) window = false;
  }
  for (int32_t b = 0; b < kBlocks; ++b) {
    if (!window) codes.firsts[b] = 0;
    for (int32_t r = 0; r < kBlockRows; ++r) {
      const uint8_t step = steps[b * kBlockRows + r];
      codes.blockCodes[b * kBlockRows + r] = step & 0x80 ? step : step - codes.firsts[b];
    }
  }
  codes.window = window;
  codes.made = true;
  return codes;
}

const uint8_t* TexelColumnOf(const Slice& slice, const uint8_t* textureImage,
                             int32_t textureImageBytes, uint8_t* scratch) {
  const uint32_t textureZeroBased = static_cast<uint16_t>(slice.wallTexture - 1);
  const uint32_t textureColumn = static_cast<uint16_t>(slice.textureColumn);
  const uint32_t base =
      (textureZeroBased * format::kTextureBytes + textureColumn * format::kTextureSide) & 0xFFFFu;
  if (base + format::kTextureSide <= static_cast<uint32_t>(textureImageBytes)) {
    return textureImage + base;
  }
  // Wholly past the image and short of the 16-bit wrap (texture 15, the
  // vertical face of a wall of value 9): every texel reads 0.
  static constexpr uint8_t kPastTheImage[format::kTextureSide] = {};
  if (base >= static_cast<uint32_t>(textureImageBytes) &&
      base + format::kTextureSide - 1 <= 0xFFFFu) {
    return kPastTheImage;
  }
  for (uint32_t step = 0; step < format::kTextureSide; ++step) {
    const uint32_t offset = (base + step) & 0xFFFFu;
    scratch[step] = offset < static_cast<uint32_t>(textureImageBytes) ? textureImage[offset] : 0;
  }
  return scratch;
}

void SetUpGroup(RowCodeMap& map, const Slice* slices, int32_t column, int32_t count,
                const uint8_t* textureImage, int32_t textureImageBytes, ColumnGroup& group,
                int16_t* otherColumns, int32_t& others) {
  static constexpr uint8_t kNoTexels[format::kTextureSide] = {};
  group.windowMask = 0;
  group.otherMask = 0;
  group.firstWallRow = engine::kViewBottom + 1;
  group.firstFloorRow = engine::kViewTop;
  for (int32_t j = 0; j < count; ++j) {
    const Slice& slice = slices[column + j];
    if (!IsPlainSlice(slice)) {
      otherColumns[others++] = static_cast<int16_t>(column + j);
      group.otherMask |= uint32_t{1} << j;
      group.codes[j] = &RowCodesOf(map, 0);
      group.texels[j] = kNoTexels;
      continue;
    }
    group.codes[j] = &RowCodesOf(map, slice.wallHeight);
    group.windowMask |= uint32_t{group.codes[j]->window} << j;
    group.texels[j] = TexelColumnOf(slice, textureImage, textureImageBytes, group.scratch[j]);
    if (slice.wallTop < group.firstWallRow) group.firstWallRow = slice.wallTop;
    const int32_t floorFrom =
        slice.wallBottom < engine::kViewBottom ? slice.wallBottom : engine::kViewBottom + 1;
    if (floorFrom > group.firstFloorRow) group.firstFloorRow = floorFrom;
  }
}

void PaintLastRow(const ColumnGroup& group, int32_t column, int32_t count, uint8_t* frame) {
  uint8_t* const lastRow = frame + engine::kViewBottom * display::kScreenWidth + column;
  for (int32_t j = 0; j < count; ++j) {
    if (group.otherMask >> j & 1) continue;
    const uint8_t code = group.codes[j]->lastRowCode;
    lastRow[j] = code == kCeilingCode ? format::kCeilingColour
                 : code == kFloorCode ? format::kFloorColour
                                      : group.texels[j][code];
  }
}

}  // namespace paint
}  // namespace torveld::render
