// The view painter's kernel for processors with AVX2 (see row_codes.h for
// the codes and texels it paints from). This file is built with -mavx2
// (never FMA); everything in it has internal linkage or is called only after
// the processor's features were checked, and it uses no inline function it
// could share with the files built for any processor.
//
// A byte shuffle picks 16 rows' texels at once from 16 texels of the slice's
// texture column (a window on them where the steps allow, else all 64 in
// four registers), two columns to a register; 32 columns of 16 rows are then
// turned into 16 rows of 32 columns in registers and stored row by row into
// the frame. Blocks that are all ceiling or all floor are filled without any
// of that.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "display/display.h"
#include "engine/engine_state.h"
#include "format/world_format.h"
#include "render/render_constants.h"
#include "render/row_codes.h"
#include "render/view_painter.h"

namespace torveld::render {

namespace {

using namespace paint;

// Two 16-byte pieces as one register, `low` in the low lane: two
// broadcasting loads and a blend, which leaves the shuffle units (that the
// turning of the blocks keeps busy) alone.
[[gnu::always_inline]] inline __m256i LoadPair(const uint8_t* low, const uint8_t* high) {
  return _mm256_blend_epi32(
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(high))), 0xF0);
}

// The colour of a block's flat rows: blocks 0..4 (rows 20..99) lie above
// row 100 and blocks 5..9 from it on, and a plain slice's top lies at or
// above row 100 and its bottom at or below it, so a block above row 100 has
// no floor row and one from row 100 on no ceiling row.
constexpr int32_t kCeilingBlocks = 5;
static_assert(engine::kViewTop + kCeilingBlocks * kBlockRows == engine::kHorizonRow);
[[gnu::always_inline]] inline __m256i FlatOf(int32_t block) {
  return _mm256_set1_epi8(
      static_cast<char>(block < kCeilingBlocks ? format::kCeilingColour : format::kFloorColour));
}

// `flat` where a code is flat (bit 7), else `texel`.
[[gnu::always_inline]] inline __m256i WithFlats(__m256i texel, __m256i codes, __m256i flat) {
  return _mm256_blendv_epi8(texel, flat, codes);
}

// The pixels of 16 rows of two columns (one per lane) from their codes:
// the four shuffles each pick from 16 texels (bits 0..3 of the code), and
// bits 4 and 5 choose among them. texels0 holds the texels from the block's
// first texel on, texels1..3 the column's texels 16..63.
[[gnu::always_inline]] inline __m256i PixelsOf(__m256i codes, __m256i texels0, __m256i texels1,
                                               __m256i texels2, __m256i texels3, __m256i flat) {
  const __m256i bit4 = _mm256_slli_epi16(codes, 3);
  const __m256i low = _mm256_blendv_epi8(_mm256_shuffle_epi8(texels0, codes),
                                         _mm256_shuffle_epi8(texels1, codes), bit4);
  const __m256i high = _mm256_blendv_epi8(_mm256_shuffle_epi8(texels2, codes),
                                          _mm256_shuffle_epi8(texels3, codes), bit4);
  return WithFlats(_mm256_blendv_epi8(low, high, _mm256_slli_epi16(codes, 2)), codes, flat);
}

// Sixteen registers, each two 16 x 16 byte matrices (one per 128-bit lane:
// 16 rows of column j, and of column j + 16), turned so that register i
// holds row i of each, and stored: row i of 32 columns at `to` + i rows.
// Four rounds of interleaving, bytes, then pairs, fours and eights of bytes,
// each round pairing neighbouring registers of the one before: after the
// round of width w, a register holds 2w columns' runs of a row range, and
// the last round leaves whole rows. The registers live in the machine's
// sixteen (the compiler keeps the rounds as values, nothing indexed at run
// time), and the rows are stored as the last round makes them.
[[gnu::always_inline]] inline void TransposeAndStore(const __m256i c[16], uint8_t* to) {
  __m256i b[16], w[16], d[16];
  // Bytes: b[2k] rows 0..7 of columns 2k, 2k + 1 (interleaved), b[2k + 1]
  // rows 8..15.
  for (int k = 0; k < 8; ++k) {
    b[2 * k] = _mm256_unpacklo_epi8(c[2 * k], c[2 * k + 1]);
    b[2 * k + 1] = _mm256_unpackhi_epi8(c[2 * k], c[2 * k + 1]);
  }
  // Pairs: of columns 4m..4m + 3, rows 4q..4q + 3 in w[4m + q].
  for (int m = 0; m < 4; ++m) {
    for (int h = 0; h < 2; ++h) {  // rows 0..7 or 8..15
      const __m256i x = b[4 * m + h], y = b[4 * m + 2 + h];
      w[4 * m + 2 * h] = _mm256_unpacklo_epi16(x, y);
      w[4 * m + 2 * h + 1] = _mm256_unpackhi_epi16(x, y);
    }
  }
  // Fours: of columns 8n..8n + 7, rows 2q, 2q + 1 in d[8n + q].
  for (int n = 0; n < 2; ++n) {
    for (int q = 0; q < 4; ++q) {
      const __m256i x = w[8 * n + q], y = w[8 * n + 4 + q];
      d[8 * n + 2 * q] = _mm256_unpacklo_epi32(x, y);
      d[8 * n + 2 * q + 1] = _mm256_unpackhi_epi32(x, y);
    }
  }
  // Eights: row 2q from d[q] and d[8 + q]'s low halves, row 2q + 1 from
  // their high halves.
  for (int q = 0; q < 8; ++q) {
    uint8_t* const row = to + 2 * q * display::kScreenWidth;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), _mm256_unpacklo_epi64(d[q], d[8 + q]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + display::kScreenWidth),
                        _mm256_unpackhi_epi64(d[q], d[8 + q]));
  }
}

void FillRows(uint8_t* frame, int32_t fromRow, int32_t toRow, int32_t column, uint8_t colour) {
  const __m256i fill = _mm256_set1_epi8(static_cast<char>(colour));
  for (int32_t r = fromRow; r < toRow; ++r) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(frame + r * display::kScreenWidth + column),
                        fill);
  }
}

// The set-up of a group of 32 columns in the common case, eight columns at
// a time: every slice plain, every height's codes made, every texture
// column within the image. It gives each column's codes and texels, the
// columns of window heights, the least top row and the greatest floor start
// (as PaintGroup's loop does), or false where any column is otherwise.
//
// Eight slices are 24 four-byte words in three registers: word k of slice i
// is word 3 i + k, so a permutation of each register by 3 i + k (its low
// three bits) and two blends gather word k of the eight slices.
template <int k>
[[gnu::always_inline]] inline __m256i SliceWords(__m256i r0, __m256i r1, __m256i r2) {
  const __m256i order = _mm256_setr_epi32(k, 3 + k, 6 + k, 9 + k, 12 + k, 15 + k, 18 + k, 21 + k);
  // The lanes whose word lies in the second register or later, and in the third.
  constexpr int kFromSecond = k == 2 ? 0xFC : 0xF8;
  constexpr int kFromThird = k == 0 ? 0xC0 : 0xE0;
  const __m256i first = _mm256_permutevar8x32_epi32(r0, order);
  const __m256i second = _mm256_permutevar8x32_epi32(r1, order);
  const __m256i third = _mm256_permutevar8x32_epi32(r2, order);
  return _mm256_blend_epi32(_mm256_blend_epi32(first, second, kFromSecond), third, kFromThird);
}
static_assert(sizeof(Slice) == 12 && offsetof(Slice, wallTexture) == 2 &&
              offsetof(Slice, textureColumn) == 4 && offsetof(Slice, wallHeight) == 6 &&
              offsetof(Slice, wallTop) == 8 && offsetof(Slice, wallBottom) == 10);

bool SetUpPlainGroup(const RowCodeMap& map, const Slice* slices, const uint8_t* textureImage,
                     int32_t textureImageBytes, ColumnGroup& group) {
  const HeightCodes** const codes = group.codes;
  const uint8_t** const texels = group.texels;
  uint32_t& windowMask = group.windowMask;
  group.otherMask = 0;
  __m256i leastTop = _mm256_set1_epi32(engine::kViewBottom + 1);
  __m256i greatestFloor = _mm256_set1_epi32(engine::kViewTop);
  __m256i fine = _mm256_set1_epi32(-1);
  windowMask = 0;
  const auto* rows = reinterpret_cast<const char*>(map.heights);
  for (int g = 0; g < 4; ++g) {
    const auto* from = reinterpret_cast<const __m256i*>(slices + 8 * g);
    const __m256i r0 = _mm256_loadu_si256(from);
    const __m256i r1 = _mm256_loadu_si256(from + 1);
    const __m256i r2 = _mm256_loadu_si256(from + 2);
    const __m256i textureWord = SliceWords<0>(r0, r1, r2);  // screenColumn, wallTexture
    const __m256i heightWord = SliceWords<1>(r0, r1, r2);   // textureColumn, wallHeight
    const __m256i rowsWord = SliceWords<2>(r0, r1, r2);     // wallTop, wallBottom
    const __m256i height = _mm256_srai_epi32(heightWord, 16);
    const __m256i top = _mm256_srai_epi32(_mm256_slli_epi32(rowsWord, 16), 16);
    const __m256i bottom = _mm256_srai_epi32(rowsWord, 16);
    // IsPlainSlice: 0 <= h <= 32766 and even, top 100 - h / 2, bottom top + h.
    const __m256i evenInRange = _mm256_cmpeq_epi32(
        _mm256_and_si256(height, _mm256_set1_epi32(static_cast<int32_t>(0xFFFF8001u))),
        _mm256_setzero_si256());
    const __m256i plain = _mm256_and_si256(
        _mm256_and_si256(
            evenInRange,
            _mm256_cmpeq_epi32(top, _mm256_sub_epi32(_mm256_set1_epi32(engine::kHorizonRow),
                                                     _mm256_srai_epi32(height, 1)))),
        _mm256_cmpeq_epi32(bottom, _mm256_add_epi32(top, height)));
    // TexelColumnOf's first texel, 16 bits wide, and the whole column within the image.
    static_assert(format::kTextureBytes == 1 << 12 &&
                  format::kTextureSide == 1 << 6);  // the shifts
    const __m256i base = _mm256_and_si256(
        _mm256_add_epi32(
            _mm256_slli_epi32(
                _mm256_sub_epi32(_mm256_srli_epi32(textureWord, 16), _mm256_set1_epi32(1)), 12),
            _mm256_slli_epi32(_mm256_and_si256(heightWord, _mm256_set1_epi32(0xFFFF)), 6)),
        _mm256_set1_epi32(0xFFFF));
    const __m256i outside =
        _mm256_cmpgt_epi32(base, _mm256_set1_epi32(textureImageBytes - format::kTextureSide));
    // The heights' kinds (made, window), read where the codes lie (a slice
    // that is not plain reads some height's, and fails the test anyway).
    const __m256i rowOffset = _mm256_mullo_epi32(
        _mm256_srli_epi32(_mm256_and_si256(height, _mm256_set1_epi32(2 * kHeights - 2)), 1),
        _mm256_set1_epi32(sizeof(HeightCodes)));
    const __m256i kind = _mm256_i32gather_epi32(
        reinterpret_cast<const int*>(rows + offsetof(HeightCodes, made)), rowOffset, 1);
    // All ones where the height's codes are not made yet, and where it is no
    // window height.
    const __m256i unmade =
        _mm256_cmpeq_epi32(_mm256_and_si256(kind, _mm256_set1_epi32(0xFF)), _mm256_setzero_si256());
    const __m256i noWindow = _mm256_cmpeq_epi32(_mm256_and_si256(kind, _mm256_set1_epi32(0xFF00)),
                                                _mm256_setzero_si256());
    fine = _mm256_and_si256(fine, _mm256_andnot_si256(_mm256_or_si256(unmade, outside), plain));
    windowMask |= static_cast<uint32_t>(~_mm256_movemask_ps(_mm256_castsi256_ps(noWindow)) & 0xFF)
                  << (8 * g);
    leastTop = _mm256_min_epi32(leastTop, top);
    const __m256i floorFrom =
        _mm256_blendv_epi8(_mm256_set1_epi32(engine::kViewBottom + 1), bottom,
                           _mm256_cmpgt_epi32(_mm256_set1_epi32(engine::kViewBottom), bottom));
    greatestFloor = _mm256_max_epi32(greatestFloor, floorFrom);
    // The pointers, four to a register.
    const __m256i rowsAt = _mm256_set1_epi64x(reinterpret_cast<int64_t>(rows));
    const __m256i texelsAt = _mm256_set1_epi64x(reinterpret_cast<int64_t>(textureImage));
    auto* codesTo = reinterpret_cast<__m256i*>(codes + 8 * g);
    auto* texelsTo = reinterpret_cast<__m256i*>(texels + 8 * g);
    _mm256_storeu_si256(
        codesTo,
        _mm256_add_epi64(rowsAt, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(rowOffset))));
    _mm256_storeu_si256(
        codesTo + 1,
        _mm256_add_epi64(rowsAt, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(rowOffset, 1))));
    _mm256_storeu_si256(
        texelsTo, _mm256_add_epi64(texelsAt, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(base))));
    _mm256_storeu_si256(
        texelsTo + 1,
        _mm256_add_epi64(texelsAt, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(base, 1))));
  }
  if (_mm256_movemask_ps(_mm256_castsi256_ps(fine)) != 0xFF) return false;
  __m128i least =
      _mm_min_epi32(_mm256_castsi256_si128(leastTop), _mm256_extracti128_si256(leastTop, 1));
  least = _mm_min_epi32(least, _mm_shuffle_epi32(least, 0x4E));
  least = _mm_min_epi32(least, _mm_shuffle_epi32(least, 0xB1));
  __m128i greatest = _mm_max_epi32(_mm256_castsi256_si128(greatestFloor),
                                   _mm256_extracti128_si256(greatestFloor, 1));
  greatest = _mm_max_epi32(greatest, _mm_shuffle_epi32(greatest, 0x4E));
  greatest = _mm_max_epi32(greatest, _mm_shuffle_epi32(greatest, 0xB1));
  group.firstWallRow = _mm_cvtsi128_si32(least);
  group.firstFloorRow = _mm_cvtsi128_si32(greatest);
  return true;
}

// A group of 32 columns. Its band is the rows where some plain column of it
// may show a texel: from the least wall top to the greatest start of a
// floor, within 20..180. Above the band every plain column shows the
// ceiling, from its end on the floor (a plain slice's rows above its top are
// ceiling, and its floor starts at its bottom, which lies at or below its
// top). A column left to the column drawers is painted as height 0 with the
// rest and then given its own pixels back.
//
// The blocks of 16 rows that meet the band's rows 20..179 are painted, the
// rest filled. Column j and column j + 16 go in one register, one per lane,
// so that the turned blocks give rows of all 32 columns. Where both are of
// window heights, a block's pixels come from one shuffle of their windows;
// else from four, with the column's 64 texels. Row 180, in the band when it
// is not all floor, is painted on its own.
void PaintGroup(RowCodeMap& map, const Slice* slices, int32_t column, uint8_t* frame,
                const uint8_t* textureImage, int32_t textureImageBytes, int16_t* otherColumns,
                int32_t& others) {
  ColumnGroup group;
  if (!SetUpPlainGroup(map, slices + column, textureImage, textureImageBytes, group)) {
    SetUpGroup(map, slices, column, 32, textureImage, textureImageBytes, group, otherColumns,
               others);
  }
  const HeightCodes* const* const codes = group.codes;
  const uint8_t* const* const texels = group.texels;
  const uint32_t otherMask = group.otherMask;
  const uint32_t windowMask = group.windowMask;
  const int32_t firstWallRow = group.firstWallRow;
  const int32_t firstFloorRow = group.firstFloorRow;
  alignas(32) uint8_t kept[engine::kViewBottom - engine::kViewTop + 1][32];
  if (otherMask != 0) {
    for (int32_t r = engine::kViewTop; r <= engine::kViewBottom; ++r) {
      std::memcpy(kept[r - engine::kViewTop], frame + r * display::kScreenWidth + column, 32);
    }
  }
  const int32_t bandTop = firstWallRow < engine::kViewTop      ? engine::kViewTop
                          : firstWallRow > engine::kViewBottom ? engine::kViewBottom + 1
                                                               : firstWallRow;
  const int32_t bandEnd = firstFloorRow < bandTop ? bandTop : firstFloorRow;
  const int32_t blockedEnd = bandEnd < engine::kViewBottom ? bandEnd : engine::kViewBottom;
  const int32_t firstBlock = (bandTop - engine::kViewTop) / kBlockRows;
  const int32_t endBlock = blockedEnd > bandTop
                               ? (blockedEnd - engine::kViewTop + kBlockRows - 1) / kBlockRows
                               : firstBlock;
  FillRows(frame, engine::kViewTop, engine::kViewTop + firstBlock * kBlockRows, column,
           format::kCeilingColour);
  FillRows(frame, engine::kViewTop + endBlock * kBlockRows,
           bandEnd > engine::kViewBottom ? engine::kViewBottom : engine::kViewBottom + 1, column,
           format::kFloorColour);

  alignas(32) __m256i tile[kBlocks][16];
  for (int j = 0; j < 16; ++j) {
    const HeightCodes& low = *codes[j];
    const HeightCodes& high = *codes[j + 16];
    const uint8_t* const lowTexels = texels[j];
    const uint8_t* const highTexels = texels[j + 16];
    if ((windowMask >> j & windowMask >> (j + 16) & 1) != 0) {
      for (int32_t b = firstBlock; b < endBlock; ++b) {
        const __m256i blockCodes =
            LoadPair(low.blockCodes + b * kBlockRows, high.blockCodes + b * kBlockRows);
        const __m256i window = LoadPair(lowTexels + low.firsts[b], highTexels + high.firsts[b]);
        tile[b][j] = WithFlats(_mm256_shuffle_epi8(window, blockCodes), blockCodes, FlatOf(b));
      }
      continue;
    }
    const __m256i texels1 = LoadPair(lowTexels + 16, highTexels + 16);
    const __m256i texels2 = LoadPair(lowTexels + 32, highTexels + 32);
    const __m256i texels3 = LoadPair(lowTexels + 48, highTexels + 48);
    for (int32_t b = firstBlock; b < endBlock; ++b) {
      const __m256i blockCodes =
          LoadPair(low.blockCodes + b * kBlockRows, high.blockCodes + b * kBlockRows);
      const __m256i texels0 = LoadPair(lowTexels + low.firsts[b], highTexels + high.firsts[b]);
      tile[b][j] = PixelsOf(blockCodes, texels0, texels1, texels2, texels3, FlatOf(b));
    }
  }
  for (int32_t b = firstBlock; b < endBlock; ++b) {
    TransposeAndStore(tile[b],
                      frame + (engine::kViewTop + b * kBlockRows) * display::kScreenWidth + column);
  }

  if (bandEnd > engine::kViewBottom) PaintLastRow(group, column, 32, frame);  // row 180

  if (otherMask != 0) {
    for (int j = 0; j < 32; ++j) {
      if ((otherMask >> j & 1) == 0) continue;
      for (int32_t r = engine::kViewTop; r <= engine::kViewBottom; ++r) {
        frame[r * display::kScreenWidth + column + j] = kept[r - engine::kViewTop][j];
      }
    }
  }
}

}  // namespace

int32_t PaintPlainSlicesAvx2(RowCodeMap& map, const Slice* slices, uint8_t* frame,
                             const uint8_t* textureImage, int32_t textureImageBytes,
                             int16_t* otherColumns) {
  int32_t others = 0;
  for (int32_t column = 0; column < display::kScreenWidth; column += 32) {
    PaintGroup(map, slices, column, frame, textureImage, textureImageBytes, otherColumns, others);
  }
  return others;
}

}  // namespace torveld::render
