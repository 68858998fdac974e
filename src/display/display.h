// The display device the system draws on: a 320 x 200 screen of palette
// indices, 256 palette registers programmed through three ports, a 40 x 25
// grid of 8 x 8 text cells, and the mode switches.
//
// `Display` itself is the in-memory device (the null driver): it keeps the
// frame buffer, the registers and the text state, and every test, the headless
// mode and frame capture use it as it is. A backend that shows the screen
// somewhere (a window) derives from it and overrides the notification of
// drawn text, so the drawing code is the same whatever is attached; a
// finished frame is announced by the run (run::Session::frameDrawn), which
// the backend's driver wires to showing it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace torveld::display {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kFrameBytes = kScreenWidth * kScreenHeight;
inline constexpr int kTextRows = 25;
inline constexpr int kGraphicsTextColumns = 40;
inline constexpr int kCellPixels = 8;

inline constexpr uint16_t kPortPixelMask = 0x3C6;
inline constexpr uint16_t kPortWriteIndex = 0x3C8;
inline constexpr uint16_t kPortPaletteData = 0x3C9;

// One palette register: red, green, blue, each 0..63 (the DAC keeps 6 bits).
struct PaletteEntry {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const PaletteEntry&) const = default;
};
using Palette = std::array<PaletteEntry, 256>;

// Widen a 6-bit DAC component to 8 bits, as every picture of the screen
// (the window, the page, PNG frames, the GIF) shows it.
constexpr uint8_t WidenComponent(uint8_t v) {
  return static_cast<uint8_t>(((v & 63) << 2) | ((v & 63) >> 4));
}

// The palette graphics mode starts with: 0 black, 15 white, the sixteen text
// colours, a grey ramp and colour ranges.
const Palette& DefaultPalette();

enum class Mode { kText80, kText40, kGraphics };

class Display {
 public:
  Display();
  virtual ~Display() = default;
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // --- mode switches -----------------------------------------------------------
  // 320 x 200, all pixels 0, text colour 15, cursor at (1, 1), default palette.
  // A backend that cannot offer the mode raises run-time error 5.
  virtual void EnterGraphicsMode();
  // A cleared 40 x 25 colour text screen.
  virtual void EnterTextMode();
  // A cleared 80 x 25 colour text screen.
  virtual void SetTextWidth80();
  // All rows blank, cursor at (1, 1).
  virtual void ClearTextScreen();

  // --- the frame buffer ---------------------------------------------------------
  // Pixel (x, y) is byte y * 320 + x. The drawers write it directly, as the
  // system wrote video memory.
  uint8_t* FrameBuffer() { return frame_.data(); }
  const uint8_t* FrameBuffer() const { return frame_.data(); }
  // Every pixel (x, y) with y from y1 to y2 inclusive (either order) takes the
  // colour; the parts of the line off the screen are clipped away.
  void VerticalLine(int x, int y1, int y2, uint8_t colour);

  // --- palette ports --------------------------------------------------------------
  // 0x3C6 sets the pixel mask, 0x3C8 the write index (and restarts at red),
  // 0x3C9 takes red, green, blue in turn, keeps the low 6 bits of each, and
  // moves to the next register after blue. Other ports are ignored.
  virtual void WritePort(uint16_t port, uint8_t value);
  const Palette& Registers() const { return registers_; }
  uint8_t PixelMask() const { return pixelMask_; }

  // --- text -----------------------------------------------------------------------
  void SetTextColour(uint8_t colour) { textColour_ = colour; }
  uint8_t TextColour() const { return textColour_; }
  // Row 1..25, column 1..40 (1-based), as the overlay checks them.
  void SetTextCursor(int row, int column);
  int CursorRow() const { return cursorRow_; }
  int CursorColumn() const { return cursorColumn_; }
  // The glyph of a code page 437 byte fills the 8 x 8 cell at the cursor:
  // glyph pixels in the text colour, the rest 0. The cursor moves one column
  // right, stopping at the last column; nothing scrolls.
  void DrawCharacter(uint8_t code);
  // Console output on the current screen: printable bytes as DrawCharacter,
  // CR to column 1, LF down one row (scrolling the graphics screen up a text
  // row at the bottom), wrapping after the last column. Used by the run-time
  // error report, which writes where the cursor stands.
  void ConsoleWrite(std::string_view cp437);

  Mode CurrentMode() const { return mode_; }
  int TextColumns() const { return mode_ == Mode::kText80 ? 80 : kGraphicsTextColumns; }

  // --- notifications for backends that show the screen -----------------------
  // Text was drawn (title lines, the wait message, a report).
  virtual void TextDrawn() {}
  // True for a backend that a user watches (a window): the console of the
  // run-time error report is then the screen, and its key is pressed there.
  virtual bool Watched() const { return false; }
  // Where the key of a watched screen is pressed, as a run-time error's
  // report asks for it on standard error; empty where the user already types
  // where the screen is (the terminal it is drawn in).
  virtual std::string KeysWhere() const { return "the Torveld window"; }
  // A line a user must see, said on standard error too: a window, which may
  // have been started where nobody reads standard error, also shows it in
  // its title, until the next one.
  virtual void ShowNote(const std::string& /*line*/) {}

 private:
  // The glyph of `code` into the cell at the cursor, in the text colour.
  void PaintCell(uint8_t code);
  // The cursor one row down, scrolling the graphics picture at the bottom.
  void LineFeed();

  // On a cache line's start: the view painter stores runs of 16 or 32
  // bytes from columns that are multiples of their length, and rows are 320
  // bytes, so no such store then straddles two lines.
  alignas(64) std::array<uint8_t, kFrameBytes> frame_{};
  Palette registers_{};
  uint8_t pixelMask_ = 0xFF;
  uint8_t writeIndex_ = 0;
  int component_ = 0;  // 0 red, 1 green, 2 blue
  uint8_t textColour_ = 15;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  Mode mode_ = Mode::kText80;
};

// The 8 x 8 glyph of a code page 437 byte: eight rows, top first, bit 7 the
// leftmost pixel.
const std::array<uint8_t, 8>& Glyph(uint8_t code);

}  // namespace torveld::display
