/*
 * Turns a terminal's size and abilities into a picture rectangle, a too-small verdict and chafa's
 * drawing modes. The functions keep no state and call nothing in the library, using just its enum
 * values. PlacePicture divides by the cell shape from CellPixels, which is why that shape's sides
 * are held to at least 1.
 */
#include "terminal/terminal_geometry.h"

#include <algorithm>

namespace torveld::terminal {

CellShape CellPixels(const TerminalSize& size) {
  if (size.columns <= 0 || size.rows <= 0 || size.pixelWidth <= 0 || size.pixelHeight <= 0) {
    return {};
  }
  return {std::max(1, size.pixelWidth / size.columns), std::max(1, size.pixelHeight / size.rows)};
}

// The widest picture whose height fits: columns x cell width : rows x cell
// height = 4 : 3, each rounded to the nearest whole cell.
CellRect PlacePicture(const TerminalSize& size) {
  if (size.columns <= 0 || size.rows <= 0) return {};
  const CellShape cell = CellPixels(size);
  const long cw = cell.width, ch = cell.height;
  long columns = size.columns;
  // Adding half the divisor first rounds to nearest. For 80 x 24 cells of 10 x 20 pixels this
  // gives 4880 / 160 = 30 rows, too many, so rows becomes 24 and columns 3870 / 60 = 64, with left
  // at 8.
  long rows = (2 * columns * cw * 3 + 4 * ch) / (2 * 4 * ch);
  if (rows > size.rows) {
    rows = size.rows;
    columns = std::min<long>(size.columns, (2 * rows * ch * 4 + 3 * cw) / (2 * 3 * cw));
  }
  // Rounding can reach 0: a single column of 10 x 20 cells gives 140 / 160 rows.
  columns = std::max<long>(columns, 1);
  rows = std::max<long>(rows, 1);
  return {static_cast<int>((size.columns - columns) / 2), static_cast<int>((size.rows - rows) / 2),
          static_cast<int>(columns), static_cast<int>(rows)};
}

// Either side being short is enough, and an all-zero size, as from a failed query, counts too.
bool TooSmall(const TerminalSize& size) {
  return size.columns < kSmallestColumns || size.rows < kSmallestRows;
}

OutputChoice ChooseOutput(Drawing drawing, const TerminalAbilities& abilities,
                          const std::string& termName) {
  OutputChoice choice;
  if (!abilities.known) {
    choice.canvasMode = CHAFA_CANVAS_MODE_INDEXED_16;
    choice.pixelMode = CHAFA_PIXEL_MODE_SYMBOLS;
    choice.note = "torveld: note: the terminal " +
                  (termName.empty() ? std::string("(TERM is not set)") : '"' + termName + '"') +
                  " is not known; the view is drawn with symbols in 16 colours\n";
    if (drawing == Drawing::kSixel) choice.pixelMode = CHAFA_PIXEL_MODE_SIXELS;
    if (drawing == Drawing::kKitty) choice.pixelMode = CHAFA_PIXEL_MODE_KITTY;
    return choice;
  }
  if (abilities.direct || abilities.colortermTruecolor) {
    choice.canvasMode = CHAFA_CANVAS_MODE_TRUECOLOR;
  } else if (abilities.indexed256) {
    choice.canvasMode = CHAFA_CANVAS_MODE_INDEXED_256;
  } else {
    choice.canvasMode = CHAFA_CANVAS_MODE_INDEXED_16;
  }
  // A drawing asked for by name is taken without checking the abilities; their graphics flags
  // decide under kAuto.
  switch (drawing) {
    case Drawing::kSymbols:
      choice.pixelMode = CHAFA_PIXEL_MODE_SYMBOLS;
      break;
    case Drawing::kSixel:
      choice.pixelMode = CHAFA_PIXEL_MODE_SIXELS;
      break;
    case Drawing::kKitty:
      choice.pixelMode = CHAFA_PIXEL_MODE_KITTY;
      break;
    case Drawing::kAuto:
      choice.pixelMode = abilities.kitty    ? CHAFA_PIXEL_MODE_KITTY
                         : abilities.iterm2 ? CHAFA_PIXEL_MODE_ITERM2
                         : abilities.sixel  ? CHAFA_PIXEL_MODE_SIXELS
                                            : CHAFA_PIXEL_MODE_SYMBOLS;
      break;
  }
  return choice;
}

}  // namespace torveld::terminal
