// The bytes that bring a terminal from the picture it shows to the next.
//
// chafa draws the screen for the picture's cells (canvas and pixel mode as
// chosen for the terminal) and prints it: for symbols one line of text per
// cell row, each beginning from the terminal's default colours and ending
// with them again (chafa resets the attributes at each row's end), so any
// row can be sent alone after moving the cursor to its start. The painter
// keeps the rows it sent last and sends only the rows that differ; a step
// or a turn changes most rows of the view but none of the letterbox, and a
// key that changes nothing (a redraw) sends nothing at all. Rows rather
// than single cells: a row's cells share chafa's colour runs, and cutting
// them apart would mean parsing and re-emitting its attributes, which
// would cost more bytes than it saves for a picture in which a changed
// cell seldom stands alone. A graphics protocol (sixel, kitty, iTerm2)
// sends the whole picture as one image, again only when it differs.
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
  std::string Cells(const PaintedScreen& screen);

  OutputChoice choice_;
  ChafaTermInfo* termInfo_;
  ChafaCanvas* canvas_ = nullptr;
  TerminalSize size_{};       // what the canvas is made for
  bool known_ = false;        // the terminal shows what the fields below say
  bool tooSmall_ = false;
  std::vector<std::string> rows_;  // the rows sent last (symbols), or the one image
  std::string note_;
  std::vector<uint8_t> rgba_;
};

// chafa's printed canvas cut into its rows (symbols): at each line feed.
std::vector<std::string> SplitRows(const std::string& printed);

}  // namespace torveld::terminal
