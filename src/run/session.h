// One run of the system: the screen it draws on, the keyboard it reads, the
// one notification of a finished frame, and all of the run's state (the
// engine's, the view's cache, the palette file start-up created). Two
// sessions in one process share nothing. Its end is the run's end step: the
// screen back in the 80 x 25 text mode the program started in, the state
// released.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "display/display.h"
#include "engine/engine_state.h"
#include "input/keyboard.h"
#include "render/ray_caster.h"
#include "world/palette_file.h"

namespace torveld::run {

class Session {
 public:
  // `keyboard` may be null for a run that is driven by Step alone (the
  // browser page, tests); `frameDrawn` may be empty.
  explicit Session(display::Display& screen, input::Keyboard* keyboard = nullptr,
                   std::function<void()> frameDrawn = nullptr);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // What a frame of this run is cast from and painted onto. Only once
  // start-up has allocated the state.
  render::View View() { return {screen, state->world, state->tables, state->player, viewCache}; }

  display::Display& screen;
  input::Keyboard* keyboard;
  // Called once after every frame is complete: the backend shows it (the
  // window, the page), the frame sinks take it (frame capture, the GIF,
  // tests).
  std::function<void()> frameDrawn;
  // Allocated by StartUp before anything else, released by the exit
  // sequence and the end step.
  std::unique_ptr<engine::State> state;
  render::ViewCache viewCache;
  // The palette file start-up created because it was missing.
  std::optional<world::CreatedFile> createdPalette;
};

}  // namespace torveld::run
