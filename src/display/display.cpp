#include "display/display.h"

#include <algorithm>
#include <cstring>

namespace torveld::display {

namespace {

// The colour the text modes clear to: light grey on black.
constexpr uint8_t kTextModeColour = 7;

}  // namespace

Display::Display() {
  registers_ = DefaultPalette();
}

void Display::EnterGraphicsMode() {
  mode_ = Mode::kGraphics;
  frame_.fill(0);
  registers_ = DefaultPalette();
  pixelMask_ = 0xFF;
  writeIndex_ = 0;
  component_ = 0;
  textColour_ = 15;
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

void Display::EnterTextMode() {
  mode_ = Mode::kText40;
  ClearTextScreen();
}

void Display::SetTextWidth80() {
  mode_ = Mode::kText80;
  ClearTextScreen();
}

// The memory device keeps no character cells for the text modes: a text
// screen here is blank, so clearing it leaves nothing of the graphics behind.
// In the graphics mode the same call blanks the picture.
void Display::ClearTextScreen() {
  frame_.fill(0);
  if (mode_ != Mode::kGraphics) textColour_ = kTextModeColour;
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

void Display::VerticalLine(int x, int y1, int y2, uint8_t colour) {
  if (x < 0 || x >= kScreenWidth) return;
  if (y1 > y2) std::swap(y1, y2);
  y1 = std::max(y1, 0);
  y2 = std::min(y2, kScreenHeight - 1);
  // One pointer stepping down the column, a row's width at a time.
  uint8_t* pixel = frame_.data() + y1 * kScreenWidth + x;
  for (int y = y1; y <= y2; ++y, pixel += kScreenWidth) *pixel = colour;
}

// The DAC: the write index selects a register and restarts at red; each data
// byte fills the next component, keeping its low 6 bits, and after blue the
// index moves on to the next register (255 wraps to 0).
void Display::WritePort(uint16_t port, uint8_t value) {
  switch (port) {
    case kPortPixelMask:
      pixelMask_ = value;
      break;
    case kPortWriteIndex:
      writeIndex_ = value;
      component_ = 0;
      break;
    case kPortPaletteData: {
      PaletteEntry& entry = registers_[writeIndex_];
      uint8_t sixBits = value & 0x3F;
      if (component_ == 0) entry.red = sixBits;
      if (component_ == 1) entry.green = sixBits;
      if (component_ == 2) entry.blue = sixBits;
      if (++component_ == 3) {
        component_ = 0;
        ++writeIndex_;
      }
      break;
    }
    default:
      break;
  }
}

void Display::SetTextCursor(int row, int column) {
  cursorRow_ = std::clamp(row, 1, kTextRows);
  cursorColumn_ = std::clamp(column, 1, TextColumns());
}

// Only the graphics mode has pixels for a character cell; in a text mode the
// character leaves no trace in memory and only the cursor moves.
void Display::PaintCell(uint8_t code) {
  if (mode_ != Mode::kGraphics) return;
  const std::array<uint8_t, 8>& glyph = Glyph(code);
  int top = (cursorRow_ - 1) * kCellPixels;
  int left = (cursorColumn_ - 1) * kCellPixels;
  for (int y = 0; y < kCellPixels; ++y) {
    uint8_t* row = &frame_[(top + y) * kScreenWidth + left];
    for (int x = 0; x < kCellPixels; ++x) {
      row[x] = (glyph[y] & (0x80 >> x)) ? textColour_ : 0;
    }
  }
}

void Display::DrawCharacter(uint8_t code) {
  PaintCell(code);
  if (cursorColumn_ < TextColumns()) ++cursorColumn_;
}

// One text row down; below the last row the graphics picture moves up by one
// cell height and the freed bottom row is blank.
void Display::LineFeed() {
  if (cursorRow_ < kTextRows) {
    ++cursorRow_;
    return;
  }
  if (mode_ != Mode::kGraphics) return;
  constexpr int kCellRowBytes = kCellPixels * kScreenWidth;
  std::memmove(frame_.data(), frame_.data() + kCellRowBytes, kFrameBytes - kCellRowBytes);
  std::fill(frame_.end() - kCellRowBytes, frame_.end(), uint8_t{0});
}

void Display::ConsoleWrite(std::string_view cp437) {
  for (char c : cp437) {
    uint8_t code = static_cast<uint8_t>(c);
    switch (code) {
      case '\r':
        cursorColumn_ = 1;
        break;
      case '\n':
        LineFeed();
        break;
      case '\a':
        break;
      case '\b':
        if (cursorColumn_ > 1) --cursorColumn_;
        break;
      default:
        PaintCell(code);
        if (cursorColumn_ < TextColumns()) {
          ++cursorColumn_;
        } else {
          cursorColumn_ = 1;
          LineFeed();
        }
        break;
    }
  }
}

}  // namespace torveld::display
