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
  // Wholly past the image and short of the 16-bit wrap (texture 15, the
  // vertical face of a wall of value 9): every texel reads 0.
  static constexpr uint8_t kPastTheImage[64] = {};
  if (base >= static_cast<uint32_t>(textureImageBytes) && base + 63 <= 0xFFFFu) {
    return kPastTheImage;
  }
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
[[gnu::always_inline]] inline __m256i PixelsOf(__m256i codes, __m256i texels0, __m256i texels1,
                                               __m256i texels2, __m256i texels3) {
  const __m256i bit4 = _mm256_slli_epi16(codes, 3);
  const __m256i low = _mm256_blendv_epi8(_mm256_shuffle_epi8(texels0, codes),
                                         _mm256_shuffle_epi8(texels1, codes), bit4);
  const __m256i high = _mm256_blendv_epi8(_mm256_shuffle_epi8(texels2, codes),
                                          _mm256_shuffle_epi8(texels3, codes), bit4);
  const __m256i texel = _mm256_blendv_epi8(low, high, _mm256_slli_epi16(codes, 2));
  const __m256i flat =
      _mm256_blendv_epi8(_mm256_set1_epi8(static_cast<char>(kCeiling)),
                         _mm256_set1_epi8(static_cast<char>(kFloor)), _mm256_slli_epi16(codes, 7));
  return _mm256_blendv_epi8(texel, flat, codes);
}

// The same from one 16-texel window of the column starting at texel
// `first`, for codes whose wall steps all lie in first..first + 15.
[[gnu::always_inline]] inline __m256i WindowPixelsOf(__m256i codes, __m256i window,
                                                     uint8_t first) {
  const __m256i texel =
      _mm256_shuffle_epi8(window, _mm256_sub_epi8(codes, _mm256_set1_epi8(static_cast<char>(first))));
  const __m256i flat =
      _mm256_blendv_epi8(_mm256_set1_epi8(static_cast<char>(kCeiling)),
                         _mm256_set1_epi8(static_cast<char>(kFloor)), _mm256_slli_epi16(codes, 7));
  return _mm256_blendv_epi8(texel, flat, codes);
}

// From this height on, the wall steps of any 32 rows of a block fit one
// window. The steps of rows i and i + k of a slice differ by at most
// ceil(64 (i + k) / h) - ceil(64 i / h) <= ceil(64 k / h) (one less from
// i = 0, whose s(0) = 0 lies one above ceil(0) - 1), and for k = 31 that is at most
// 15 once h >= 1984 / 15, that is from 133 on; the heights are even. In such
// a slice the top lies at or above row 33 and the floor starts at or below
// row 167, so in every block (starting at row 148 at the latest) the first
// row at or below the top is a wall row, whose step starts the window.
constexpr int32_t kWindowHeight = 134;
static_assert(64 * 31 <= 15 * kWindowHeight && 100 - kWindowHeight / 2 <= 148 - 32 &&
              100 + kWindowHeight / 2 > 148 + 31 - 32);

// Sixteen registers, each two 16 x 16 byte matrices (one per 128-bit lane),
// turned so that register i holds row i of each, and stored: the low lanes
// as rows 0..15 at `to`, the high lanes as rows 16..31. Four rounds of
// interleaving, bytes, then pairs, fours and eights of bytes, each round
// pairing neighbouring registers of the one before: after the round of
// width w, a register holds 2w columns' runs of a row range, and the last
// round leaves whole rows. The registers live in the machine's sixteen (the
// compiler keeps the rounds as values, nothing indexed at run time), and the
// rows are stored as the last round makes them.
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
    const __m256i even = _mm256_unpacklo_epi64(d[q], d[8 + q]);
    const __m256i odd = _mm256_unpackhi_epi64(d[q], d[8 + q]);
    uint8_t* const row = to + 2 * q * kRowBytes;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm256_castsi256_si128(even));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + kRowBytes), _mm256_castsi256_si128(odd));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 16 * kRowBytes),
                     _mm256_extracti128_si256(even, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 17 * kRowBytes),
                     _mm256_extracti128_si256(odd, 1));
  }
}

void FillRows(uint8_t* frame, int32_t fromRow, int32_t toRow, int32_t column, uint8_t colour) {
  const __m128i fill = _mm_set1_epi8(static_cast<char>(colour));
  for (int32_t r = fromRow; r < toRow; ++r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(frame + r * kRowBytes + column), fill);
  }
}

// A group of sixteen columns. Its band is the rows where some column of it
// may show a texel: from the least wall top to the greatest start of a
// floor, within 20..180. Above the band every column shows the ceiling, from
// its end on every column the floor (a plain slice's rows above its top are
// ceiling, and its floor starts at its bottom, which lies at or below its
// top). A group with a column left to the column drawers keeps that
// column's pixels, so there the band is all of rows 20..180.
//
// The band's rows 20..179 are painted in blocks of 32 rows, the last one
// moved up to end with the band (rows painted twice get the same pixels).
// Each column's pixels of every block are made first, with its texels
// loaded once, into `tile`; then each block is turned into rows and stored.
// Row 180, in the band when it is not all floor, is painted on its own.
void PaintGroup(RowCodes& rowCodes, const Slice* slices, int32_t column, uint8_t* frame,
                const uint8_t* textureImage, int32_t textureImageBytes, int16_t* otherColumns,
                int32_t& others) {
  alignas(16) uint8_t scratch[16][64];
  const uint8_t* codes[16];   // nullptr: a column left to the column drawers
  const uint8_t* texels[16];
  int32_t firstWallRow = kLastRow + 1;  // the least top row
  int32_t firstFloorRow = kFirstRow;    // the greatest floor start
  bool allPlain = true;
  for (int j = 0; j < 16; ++j) {
    const Slice& slice = slices[column + j];
    if (!IsPlainSlice(slice)) {
      otherColumns[others++] = static_cast<int16_t>(column + j);
      codes[j] = nullptr;
      texels[j] = nullptr;
      allPlain = false;
      continue;
    }
    codes[j] = RowCodesOf(rowCodes, slice.wallHeight);
    texels[j] = TexelColumnOf(slice, textureImage, textureImageBytes, scratch[j]);
    const int32_t top = slice.wallTop;
    const int32_t bottom = slice.wallBottom;
    if (top < firstWallRow) firstWallRow = top;
    const int32_t floorFrom = bottom < kLastRow ? bottom : kLastRow + 1;
    if (floorFrom > firstFloorRow) firstFloorRow = floorFrom;
  }
  int32_t bandTop = kFirstRow, bandEnd = kLastRow + 1;
  if (allPlain) {
    bandTop = firstWallRow < kFirstRow ? kFirstRow : firstWallRow > kLastRow ? kLastRow + 1
                                                                              : firstWallRow;
    bandEnd = firstFloorRow < bandTop ? bandTop : firstFloorRow;
    FillRows(frame, kFirstRow, bandTop, column, kCeiling);
    FillRows(frame, bandEnd, kLastRow + 1, column, kFloor);
  }

  // The blocks over rows bandTop..min(bandEnd, 180) - 1.
  const int32_t blockedEnd = bandEnd < kLastRow ? bandEnd : kLastRow;
  int32_t starts[kBlocks];
  int32_t blocks = 0;
  for (int32_t row = bandTop; row < blockedEnd; row += kBlockRows) {
    starts[blocks++] = row + kBlockRows <= kLastRow ? row : kLastRow - kBlockRows;
  }
  alignas(32) __m256i tile[kBlocks][16];
  for (int j = 0; j < 16; ++j) {
    if (codes[j] == nullptr) {
      // The column's own pixels, so the stores leave it as it was.
      for (int32_t b = 0; b < blocks; ++b) {
        alignas(32) uint8_t kept[kBlockRows];
        for (int32_t r = 0; r < kBlockRows; ++r) {
          kept[r] = frame[(starts[b] + r) * kRowBytes + column + j];
        }
        tile[b][j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kept));
      }
      continue;
    }
    const uint8_t* t = texels[j];
    if (slices[column + j].wallHeight >= kWindowHeight) {
      const int32_t top = slices[column + j].wallTop;
      for (int32_t b = 0; b < blocks; ++b) {
        const int32_t firstRow = starts[b] > top ? starts[b] : top;
        // The window stays within the column's 64 texels: a step past 48
        // starts it at 48, which still holds every step up to 63.
        const uint8_t step = codes[j][firstRow - kFirstRow];
        const uint8_t first = step < 48 ? step : 48;
        const __m256i window = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + first)));
        const __m256i blockCodes =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes[j] + starts[b] - kFirstRow));
        tile[b][j] = WindowPixelsOf(blockCodes, window, first);
      }
      continue;
    }
    const __m256i texels0 =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
    const __m256i texels1 =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16)));
    const __m256i texels2 =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 32)));
    const __m256i texels3 =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 48)));
    for (int32_t b = 0; b < blocks; ++b) {
      const __m256i blockCodes =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes[j] + starts[b] - kFirstRow));
      tile[b][j] = PixelsOf(blockCodes, texels0, texels1, texels2, texels3);
    }
  }
  for (int32_t b = 0; b < blocks; ++b) {
    TransposeAndStore(tile[b], frame + starts[b] * kRowBytes + column);
  }

  if (bandEnd > kLastRow) {  // row 180
    uint8_t* lastRow = frame + kLastRow * kRowBytes + column;
    for (int j = 0; j < 16; ++j) {
      if (codes[j] == nullptr) continue;
      const uint8_t code = codes[j][kLastRow - kFirstRow];
      lastRow[j] = code == kCeilingCode ? kCeiling
                   : code == kFloorCode ? kFloor
                                        : texels[j][code];
    }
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
  for (int32_t column = 0; column < kColumns; column += 16) {
    PaintGroup(rowCodes, slices, column, frame, textureImage, textureImageBytes, otherColumns,
               others);
  }
  return others;
}

}  // namespace torveld::render
