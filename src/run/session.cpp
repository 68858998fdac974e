#include "run/session.h"

#include "engine/engine_state.h"
#include "render/ray_caster.h"
#include "run/main_loop.h"

namespace torveld::run {

Session::Session(display::Display& screen, input::Keyboard* keyboard, std::function<void()> onFrame)
    : previousScreen_(display::screen),
      previousKeyboard_(input::keyboard),
      previousFrameDrawn_(std::move(frameDrawn)) {
  // A run starts as the program does: nothing of an earlier run in this
  // process (its arrays, its start cell, its player) carries over.
  engine::ClearEngine();
  display::screen = &screen;
  input::keyboard = keyboard;
  frameDrawn = std::move(onFrame);
}

Session::~Session() {
  if (display::screen->CurrentMode() != display::Mode::kText80) {
    display::screen->EnterTextMode();
    display::screen->SetTextWidth80();
  }
  engine::ReleaseArrays();
  render::ReleaseViewTables();
  frameDrawn = std::move(previousFrameDrawn_);
  input::keyboard = previousKeyboard_;
  display::screen = previousScreen_;
}

}  // namespace torveld::run
