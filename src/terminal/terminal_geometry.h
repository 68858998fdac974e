// Where the 320 x 200 screen goes on a terminal, and what the terminal can
// show: pure decisions, without the library or the terminal itself.
//
// The screen keeps the 4:3 shape a CRT gave it. A terminal's cells are not
// square: their shape comes from the pixel size the terminal reports with
// its size (TIOCGWINSZ), and where it reports none a cell is taken as twice
// as tall as wide, which nearly every terminal font is. The picture is the
// largest whole number of cells of that shape, centred; the rest is the
// terminal's own background.
#pragma once

#include <string>

#include "terminal/chafa_library.h"

namespace torveld::terminal {

// What `--terminal=...` asks for.
enum class Drawing { kAuto, kSymbols, kSixel, kKitty };

// The terminal's size: cells, and pixels where it says (0 where not).
struct TerminalSize {
  int columns = 0;
  int rows = 0;
  int pixelWidth = 0;
  int pixelHeight = 0;
  bool operator==(const TerminalSize&) const = default;
};

// One cell's pixels: from the terminal's pixel size, else 10 x 20.
struct CellShape {
  int width = 10;
  int height = 20;
  bool operator==(const CellShape&) const = default;
};
CellShape CellPixels(const TerminalSize& size);

// The picture, in cells (0-based left and top).
struct CellRect {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;
  bool operator==(const CellRect&) const = default;
};
CellRect PlacePicture(const TerminalSize& size);

// Below this the view does not fit: a message stands in its place.
inline constexpr int kSmallestColumns = 20;
inline constexpr int kSmallestRows = 8;
bool TooSmall(const TerminalSize& size);

// What the terminal's entry in chafa's database and the environment say.
struct TerminalAbilities {
  bool known = true;  // TERM names a terminal (not empty, not "dumb", described)
  bool direct = false;
  bool indexed256 = false;
  bool sixel = false;
  bool kitty = false;
  bool iterm2 = false;
  bool colortermTruecolor = false;  // COLORTERM is "truecolor" or "24bit"
};

// How the view is drawn: chafa's canvas and pixel modes, and a note to give
// once (empty for none).
struct OutputChoice {
  ChafaCanvasMode canvasMode = CHAFA_CANVAS_MODE_TRUECOLOR;
  ChafaPixelMode pixelMode = CHAFA_PIXEL_MODE_SYMBOLS;
  std::string note;
  bool operator==(const OutputChoice&) const = default;
};

// Truecolor where the terminal or COLORTERM says so, else 256 colours where
// it has them, else 16. Graphics where asked for, or with auto where the
// terminal has them (kitty, then iTerm2, then sixel), else symbols. An
// unknown terminal gets symbols in 16 colours, with a note.
OutputChoice ChooseOutput(Drawing drawing, const TerminalAbilities& abilities,
                          const std::string& termName);

}  // namespace torveld::terminal
