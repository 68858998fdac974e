// The column routine as the system carries it: its machine code written as
// hexadecimal text, and the installation that decodes the text into the
// run's code buffer.
#include "render/column_code.h"

#include <string>

#include "display/hex_digit.h"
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

}  // namespace

double HexTextToNumber(std::string_view text) {
  if (text.size() < 2 || text[0] != '&' || (text[1] != 'h' && text[1] != 'H')) return 0.0;
  double value = 0.0;
  for (char digit : text.substr(2)) {
    int digitValue = display::HexDigitValue(digit);
    if (digitValue < 0) break;
    value = value * 16.0 + digitValue;
  }
  return value;
}

void InstallColumnRoutine(uint8_t* columnCode) {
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
    columnCode[i] = static_cast<uint8_t>(value & 0xFF);
  }
}

}  // namespace torveld::render
