// The view painter for processors with AVX2. This file is built with -mavx2
// (never FMA); everything in it has internal linkage or is called only after
// the processor's features were checked, and it uses no inline function it
// could share with the files built for any processor.
//
// Each pixel of rows 20..180 is found from its column's slice in three
// steps. First, a row code from the slice height alone: ceiling, floor, or
// the texel step the column routine's stepping reaches on that row. The
// codes of rows 20..180 are kept per height, made the first time a height is
// painted. Second, the texel: the 64 texels of the slice's texture column sit
// in four 16-byte registers, and a byte shuffle picks 32 rows' texels at once.
// Third, sixteen columns of 32 rows are turned into 32 rows of sixteen
// columns in registers and stored row by row into the frame. Blocks that are
// all ceiling or all floor are filled without any of that.
#include <immintrin.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/engine_state.h"
#include "render/render_constants.h"
#include "render/view_painter.h"

namespace torveld::render {

namespace {

// The engine's constants, as the painter's integers.
constexpr int32_t kRowBytes = kScreenColumns;
constexpr int32_t kColumns = kScreenColumns;
constexpr int32_t kFirstRow = engine::kViewTop;
constexpr int32_t kLastRow = engine::kViewBottom;
constexpr int32_t kHorizon = engine::kHorizonRow;
constexpr uint8_t kCeiling = engine::kCeilingColour;
constexpr uint8_t kFloor = engine::kFloorColour;

// Row codes: a texel step 0..63, or one of these.
constexpr uint8_t kCeilingCode = 0x80;
constexpr uint8_t kFloorCode = 0x81;

// Rows 20..179 go in five blocks of 32; row 180 on its own.
constexpr int32_t kBlockRows = 32;
constexpr int32_t kBlocks = 5;
constexpr int32_t kCodeStride = 192;  // 161 codes, padded to whole blocks
constexpr int32_t kHeights = 32768 / 2;

// The row codes of every height, made one height at a time as the heights
// are first met. The map is allocated on the first frame (zero pages that
// the system hands out as they are touched) and kept in the run's RowCodes,
// which frees it at the end of the run.
struct RowCodeMap {
  alignas(32) uint8_t codes[kHeights][kCodeStride];
  bool made[kHeights];
};

bool HaveRowCodes(RowCodes& store) {
  if (store.map != nullptr) return true;
  store.block = std::calloc(1, sizeof(RowCodeMap) + 32);
  if (store.block == nullptr) return false;
  const uintptr_t at = reinterpret_cast<uintptr_t>(store.block);
  store.map = reinterpret_cast<RowCodeMap*>((at + 31) & ~uintptr_t{31});
  return true;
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
const uint8_t* RowCodesOf(RowCodes& store, int32_t height) {
  RowCodeMap* const rowCodes = static_cast<RowCodeMap*>(store.map);
  uint8_t* codes = rowCodes->codes[height / 2];
  if (rowCodes->made[height / 2]) return codes;
  const int32_t top = kHorizon - height / 2;
  const int32_t bottom = top + height;
  // s(i) = floor((64 i - 1) / h) for i of 1 or more, which is exactly
  // ((64 i - 1) m) >> 38 with m = ceil(2^38 / h) for dividends below 2^22.
  const uint64_t reciprocal =
      height > 0 ? ((uint64_t{1} << 38) + static_cast<uint64_t>(height) - 1) / height : 0;
  for (int32_t row = kFirstRow; row <= kLastRow; ++row) {
    uint8_t code;
    if (row < top) {
      code = kCeilingCode;
    } else if (bottom < kLastRow && row >= bottom) {
      code = kFloorCode;
    } else {
      const int32_t i = row - top;
      code = i == 0 || height > kTallestSteppedHeight
                 ? 0
                 : static_cast<uint8_t>((static_cast<uint64_t>(64 * i - 1) * reciprocal) >> 38);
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

// The pixels of 32 rows of one column from their codes: the four shuffles
// each pick from 16 of the 64 texels (bits 0..3 of the code), bits 4 and 5
// choose among them, bit 7 marks the flat codes and bit 0 tells floor from
// ceiling.
inline __m256i PixelsOf(__m256i codes, const __m256i texels[4]) {
  const __m256i low =
      _mm256_blendv_epi8(_mm256_shuffle_epi8(texels[0], codes),
                         _mm256_shuffle_epi8(texels[1], codes), _mm256_slli_epi16(codes, 3));
  const __m256i high =
      _mm256_blendv_epi8(_mm256_shuffle_epi8(texels[2], codes),
                         _mm256_shuffle_epi8(texels[3], codes), _mm256_slli_epi16(codes, 3));
  const __m256i texel = _mm256_blendv_epi8(low, high, _mm256_slli_epi16(codes, 2));
  const __m256i flat =
      _mm256_blendv_epi8(_mm256_set1_epi8(static_cast<char>(kCeiling)),
                         _mm256_set1_epi8(static_cast<char>(kFloor)), _mm256_slli_epi16(codes, 7));
  return _mm256_blendv_epi8(texel, flat, codes);
}

// Sixteen registers, each two 16 x 16 byte matrices (one per 128-bit lane),
// transposed in place. Each round interleaves register i with register i + 8
// byte by byte; seen as an 8-bit address (4 bits of register, 4 of byte) a
// round rotates the address by one bit, so four rounds swap register and
// byte.
inline void Transpose16(__m256i r[16]) {
  for (int round = 0; round < 4; ++round) {
    __m256i next[16];
    for (int i = 0; i < 8; ++i) {
      next[2 * i] = _mm256_unpacklo_epi8(r[i], r[i + 8]);
      next[2 * i + 1] = _mm256_unpackhi_epi8(r[i], r[i + 8]);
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
  const __m128i fill = _mm_set1_epi8(static_cast<char>(colour));
  for (int32_t r = 0; r < kBlockRows; ++r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(frame + (firstRow + r) * kRowBytes + column), fill);
  }
}

void PaintBlock(const Group& group, uint8_t* frame, int32_t firstRow, int32_t column) {
  if (group.allPlain && firstRow + kBlockRows <= group.firstWallRow) {
    FillRows(frame, firstRow, column, kCeiling);
    return;
  }
  if (group.allPlain && firstRow >= group.firstFloorRow) {
    FillRows(frame, firstRow, column, kFloor);
    return;
  }
  __m256i block[16];
  for (int j = 0; j < 16; ++j) {
    if (group.codes[j] == nullptr) {
      // The column's own pixels, so the stores leave it as it was.
      alignas(32) uint8_t kept[kBlockRows];
      for (int32_t r = 0; r < kBlockRows; ++r) {
        kept[r] = frame[(firstRow + r) * kRowBytes + column + j];
      }
      block[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kept));
      continue;
    }
    const uint8_t* t = group.texels[j];
    const __m256i texels[4] = {
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t))),
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16))),
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 32))),
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 48)))};
    const __m256i codes =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(group.codes[j] + firstRow - kFirstRow));
    block[j] = PixelsOf(codes, texels);
  }
  Transpose16(block);
  for (int i = 0; i < 16; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(frame + (firstRow + i) * kRowBytes + column),
                     _mm256_castsi256_si128(block[i]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(frame + (firstRow + 16 + i) * kRowBytes + column),
                     _mm256_extracti128_si256(block[i], 1));
  }
}

}  // namespace

int32_t PaintPlainSlicesAvx2(RowCodes& rowCodes, const Slice* slices, uint8_t* frame,
                             const uint8_t* textureImage, int32_t textureImageBytes,
                             int16_t* otherColumns) {
  int32_t others = 0;
  if (!HaveRowCodes(rowCodes)) {  // no memory for the map: every column to the drawers
    for (int32_t column = 0; column < kColumns; ++column) {
      otherColumns[others++] = static_cast<int16_t>(column);
    }
    return others;
  }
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
      const int32_t top = slice.wallTop;
      const int32_t bottom = slice.wallBottom;
      group.codes[j] = RowCodesOf(rowCodes, slice.wallHeight);
      group.texels[j] = TexelColumnOf(slice, textureImage, textureImageBytes, scratch[j]);
      if (top < group.firstWallRow) group.firstWallRow = top;
      const int32_t floorFrom = bottom < kLastRow ? bottom : kLastRow + 1;
      if (floorFrom > group.firstFloorRow) group.firstFloorRow = floorFrom;
    }
    for (int32_t block = 0; block < kBlocks; ++block) {
      PaintBlock(group, frame, kFirstRow + block * kBlockRows, column);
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
