// The window's keyboard: SDL's key events through the key mapping.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "input/gamepad_keys.h"
#include "input/key_mapping.h"
#include "input/keyboard.h"

union SDL_Event;
struct _SDL_GameController;

namespace torveld::window {

class WindowDisplay;

// Key texts from the window's key events (see input/key_mapping.h for how a
// press becomes one key text). The window's events are taken in only here,
// where the program asks for a key or waits for one, never while it draws:
// waiting sleeps in the window system's event wait, and the window's own
// business (repaint, Alt+Enter, Print Screen) is done there.
//
// Gamepads give key texts too (see input/gamepad_keys.h), through the same
// assembler: every pad the game controller interface knows a mapping for is
// opened when it is plugged in (those plugged in before the window opened
// come the same way, at its first look at the events) and works at once; a
// pad without a known mapping is ignored, with one note on standard error.
class WindowKeyboard : public input::Keyboard {
 public:
  explicit WindowKeyboard(WindowDisplay& window) : window_(window) {}
  ~WindowKeyboard() override;
  WindowKeyboard(const WindowKeyboard&) = delete;
  WindowKeyboard& operator=(const WindowKeyboard&) = delete;

  std::string PollKey() override;
  void WaitForKey() override;
  // The window never runs out of keys; closing it gives Escape.
  bool Exhausted() const override { return false; }
  void DiscardPendingKeys() override;
  // Returns on a key text, or when the window is closed.
  void WaitForAnyKey() override;

  // Lets go of the pads opened; before the window system is shut down.
  void CloseGamepads();
  // The pads open now.
  size_t Gamepads() const { return pads_.size(); }

 private:
  // Take in every event waiting now.
  void PumpEvents();
  void Handle(const SDL_Event& event);
  // Sleep until an event comes or the held key's next repeat is due.
  void WaitForEvent();
  void PadAdded(int deviceIndex);
  void PadRemoved(int instance, uint64_t timeMs);
  input::GamepadKeys* PadKeys(int instance);

  WindowDisplay& window_;
  input::KeyTextAssembler assembler_;
  bool closed_ = false;
  // The pads open, by the joystick instance the interface names them by.
  struct OpenPad {
    _SDL_GameController* controller;
    input::GamepadKeys keys;
  };
  std::map<int, OpenPad> pads_;
  int nextPad_ = 0;
};

}  // namespace torveld::window
