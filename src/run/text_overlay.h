// Text on the graphics screen's 40 x 25 grid of 8 x 8 cells.
#pragma once

#include <cstdint>
#include <string_view>

#include "display/display.h"

namespace torveld::run {

// Place `text` on `screen` at (row, column) in palette colour `colour`: opaque cells, the
// cursor left behind the last character, no line end, no scrolling. A colour
// outside 0..255, a row outside 1..25 or a column outside 1..40 is run-time
// error 5, raised before anything is drawn.
void PrintAt(display::Display& screen, int16_t row, int16_t column, int16_t colour,
             std::string_view text);

}  // namespace torveld::run
