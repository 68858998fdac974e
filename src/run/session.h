// What a run draws on and reads from: the screen, the keyboard and the frame
// callback, installed for as long as a Session lives. Its end is the run's
// end step: the screen back in the 80 x 25 text mode the program started in,
// the arrays released, and the previous screen, keyboard and callback back in
// place.
#pragma once

#include <functional>

#include "display/display.h"
#include "input/keyboard.h"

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

 private:
  display::Display* previousScreen_;
  input::Keyboard* previousKeyboard_;
  std::function<void()> previousFrameDrawn_;
};

}  // namespace torveld::run
