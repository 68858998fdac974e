#include "render/column_drawer.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define TORVELD_BYTE_SHUFFLE 1
#endif

#include <algorithm>
#include <cstring>
#include <string>

#include "display/display.h"
#include "engine/engine_state.h"
#include "engine/numeric.h"

namespace torveld::render {

namespace {

// --- the column routine as the system carries it -----------------------------
//
// 113 bytes of 16-bit machine code, written as text of hexadecimal digits in
// four pieces that split only between bytes. It is entered by a far call with
// ten parameter words on the stack, word 1 pushed first; after its two pushes
// and `mov bp,sp` they lie at
//
//   [bp+1A] word 1  frame buffer segment     [bp+10] word 6  texture column
//   [bp+18] word 2  offset of pixel (0, 0)   [bp+0E] word 7  screen column
//   [bp+16] word 3  texture store segment    [bp+0C] word 8  wallTop
//   [bp+14] word 4  offset of store byte 0   [bp+0A] word 9  wallBottom
//   [bp+12] word 5  texture number - 1       [bp+08] word 10 wallHeight
//
// Registers: si = pixelOffset, di = texelOffset, bx = stepAccumulator,
// cx = current row.

// Offsets 00..1F.
constexpr std::string_view kPiece1 =
    "1E"       // 00  push ds
    "55"       // 01  push bp
    "89E5"     // 02  mov  bp,sp
    "8B760C"   // 04  mov  si,[bp+0C]     si = wallTop
    "B106"     // 07  mov  cl,6
    "D3E6"     // 09  shl  si,cl          si = wallTop * 64
    "89F3"     // 0B  mov  bx,si
    "B102"     // 0D  mov  cl,2
    "D3E6"     // 0F  shl  si,cl          si = wallTop * 256
    "01DE"     // 11  add  si,bx          si = wallTop * 320
    "8B5E0E"   // 13  mov  bx,[bp+0E]
    "01DE"     // 16  add  si,bx          + screen column
    "8B5E18"   // 18  mov  bx,[bp+18]
    "01DE"     // 1B  add  si,bx          + offset of pixel (0, 0)
    "8B4612";  // 1D  mov  ax,[bp+12]     texture number - 1

// Offsets 20..3D.
constexpr std::string_view kPiece2 =
    "BB0010"   // 20  mov  bx,1000
    "F7E3"     // 23  mul  bx             dx:ax = (texture - 1) * 4096
    "89C3"     // 25  mov  bx,ax
    "8B7E10"   // 27  mov  di,[bp+10]
    "B106"     // 2A  mov  cl,6
    "D3E7"     // 2C  shl  di,cl          di = texture column * 64
    "01DF"     // 2E  add  di,bx
    "037E14"   // 30  add  di,[bp+14]     + offset of store byte 0
    "83EF07"   // 33  sub  di,7           di = texelOffset
    "31DB"     // 36  xor  bx,bx          stepAccumulator = 0
    "8B4E0C"   // 38  mov  cx,[bp+0C]     current row = wallTop
    "83F914";  // 3B  cmp  cx,14          row loop: above row 20?

// Offsets 3E..5C.
constexpr std::string_view kPiece3 =
    "7C14"      // 3E  jl   54             yes: copy nothing
    "81F9B400"  // 40  cmp  cx,00B4        below row 180?
    "7F0E"      // 44  jg   54             yes: copy nothing
    "8B4616"    // 46  mov  ax,[bp+16]
    "8ED8"      // 49  mov  ds,ax          ds = texture store segment
    "8A15"      // 4B  mov  dl,[di]        the texel
    "8B461A"    // 4D  mov  ax,[bp+1A]
    "8ED8"      // 50  mov  ds,ax          ds = frame buffer segment
    "8814"      // 52  mov  [si],dl        the pixel
    "83C340"    // 54  add  bx,40          stepAccumulator += 64
    "3B5E08"    // 57  cmp  bx,[bp+08]     step loop: above wallHeight?
    "7E06"      // 5A  jle  62             no: stepping done
    "47";       // 5C  inc  di             next texel

// Offsets 5D..70.
constexpr std::string_view kPiece4 =
    "2B5E08"    // 5D  sub  bx,[bp+08]     stepAccumulator -= wallHeight
    "EBF5"      // 60  jmp  57
    "81C64001"  // 62  add  si,0140        next row's pixel
    "41"        // 66  inc  cx
    "3B4E0A"    // 67  cmp  cx,[bp+0A]
    "7ECF"      // 6A  jle  3B             up to wallBottom inclusive
    "5D"        // 6C  pop  bp
    "1F"        // 6D  pop  ds             the caller's data segment
    "CA1400";   // 6E  retf 14             drop the ten words

constexpr int kRoutineBytes = 113;

// --- the native routine ---------------------------------------------------------

constexpr int32_t kTextureImageBytes = engine::kTextureHeaderBytes + engine::kTextureStoreBytes;
constexpr int32_t kRowBytes = display::kScreenWidth;
constexpr int32_t kStepsPerColumn = 64;

// The accumulator is 16 bits wide. Up to this height it never overflows; above
// it, it is only ever a multiple of 64 that climbs to 32704, wraps to -32768
// and climbs again without once exceeding the height, so the column never
// leaves step 0.
constexpr int32_t kTallestSteppedHeight = 32767 - kStepsPerColumn;

uint16_t Offset16(int32_t value) {
  return static_cast<uint16_t>(static_cast<uint32_t>(value));
}

// One copied row. A pixel offset past the screen is not written; a texel
// offset past the image reads 0, the empty rest of the texture segment.
inline void CopyTexel(uint8_t* frameBuffer, const uint8_t* textureImage, uint16_t pixelOffset,
                      uint16_t texelOffset) {
  if (pixelOffset < display::kFrameBytes) {
    frameBuffer[pixelOffset] = texelOffset < kTextureImageBytes ? textureImage[texelOffset] : 0;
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
    run.pixelOffset += kRowBytes;
    run.step += run.wholeSteps;
    run.accumulator += run.remainder;
    if (run.accumulator > run.height) {
      ++run.step;
      run.accumulator -= run.height;
    }
  }
}

// The rows that all lie on the screen (every view column the ray caster
// paints) take each row's step from one addition, with no accumulator. Row i of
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

// Rows of the slice from `row` to endRow, step i of the slice taken as
// described above. A view column never reaches past row 180, so every row of
// a slice counts fewer than 2^16 rows from wallTop.
struct SliceRows {
  int32_t firstRowOfSlice;  // row - wallTop, 0 or more
  int32_t rows;
  uint64_t reciprocal;
};

uint64_t FirstPosition(const SliceRows& run) {
  return run.firstRowOfSlice > 0 ? StepPosition(run.firstRowOfSlice, run.reciprocal) : 0;
}

// Rows from `position` on, each row's texel read inside the image, no test
// per row. Four rows a turn, each from its own multiple of the advance, so
// the loop's own bookkeeping is shared by four pixels.
void CopySteppedRows(uint8_t* pixel, int32_t rowStride, const uint8_t* texels, int32_t rows,
                     uint64_t position, uint64_t advance) {
  int32_t i = 0;
  for (; i + 4 <= rows; i += 4) {
    pixel[0] = texels[position >> kStepShift];
    pixel[rowStride] = texels[(position + advance) >> kStepShift];
    pixel[2 * rowStride] = texels[(position + 2 * advance) >> kStepShift];
    pixel[3 * rowStride] = texels[(position + 3 * advance) >> kStepShift];
    pixel += 4 * rowStride;
    position += 4 * advance;
  }
  for (; i < rows; ++i) {
    *pixel = texels[position >> kStepShift];
    pixel += rowStride;
    position += advance;
  }
}

#if TORVELD_BYTE_SHUFFLE
// The same for consecutive bytes, sixteen rows a turn, where the processor
// has a byte shuffle: the sixteen steps (0..63, rows of the slice never step
// past its column) come from sixteen 64-bit positions, and the shuffle looks
// them up in the column's 64 texels held in four registers. A shuffle zeroes
// the lanes whose index has bit 7 set, so with x = step + 0x70 - 16 k table k
// lights only the lanes of steps 16 k and above, all at their step's low four
// bits; with table k holding quarter k XOR quarter k + 1 (the last one as it
// is) the lanes of quarter j XOR to exactly quarter j's texel. Returns the
// rows done, a multiple of 16.
[[gnu::target("ssse3")]] int32_t CopySixteenRowsAtATime(uint8_t* pixel, const uint8_t* texels,
                                                        int32_t rows, uint64_t position,
                                                        uint64_t advance) {
  const int32_t blocks = rows / 16;
  if (blocks == 0) return 0;
  const __m128i q0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels));
  const __m128i q1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + 16));
  const __m128i q2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + 32));
  const __m128i q3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + 48));
  const __m128i table[4] = {_mm_xor_si128(q0, q1), _mm_xor_si128(q1, q2), _mm_xor_si128(q2, q3),
                            q3};
  // Rows 0..7 of the block in four registers; rows 8..15 are the same plus
  // eight rows' advance, which keeps all of it in registers.
  __m128i positions[4];
  for (int j = 0; j < 4; ++j) {
    positions[j] = _mm_set_epi64x(static_cast<int64_t>(position + (2 * j + 1) * advance),
                                  static_cast<int64_t>(position + 2 * j * advance));
  }
  const __m128i eightRows = _mm_set1_epi64x(static_cast<int64_t>(8 * advance));
  const __m128i sixteenRows = _mm_set1_epi64x(static_cast<int64_t>(16 * advance));
  const __m128i bias = _mm_set1_epi8(0x70), quarter = _mm_set1_epi8(0x10);
  for (int32_t block = 0; block < blocks; ++block) {
    // Each step sits in the low half of its 64-bit lane, the high half 0, so
    // three rounds of packing leave the sixteen steps in order as bytes.
    __m128i steps[8];
    for (int j = 0; j < 4; ++j) {
      steps[j] = _mm_srli_epi64(positions[j], kStepShift);
      steps[j + 4] = _mm_srli_epi64(_mm_add_epi64(positions[j], eightRows), kStepShift);
      positions[j] = _mm_add_epi64(positions[j], sixteenRows);
    }
    const __m128i fours[4] = {
        _mm_packs_epi32(steps[0], steps[1]), _mm_packs_epi32(steps[2], steps[3]),
        _mm_packs_epi32(steps[4], steps[5]), _mm_packs_epi32(steps[6], steps[7])};
    const __m128i stepBytes =
        _mm_packus_epi16(_mm_packs_epi32(fours[0], fours[1]), _mm_packs_epi32(fours[2], fours[3]));
    __m128i index = _mm_add_epi8(stepBytes, bias);
    __m128i texel = _mm_shuffle_epi8(table[0], index);
    for (int k = 1; k < 4; ++k) {
      index = _mm_sub_epi8(index, quarter);
      texel = _mm_xor_si128(texel, _mm_shuffle_epi8(table[k], index));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel + 16 * block), texel);
  }
  return blocks * 16;
}

const bool kHaveByteShuffle = [] {
  __builtin_cpu_init();  // the static initialisers may run before the library's own
  return __builtin_cpu_supports("ssse3") != 0;
}();
#endif

// Row 0 of the slice (step 0) lies outside the formula's run and is taken on
// its own. withinColumn: every row's step is 0..63 and all 64 texels of the
// column lie in the image.
void CopyRowsInside(uint8_t* pixel, int32_t rowStride, const uint8_t* texels, SliceRows run,
                    bool withinColumn) {
  int32_t i = 0;
  if (run.firstRowOfSlice == 0) {
    *pixel = texels[0];
    pixel += rowStride;
    i = 1;
  }
  const uint64_t advance = kStepsPerColumn * run.reciprocal;
  uint64_t position = StepPosition(run.firstRowOfSlice + i, run.reciprocal);
#if TORVELD_BYTE_SHUFFLE
  if (rowStride == 1 && withinColumn && kHaveByteShuffle) {
    const int32_t done = CopySixteenRowsAtATime(pixel, texels, run.rows - i, position, advance);
    pixel += done;
    position += done * advance;
    i += done;
  }
#endif
  CopySteppedRows(pixel, rowStride, texels, run.rows - i, position, advance);
}

// The same where a texel's 16-bit offset can fall past the image (textures 0
// and 15 and up): such a texel reads 0.
void CopyRowsChecked(uint8_t* pixel, int32_t rowStride, const uint8_t* textureImage,
                     uint16_t texelBase, SliceRows run) {
  const uint64_t advance = kStepsPerColumn * run.reciprocal;
  uint64_t position = FirstPosition(run);
  for (int32_t i = 0; i < run.rows; ++i) {
    const int32_t rowOfSlice = run.firstRowOfSlice + i;
    const uint64_t step = rowOfSlice > 0 ? position >> kStepShift : 0;
    const uint16_t texelOffset = Offset16(texelBase + static_cast<int32_t>(step));
    *pixel = texelOffset < kTextureImageBytes ? textureImage[texelOffset] : 0;
    pixel += rowStride;
    if (rowOfSlice > 0)
      position += advance;
    else
      position = StepPosition(1, run.reciprocal);
  }
}

int HexDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

}  // namespace

double HexTextToNumber(std::string_view text) {
  if (text.size() < 2 || text[0] != '&' || (text[1] != 'h' && text[1] != 'H')) return 0.0;
  double value = 0.0;
  for (char digit : text.substr(2)) {
    int digitValue = HexDigitValue(digit);
    if (digitValue < 0) break;
    value = value * 16.0 + digitValue;
  }
  return value;
}

void InstallColumnRoutine() {
  std::string columnRoutineText{kPiece1};
  columnRoutineText += kPiece2;
  columnRoutineText += kPiece3;
  columnRoutineText += kPiece4;
  // Each byte goes through the same conversion as any hexadecimal text: a
  // double, rounded to an integer, whose low byte is stored. Byte 113 of the
  // buffer is never written.
  for (int i = 0; i < kRoutineBytes; ++i) {
    std::string byteText = "&h" + columnRoutineText.substr(2 * i, 2);
    int16_t value = engine::RoundToInt(HexTextToNumber(byteText));
    engine::columnCode[i] = static_cast<uint8_t>(value & 0xFF);
  }
}

// Every copied row's step from the closed form (see ColumnRoutine), so the
// rows above the view cost nothing.
void DrawSliceInView(uint8_t* viewTop, int32_t rowStride, const uint8_t* textureImage,
                     uint16_t textureZeroBased, uint16_t textureColumn, int16_t wallTop,
                     int16_t wallBottom, int16_t wallHeight) {
  if (wallHeight <= 0) return;
  // The row loop tests at its end, so wallTop is processed even when
  // wallBottom lies above it.
  const int32_t lastRow = std::max<int32_t>(wallTop, wallBottom);
  const int32_t row = std::max<int32_t>(wallTop, engine::kViewTop);
  const int32_t endRow = std::min<int32_t>(lastRow, engine::kViewBottom);
  if (row > endRow) return;

  // Offset of step 0 in the image: the machine code's (t - 1) * 4096 +
  // 64 c + word 4 - 7 with the store at offset 7 of its segment.
  const uint16_t texelBase = Offset16(textureZeroBased * 4096 + textureColumn * 64);
  const SliceRows run{row - wallTop, endRow - row + 1, StepReciprocal(wallHeight)};
  uint8_t* pixel = viewTop + (row - engine::kViewTop) * rowStride;

  // The steps only grow, so the last row's is the largest: when it reads
  // inside the image, every row does, as for every slice of textures 1..14.
  const int32_t lastRowOfSlice = endRow - wallTop;
  const uint64_t lastStep =
      lastRowOfSlice > 0 ? StepPosition(lastRowOfSlice, run.reciprocal) >> kStepShift : 0;
  if (texelBase + lastStep < static_cast<uint64_t>(kTextureImageBytes)) {
    // A slice whose rows end at wallTop + wallHeight never steps past its
    // column; others can, and all of them lie in the image here.
    const bool withinColumn =
        lastStep < kStepsPerColumn && texelBase + kStepsPerColumn <= kTextureImageBytes;
    CopyRowsInside(pixel, rowStride, textureImage + texelBase, run, withinColumn);
  } else {
    CopyRowsChecked(pixel, rowStride, textureImage, texelBase, run);
  }
}

// The machine code walks every row from wallTop to wallBottom, copying only
// rows 20..180, and steps the texel with its accumulator on every row, copied
// or not: each row adds 64 and takes wallHeight away as often as it is
// exceeded, moving one texel each time. Row i of the slice therefore shows
// step s(i) = ceil(64 i / h) - 1 (s(0) = 0) with the accumulator left at
// 64 i - h s(i). A column whose view rows all lie on the screen takes that
// closed form row by row (DrawSliceInView). Otherwise the stepping starts at
// the first copied row from the closed form and goes on with the
// accumulator, adding 64 as 64 / h whole texels and a remainder, each row's
// 16-bit pixel offset tested against the screen.
void ColumnRoutine(uint8_t* frameBuffer, uint16_t frameOffset, const uint8_t* textureImage,
                   uint16_t textureZeroBased, uint16_t textureColumn, uint16_t screenColumn,
                   int16_t wallTop, int16_t wallBottom, int16_t wallHeight) {
  const int32_t pixelBase = screenColumn + frameOffset;
  if (engine::kViewBottom * kRowBytes + pixelBase < display::kFrameBytes) {
    DrawSliceInView(frameBuffer + engine::kViewTop * kRowBytes + pixelBase, kRowBytes, textureImage,
                    textureZeroBased, textureColumn, wallTop, wallBottom, wallHeight);
    return;
  }

  if (wallHeight <= 0) return;
  const int32_t height = wallHeight;
  const int32_t lastRow = std::max<int32_t>(wallTop, wallBottom);
  int32_t row = std::max<int32_t>(wallTop, engine::kViewTop);
  const int32_t endRow = std::min<int32_t>(lastRow, engine::kViewBottom);
  if (row > endRow) return;
  const uint16_t texelBase = Offset16(textureZeroBased * 4096 + textureColumn * 64);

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
    CopyTexel(frameBuffer, textureImage, Offset16(row * kRowBytes + pixelBase), texelBase);
    if (++row > endRow) return;
    step = (kStepsPerColumn - 1) / height;
    accumulator = kStepsPerColumn - height * step;
  }
  CopyRows(frameBuffer, textureImage,
           {texelBase, row * kRowBytes + pixelBase, endRow - row + 1, step, accumulator, wholeSteps,
            remainder, height});
}

void DrawSpan(const int16_t& fromRow, const int16_t& toRow, const int16_t& colour) {
  display::screen->VerticalLine(engine::screenColumn, fromRow, toRow, static_cast<uint8_t>(colour));
}

// The frame buffer's offset word is 0 and the texture store lies at offset 7
// of the image, as the machine code is called.
void DrawWallColumn() {
  ColumnRoutine(display::screen->FrameBuffer(), 0, engine::textureImage,
                static_cast<uint16_t>(engine::Sub16(engine::wallTexture, 1)),
                static_cast<uint16_t>(engine::textureColumn),
                static_cast<uint16_t>(engine::screenColumn), engine::wallTop, engine::wallBottom,
                engine::wallHeight);
}

// The rows of the span inside the view are one run of bytes in the view
// column; whatever lies outside the view (only a span of a column whose
// height came out 0 or below could reach there) is painted on the screen
// directly. The two parts are different pixels, so their order is free.
void DrawSpanInView(uint8_t* viewColumn, int16_t fromRow, int16_t toRow, int16_t colour) {
  int32_t low = std::min(fromRow, toRow), high = std::max(fromRow, toRow);
  low = std::max(low, 0);
  high = std::min(high, display::kScreenHeight - 1);
  const uint8_t value = static_cast<uint8_t>(colour);
  const int32_t inLow = std::max<int32_t>(low, engine::kViewTop);
  const int32_t inHigh = std::min<int32_t>(high, engine::kViewBottom);
  if (inLow <= inHigh)
    std::memset(viewColumn + (inLow - engine::kViewTop), value, inHigh - inLow + 1);
  if (low < engine::kViewTop) {
    display::screen->VerticalLine(engine::screenColumn, low,
                                  std::min<int32_t>(high, engine::kViewTop - 1), value);
  }
  if (high > engine::kViewBottom) {
    display::screen->VerticalLine(engine::screenColumn,
                                  std::max<int32_t>(low, engine::kViewBottom + 1), high, value);
  }
}

void DrawWallColumnInView(uint8_t* viewColumn) {
  DrawSliceInView(viewColumn, 1, engine::textureImage,
                  static_cast<uint16_t>(engine::Sub16(engine::wallTexture, 1)),
                  static_cast<uint16_t>(engine::textureColumn), engine::wallTop, engine::wallBottom,
                  engine::wallHeight);
}

}  // namespace torveld::render
