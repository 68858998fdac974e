// The page's keys: browser key downs (KeyboardEvent.code, .key and the
// modifiers) become the same PC key texts as the window's keys.
#include "input/page_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torveld::input {
namespace {

// Brace initialisation keeps the leading zero byte, which a string built from a C literal would
// stop at. Ext(72) is two bytes, 0 and 72.
std::string Ext(int scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

struct Press {
  input::BrowserKeyDown down;
  // Empty when the press must give no key text, as for a modifier alone or a dead key.
  std::vector<std::string> texts;
};

struct Case {
  const char* name;
  // One PageKeys takes them all, so a case can press AltLeft first and have the next press depend
  // on it.
  std::vector<Press> presses;  // in order, each with the texts it gives
};

input::BrowserKeyDown Down(const char* code, const char* key) {
  return input::BrowserKeyDown{code, key};
}

// A template because each lambda below has a type of its own. The change is applied to a fresh
// event, so no modifier carries over to another one.
template <typename Change>
input::BrowserKeyDown Down(const char* code, const char* key, Change change) {
  input::BrowserKeyDown down{code, key};
  change(down);
  return down;
}

// These set only the flags the browser reports with an event. The flag kAlt sets does not make Alt
// count by itself: PageKeys must also have seen AltLeft go down.
const auto kShift = [](input::BrowserKeyDown& d) { d.shift = true; };
const auto kCtrl = [](input::BrowserKeyDown& d) { d.ctrl = true; };
const auto kAlt = [](input::BrowserKeyDown& d) { d.alt = true; };
const auto kNumLock = [](input::BrowserKeyDown& d) { d.numLock = true; };
// AltGr as Windows reports it: Ctrl and Alt held, and AltGraph.
const auto kAltGraph = [](input::BrowserKeyDown& d) { d.ctrl = d.alt = d.altGraph = true; };

TEST(PageKeysTest, BrowserKeyDownsGiveThePcKeyTexts) {
  const std::vector<Case> cases = {
      {"MainDigits", {{Down("Digit8", "8"), {"8"}}, {Down("Digit4", "4"), {"4"}}}},
      {"PadWithNumLock", {{Down("Numpad8", "8", kNumLock), {"8"}}}},
      {"PadWithoutNumLockIsACursorKey", {{Down("Numpad8", "ArrowUp"), {Ext(72)}}}},
      {"CursorKey", {{Down("ArrowLeft", "ArrowLeft"), {Ext(75)}}}},
      {"Escape", {{Down("Escape", "Escape"), {"\x1b"}}}},
      {"Letters", {{Down("KeyA", "a"), {"a"}}, {Down("KeyA", "A", kShift), {"A"}}}},
      {"Space", {{Down("Space", " "), {" "}}}},
      {"ShiftedDigitTypesTheLayoutsCharacter", {{Down("Digit2", "\"", kShift), {"\""}}}},
      {"CtrlLetterFromTheLayout", {{Down("KeyQ", "a", kCtrl), {"\x01"}}}},
      {"ModifiersAloneGiveNothing",
       {{Down("ShiftLeft", "Shift", kShift), {}}, {Down("ControlLeft", "Control", kCtrl), {}}}},
      {"LeftAltWithALetter",
       {{Down("AltLeft", "Alt", kAlt), {}}, {Down("KeyX", "x", kAlt), {Ext(45)}}}},
      // Right Alt is not Alt, as in the window: the letter types itself.
      {"RightAltIsNotAlt", {{Down("AltRight", "Alt", kAlt), {}}, {Down("KeyX", "x", kAlt), {"x"}}}},
      {"AltGraphTypesItsCharacter",
       {{Down("AltRight", "AltGraph", kAltGraph), {}}, {Down("KeyQ", "@", kAltGraph), {"@"}}}},
      {"CodePage437Character", {{Down("Semicolon", "\xC3\xB6"), {"\x94"}}}},
      {"CharacterOutsideTheCodePage", {{Down("KeyE", "\xE2\x82\xAC", kAltGraph), {}}}},
      {"DeadKeyAndUnidentified", {{Down("Backquote", "Dead"), {}}, {Down("", "Unidentified"), {}}}},
      {"UnknownCodeTypesItsCharacter", {{Down("IntlRo", "/"), {"/"}}}},
      // The browser's repeats are presses again, one text each.
      {"RepeatsArePresses", {{Down("Digit6", "6"), {"6"}}, {Down("Digit6", "6"), {"6"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, since some end with a key still held. LeftAltWithALetter never
    // releases AltLeft; kept on, that state could turn the x expected in RightAltIsNotAlt into
    // Ext(45).
    input::PageKeys keys;
    // Comparing whole vectors checks the number and order of the texts as well as their bytes.
    for (const Press& press : c.presses) EXPECT_EQ(keys.KeyDown(press.down), press.texts);
  }
}

TEST(PageKeysTest, ReleasingOrLosingTheLeftAltEndsAlt) {
  input::PageKeys keys;
  keys.KeyDown(Down("AltLeft", "Alt", kAlt));
  keys.KeyUp("AltLeft");
  // A stale Alt flag (the release went to another window) is not Alt.
  EXPECT_EQ(keys.KeyDown(Down("KeyX", "x", kAlt)), std::vector<std::string>{"x"});
  // Alt has to be held again here, because the KeyUp above ended it and Blur would otherwise have
  // nothing to clear.
  keys.KeyDown(Down("AltLeft", "Alt", kAlt));
  keys.Blur();
  EXPECT_EQ(keys.KeyDown(Down("KeyX", "x", kAlt)), std::vector<std::string>{"x"});
}

TEST(PageKeysTest, AltEnterAndPrintScreenAreCommandsForThePage) {
  input::PageKeys keys;
  input::WindowCommand command = input::WindowCommand::kNone;
  // Without this press the Alt flag on Enter would not count, and no fullscreen command would be
  // expected.
  keys.KeyDown(Down("AltLeft", "Alt", kAlt), &command);
  EXPECT_EQ(command, input::WindowCommand::kNone);
  EXPECT_TRUE(keys.KeyDown(Down("Enter", "Enter", kAlt), &command).empty());
  EXPECT_EQ(command, input::WindowCommand::kToggleFullscreen);
  EXPECT_TRUE(keys.KeyDown(Down("PrintScreen", "PrintScreen"), &command).empty());
  EXPECT_EQ(command, input::WindowCommand::kScreenshot);
  // AltLeft was never released, yet an event without the Alt flag is a plain Enter.
  EXPECT_EQ(keys.KeyDown(Down("Enter", "Enter"), &command), std::vector<std::string>{"\r"});
  // The variable still held kScreenshot, so this shows that KeyDown writes kNone for an ordinary
  // key rather than leaving the old command.
  EXPECT_EQ(command, input::WindowCommand::kNone);
}

}  // namespace
}  // namespace torveld::input
