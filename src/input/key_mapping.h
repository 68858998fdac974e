// The window's keys as the PC keyboard's key texts.
//
// A window system reports two things for a key press: the key that went down
// (with the modifier state) and, for keys that type something, the typed text
// in the user's layout. The PC gives one key text per press. The rule that
// joins the two:
//
//   * Every key down decides first, from the key and the modifiers alone.
//     Keys whose text does not depend on the layout (the cursor block, the
//     function keys, the number pad, Enter, Escape, Ctrl and Alt combinations,
//     the modifiers themselves) give their key text, or no text, right there;
//     any typed text the system sends after such a key down is dropped until
//     the next key event.
//   * Every other key (letters, digits and punctuation of the main block, with
//     or without Shift or AltGr) gives no text of its own: its text is the
//     typed text that follows, one key text per typed character.
//
// So each press yields exactly one key text, or none, whether or not the
// window system also sends typed text for it. Holding a key repeats it the way
// the PC's keyboard does (after 500 ms, 10.9 times a second); the window
// system's own repeats are ignored, with the typed text they bring.
//
// Nothing here knows the window library: the backend translates its events into
// these types, and the tests drive the same code with tables of events.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace torveld::input {

// Keys named for where they sit on a PC keyboard.
enum class Key : uint8_t {
  kOther,   // types a character in the layout, or nothing
  kNoText,  // never a key text: Shift, Ctrl, Alt, the locks, Pause, system keys
  kLetter,  // a letter key; KeyEvent::letter is the letter the layout puts there
  // The digits of the main block, by position.
  kDigit1,
  kDigit2,
  kDigit3,
  kDigit4,
  kDigit5,
  kDigit6,
  kDigit7,
  kDigit8,
  kDigit9,
  kDigit0,
  kMinus,   // the key right of 0
  kEquals,  // the key right of that
  kEnter,
  kBackspace,
  kTab,
  kEscape,
  kPrintScreen,
  // The separate cursor block.
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  // The number pad.
  kPad0,
  kPad1,
  kPad2,
  kPad3,
  kPad4,
  kPad5,
  kPad6,
  kPad7,
  kPad8,
  kPad9,
  kPadPeriod,
  kPadEnter,
  kPadDivide,
  kPadMultiply,
  kPadMinus,
  kPadPlus,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

// One key going down. `alt` is the left Alt only: the right one is AltGr on
// many layouts and types characters. `ctrl` is false when AltGr is down with
// it (some systems report AltGr as Ctrl + Alt).
struct KeyEvent {
  Key key = Key::kOther;
  char letter = 0;  // 'a'..'z' for Key::kLetter
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool numLock = false;
};

// --- the physical keys --------------------------------------------------------
// A physical key is named by its USB HID keyboard usage (page 7): the window
// library's scancodes are these numbers, and a browser's KeyboardEvent.code
// names one each. This one table serves the window and the page alike.

// The key at a HID usage; kOther for usages the table does not name.
Key KeyAtUsage(uint16_t usage);

// The HID usage a KeyboardEvent.code names ("KeyA", "Numpad8", "AltLeft"...),
// or 0 for a name the table does not know.
uint16_t UsageOfCode(std::string_view code);

// The HID usage of the left Alt key, the only Alt that counts as Alt.
inline constexpr uint16_t kUsageLeftAlt = 0xE2;

// The letter for a letter key at `usage`: the Latin letter `layoutCharacter`
// when the layout puts one there (either case), else the letter of the key's
// position. 0 when `usage` is not a letter key.
char LetterAt(uint16_t usage, char32_t layoutCharacter);

// The key text a key down gives by itself, possibly empty (no text), or
// nothing when its text is the typed text that follows.
std::optional<std::string> KeyDownText(const KeyEvent& event);

// The key text of one typed character: printable ASCII as it is, other
// characters as their code page 437 byte; empty when the code page has none.
std::string TypedKeyText(char32_t character);

// What a key down does to the window instead of giving a key text.
enum class WindowCommand { kNone, kToggleFullscreen, kScreenshot };
WindowCommand CommandFor(const KeyEvent& event);

// The PC keyboard's repeat: the first repeat 500 ms after the press, then
// 10.9 a second.
inline constexpr uint64_t kRepeatDelayMs = 500;
inline constexpr uint64_t kRepeatsPerTenSeconds = 109;

// Turns the window's key events, in the order they came, into the queue of
// key texts that PollKey hands out. Times are milliseconds on one clock.
class KeyTextAssembler {
 public:
  // A key went down (the first press, not the system's repeat). `keyId`
  // names the physical key so that its release can be matched.
  void KeyDown(const KeyEvent& event, int keyId, uint64_t timeMs);
  // The window system repeated a held key; the typed text with it is dropped.
  void SystemRepeat(uint64_t timeMs);
  void KeyUp(int keyId, uint64_t timeMs);
  // Typed text in UTF-8.
  void TypedText(std::string_view utf8, uint64_t timeMs);
  // Repeats of the held key that fall due up to `nowMs` join the queue.
  void Advance(uint64_t nowMs);
  // When the held key repeats next, if one is held and gives a text.
  std::optional<uint64_t> NextRepeatMs() const;

  bool HasText() const { return !texts_.empty(); }
  size_t Waiting() const { return texts_.size(); }
  // The oldest waiting key text, or the empty text.
  std::string Take();
  // Throw away the waiting texts and stop the repeat (focus lost, report).
  void Discard();
  void StopRepeat() { heldKey_.reset(); }

 private:
  uint64_t RepeatDue(uint64_t count) const;

  std::deque<std::string> texts_;
  // Set by a key down that decided its own text: typed text is dropped until
  // the next key event.
  bool dropTypedText_ = false;
  // The key down that waits for its typed text, to learn what to repeat.
  bool awaitingTypedText_ = false;
  std::optional<int> heldKey_;
  std::string heldText_;
  uint64_t heldSinceMs_ = 0;
  uint64_t repeatsDone_ = 0;
};

// The PC's keyboard buffer holds 15 keys; repeats that find it full are lost,
// so a held key does not keep going after its release. Presses are never lost.
inline constexpr size_t kRepeatBufferLimit = 15;

}  // namespace torveld::input
