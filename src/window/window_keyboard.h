// The window's keyboard: SDL's key events through the key mapping.
#pragma once

#include <memory>
#include <string>

#include "input/key_mapping.h"
#include "input/keyboard.h"

union SDL_Event;

namespace torveld::window {

class WindowDisplay;

// Key texts from the window's key events (see input/key_mapping.h for how a
// press becomes one key text). The window's events are taken in only here,
// where the program asks for a key or waits for one, never while it draws:
// waiting sleeps in the window system's event wait, and the window's own
// business (repaint, Alt+Enter, Print Screen) is done there.
class WindowKeyboard : public input::Keyboard {
 public:
  explicit WindowKeyboard(WindowDisplay& window) : window_(window) {}

  std::string PollKey() override;
  void WaitForKey() override;
  // The window never runs out of keys; closing it gives Escape.
  bool Exhausted() const override { return false; }
  void DiscardPendingKeys() override;
  // Returns on a key text, or when the window is closed.
  void WaitForAnyKey() override;

 private:
  // Take in every event waiting now.
  void PumpEvents();
  void Handle(const SDL_Event& event);
  // Sleep until an event comes or the held key's next repeat is due.
  void WaitForEvent();

  WindowDisplay& window_;
  input::KeyTextAssembler assembler_;
  bool closed_ = false;
};

}  // namespace torveld::window
