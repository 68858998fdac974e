/*
 * Stores what a run is given and, on destruction, switches back to 80-column text only if another
 * mode is still active.
 */
#include "run/session.h"

namespace torveld::run {

Session::Session(display::Display& screen, input::Keyboard* keyboard,
                 std::function<void()> frameDrawn)
    : screen(screen), keyboard(keyboard), frameDrawn(std::move(frameDrawn)) {}

Session::~Session() {
  if (screen.CurrentMode() != display::Mode::kText80) {
    screen.EnterTextMode();
    screen.SetTextWidth80();
  }
  state.reset();
  viewCache.rowCodes.Release();
}

}  // namespace torveld::run
