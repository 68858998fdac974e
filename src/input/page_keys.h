// The page's keys: a browser key down (KeyboardEvent.code, KeyboardEvent.key
// and the modifier state) as the PC's key texts, through the same key table
// and the same rules as the window's keys (input/key_mapping.h).
//
// The browser's own key repeat gives the repeats: each repeated key down
// counts as a press again, so there is no repeat clock here. A key handled
// at once never waits, so the PC's limit of 15 waiting keys never drops one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "input/key_mapping.h"

namespace torveld::input {

struct BrowserKeyDown {
  std::string_view code;  // KeyboardEvent.code: the physical key
  std::string_view key;   // KeyboardEvent.key: what the layout types, or a key name
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool altGraph = false;  // getModifierState("AltGraph")
  bool numLock = false;   // getModifierState("NumLock")
};

class PageKeys {
 public:
  // The key texts one key down gives (none, or one), and what it asks of
  // the page instead (Alt+Enter: full screen; Print Screen: a screenshot).
  std::vector<std::string> KeyDown(const BrowserKeyDown& down,
                                   input::WindowCommand* command = nullptr);
  void KeyUp(std::string_view code);
  // The page lost the keyboard: no key counts as held any more.
  void Blur() { leftAltDown_ = false; }

 private:
  input::KeyTextAssembler assembler_;
  bool leftAltDown_ = false;
};

}  // namespace torveld::input
