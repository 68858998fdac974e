#include "run/text_overlay.h"

#include "display/display.h"
#include "engine/runtime_error.h"

namespace torveld::run {

// Text that runs past column 40 is not wrapped: the cursor stops at the last
// column, so the remaining characters are drawn one over the other into that
// cell and the last of them stays visible. Nothing moves to the next row and
// nothing scrolls. None of the system's own texts come near the edge.
void PrintAt(display::Display& screen, int16_t row, int16_t column, int16_t colour,
             std::string_view text) {
  if (colour < 0 || colour > 255 || row < 1 || row > display::kTextRows || column < 1 ||
      column > display::kGraphicsTextColumns) {
    engine::Fail(engine::kIllegalFunctionCall, engine::Step::kTextPosition);
  }
  screen.SetTextColour(static_cast<uint8_t>(colour));
  screen.SetTextCursor(row, column);
  for (char c : text) screen.DrawCharacter(static_cast<uint8_t>(c));
  screen.TextDrawn();
}

}  // namespace torveld::run
