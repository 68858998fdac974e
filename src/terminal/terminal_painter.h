// The bytes that bring a terminal from the picture it shows to the next.
//
// chafa draws the screen on a canvas of the picture's cells (canvas and
// pixel mode as chosen for the terminal): it picks each cell's symbol and
// its two colours. For symbols the painter keeps the cells it sent last and
// sends only the cells that differ, read from the canvas (the symbol and
// chafa's own colours for it, truecolor or palette indices, which it writes
// as the SGR sequences chafa's printing writes): a cursor move to each run
// of changed cells, and a colour only where it differs from the cell before.
// Runs closer than a cursor move's worth of unchanged cells are sent as one.
// So a redraw that changes nothing sends nothing, the letterbox and an
// unchanged ceiling or floor never go again, and a turn sends the cells of
// the walls that moved. (A diff of chafa's printed rows would send a whole
// row for one changed cell.) A graphics protocol (sixel, kitty, iTerm2)
// sends the picture chafa prints as one image, again only when it differs.
//
// Everything a frame needs goes out in one string, so one write puts it on
// the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/display.h"
#include "terminal/chafa_library.h"
#include "terminal/terminal_geometry.h"

namespace torveld::terminal {

// What one paint shows: the screen's pixels through the palette (or a blank
// screen, in the text modes), and a note under the picture where a row is
// free.
struct PaintedScreen {
  const uint8_t* frame = nullptr;  // 320 x 200 palette indices
  const display::Palette* palette = nullptr;
  uint8_t pixelMask = 0xFF;
  bool blank = false;
  std::string note;
};

class TerminalPainter {
 public:
  // `termInfo` is the terminal's, from chafa's database (held, not owned).
  TerminalPainter(const OutputChoice& choice, ChafaTermInfo* termInfo);
  ~TerminalPainter();
  TerminalPainter(const TerminalPainter&) = delete;
  TerminalPainter& operator=(const TerminalPainter&) = delete;

  // The bytes that show `screen` on a terminal of `size`, given that it
  // shows what the last call made it show (or, after Forget, anything).
  std::string Paint(const TerminalSize& size, const PaintedScreen& screen);
  // The terminal's screen is unknown (it was resized, or given back and
  // taken again): the next paint clears it and draws it all.
  void Forget();

  const OutputChoice& Choice() const { return choice_; }

 private:
  void Reconfigure(const TerminalSize& size, const CellRect& picture);
  void Draw(const PaintedScreen& screen);
  std::string Printed();

  OutputChoice choice_;
  ChafaTermInfo* termInfo_;
  ChafaCanvas* canvas_ = nullptr;
  TerminalSize size_{};  // what the canvas is made for
  bool known_ = false;   // the terminal shows what the fields below say
  bool tooSmall_ = false;
  // What the terminal shows: the cells sent last (symbols), or the image.
  struct Cell {
    uint32_t symbol = 0;
    int32_t foreground = 0;
    int32_t background = 0;
    bool operator==(const Cell&) const = default;
  };
  std::string ChangedCells(const CellRect& picture);
  std::string Colours(const Cell& cell, const Cell& current) const;
  std::vector<Cell> cells_;
  std::string image_;
  std::string note_;
  std::vector<uint8_t> rgba_;
};

}  // namespace torveld::terminal
