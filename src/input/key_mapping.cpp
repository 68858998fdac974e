#include "input/key_mapping.h"

#include <array>

#include "display/code_page_437.h"

namespace torveld::input {
namespace {

// A key without a character code: 0, then its scan code.
std::string Extended(uint8_t scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

// Every physical key that matters here: its HID usage, the name a browser
// gives it in KeyboardEvent.code, and where it sits for the key texts. Keys
// missing here type what the layout puts on them (Key::kOther).
struct PhysicalKey {
  uint16_t usage;
  std::string_view code;
  Key key;
};

constexpr uint16_t kUsageA = 0x04;

constexpr PhysicalKey kPhysicalKeys[] = {
    {0x04, "KeyA", Key::kLetter},
    {0x05, "KeyB", Key::kLetter},
    {0x06, "KeyC", Key::kLetter},
    {0x07, "KeyD", Key::kLetter},
    {0x08, "KeyE", Key::kLetter},
    {0x09, "KeyF", Key::kLetter},
    {0x0A, "KeyG", Key::kLetter},
    {0x0B, "KeyH", Key::kLetter},
    {0x0C, "KeyI", Key::kLetter},
    {0x0D, "KeyJ", Key::kLetter},
    {0x0E, "KeyK", Key::kLetter},
    {0x0F, "KeyL", Key::kLetter},
    {0x10, "KeyM", Key::kLetter},
    {0x11, "KeyN", Key::kLetter},
    {0x12, "KeyO", Key::kLetter},
    {0x13, "KeyP", Key::kLetter},
    {0x14, "KeyQ", Key::kLetter},
    {0x15, "KeyR", Key::kLetter},
    {0x16, "KeyS", Key::kLetter},
    {0x17, "KeyT", Key::kLetter},
    {0x18, "KeyU", Key::kLetter},
    {0x19, "KeyV", Key::kLetter},
    {0x1A, "KeyW", Key::kLetter},
    {0x1B, "KeyX", Key::kLetter},
    {0x1C, "KeyY", Key::kLetter},
    {0x1D, "KeyZ", Key::kLetter},
    {0x1E, "Digit1", Key::kDigit1},
    {0x1F, "Digit2", Key::kDigit2},
    {0x20, "Digit3", Key::kDigit3},
    {0x21, "Digit4", Key::kDigit4},
    {0x22, "Digit5", Key::kDigit5},
    {0x23, "Digit6", Key::kDigit6},
    {0x24, "Digit7", Key::kDigit7},
    {0x25, "Digit8", Key::kDigit8},
    {0x26, "Digit9", Key::kDigit9},
    {0x27, "Digit0", Key::kDigit0},
    {0x28, "Enter", Key::kEnter},
    {0x29, "Escape", Key::kEscape},
    {0x2A, "Backspace", Key::kBackspace},
    {0x2B, "Tab", Key::kTab},
    {0x2C, "Space", Key::kOther},
    {0x2D, "Minus", Key::kMinus},
    {0x2E, "Equal", Key::kEquals},
    {0x2F, "BracketLeft", Key::kOther},
    {0x30, "BracketRight", Key::kOther},
    {0x31, "Backslash", Key::kOther},
    {0x33, "Semicolon", Key::kOther},
    {0x34, "Quote", Key::kOther},
    {0x35, "Backquote", Key::kOther},
    {0x36, "Comma", Key::kOther},
    {0x37, "Period", Key::kOther},
    {0x38, "Slash", Key::kOther},
    {0x39, "CapsLock", Key::kNoText},
    {0x3A, "F1", Key::kF1},
    {0x3B, "F2", Key::kF2},
    {0x3C, "F3", Key::kF3},
    {0x3D, "F4", Key::kF4},
    {0x3E, "F5", Key::kF5},
    {0x3F, "F6", Key::kF6},
    {0x40, "F7", Key::kF7},
    {0x41, "F8", Key::kF8},
    {0x42, "F9", Key::kF9},
    {0x43, "F10", Key::kF10},
    {0x44, "F11", Key::kF11},
    {0x45, "F12", Key::kF12},
    {0x46, "PrintScreen", Key::kPrintScreen},
    {0x47, "ScrollLock", Key::kNoText},
    {0x48, "Pause", Key::kNoText},
    {0x49, "Insert", Key::kInsert},
    {0x4A, "Home", Key::kHome},
    {0x4B, "PageUp", Key::kPageUp},
    {0x4C, "Delete", Key::kDelete},
    {0x4D, "End", Key::kEnd},
    {0x4E, "PageDown", Key::kPageDown},
    {0x4F, "ArrowRight", Key::kRight},
    {0x50, "ArrowLeft", Key::kLeft},
    {0x51, "ArrowDown", Key::kDown},
    {0x52, "ArrowUp", Key::kUp},
    {0x53, "NumLock", Key::kNoText},
    {0x54, "NumpadDivide", Key::kPadDivide},
    {0x55, "NumpadMultiply", Key::kPadMultiply},
    {0x56, "NumpadSubtract", Key::kPadMinus},
    {0x57, "NumpadAdd", Key::kPadPlus},
    {0x58, "NumpadEnter", Key::kPadEnter},
    {0x59, "Numpad1", Key::kPad1},
    {0x5A, "Numpad2", Key::kPad2},
    {0x5B, "Numpad3", Key::kPad3},
    {0x5C, "Numpad4", Key::kPad4},
    {0x5D, "Numpad5", Key::kPad5},
    {0x5E, "Numpad6", Key::kPad6},
    {0x5F, "Numpad7", Key::kPad7},
    {0x60, "Numpad8", Key::kPad8},
    {0x61, "Numpad9", Key::kPad9},
    {0x62, "Numpad0", Key::kPad0},
    {0x63, "NumpadDecimal", Key::kPadPeriod},
    {0x64, "IntlBackslash", Key::kOther},
    {0x65, "ContextMenu", Key::kNoText},
    {0x9A, "SysReq", Key::kPrintScreen},
    {0xE0, "ControlLeft", Key::kNoText},
    {0xE1, "ShiftLeft", Key::kNoText},
    {0xE2, "AltLeft", Key::kNoText},
    {0xE3, "MetaLeft", Key::kNoText},
    {0xE4, "ControlRight", Key::kNoText},
    {0xE5, "ShiftRight", Key::kNoText},
    {0xE6, "AltRight", Key::kNoText},
    {0xE7, "MetaRight", Key::kNoText},
};

// Names older browsers use for the same keys.
constexpr PhysicalKey kOlderCodeNames[] = {
    {0xE3, "OSLeft", Key::kNoText},
    {0xE7, "OSRight", Key::kNoText},
};

// The PC's codes for a key of the cursor block or a function key: plain (and
// with Shift where Shift changes nothing), with Shift, with Ctrl, with Alt.
struct ModifiedCodes {
  uint8_t plain;
  uint8_t shift;
  uint8_t ctrl;
  uint8_t alt;
};

std::string Modified(const ModifiedCodes& codes, const KeyEvent& event) {
  if (event.alt) return Extended(codes.alt);
  if (event.ctrl) return Extended(codes.ctrl);
  if (event.shift) return Extended(codes.shift);
  return Extended(codes.plain);
}

// The cursor block; Shift gives the plain codes.
std::optional<ModifiedCodes> CursorCodes(Key key) {
  switch (key) {
    case Key::kHome:
      return ModifiedCodes{71, 71, 119, 151};
    case Key::kUp:
      return ModifiedCodes{72, 72, 141, 152};
    case Key::kPageUp:
      return ModifiedCodes{73, 73, 132, 153};
    case Key::kLeft:
      return ModifiedCodes{75, 75, 115, 155};
    case Key::kRight:
      return ModifiedCodes{77, 77, 116, 157};
    case Key::kEnd:
      return ModifiedCodes{79, 79, 117, 159};
    case Key::kDown:
      return ModifiedCodes{80, 80, 145, 160};
    case Key::kPageDown:
      return ModifiedCodes{81, 81, 118, 161};
    case Key::kInsert:
      return ModifiedCodes{82, 82, 146, 162};
    case Key::kDelete:
      return ModifiedCodes{83, 83, 147, 163};
    default:
      return std::nullopt;
  }
}

std::optional<ModifiedCodes> FunctionKeyCodes(Key key) {
  if (key >= Key::kF1 && key <= Key::kF10) {
    const auto n = static_cast<uint8_t>(static_cast<int>(key) - static_cast<int>(Key::kF1));
    return ModifiedCodes{static_cast<uint8_t>(59 + n), static_cast<uint8_t>(84 + n),
                         static_cast<uint8_t>(94 + n), static_cast<uint8_t>(104 + n)};
  }
  if (key == Key::kF11) return ModifiedCodes{133, 135, 137, 139};
  if (key == Key::kF12) return ModifiedCodes{134, 136, 138, 140};
  return std::nullopt;
}

// The scan codes of the letters, by the letter the layout puts on the key.
constexpr std::array<uint8_t, 26> kLetterScanCodes = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a..m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n..z
};

// The number pad: the digit or point it types with Num Lock on, and the
// scan code it gives as a cursor key with Num Lock off (5 gives none).
struct PadKey {
  char character;
  uint8_t scanCode;
};

std::optional<PadKey> PadCodes(Key key) {
  switch (key) {
    case Key::kPad0:
      return PadKey{'0', 82};
    case Key::kPad1:
      return PadKey{'1', 79};
    case Key::kPad2:
      return PadKey{'2', 80};
    case Key::kPad3:
      return PadKey{'3', 81};
    case Key::kPad4:
      return PadKey{'4', 75};
    case Key::kPad5:
      return PadKey{'5', 0};
    case Key::kPad6:
      return PadKey{'6', 77};
    case Key::kPad7:
      return PadKey{'7', 71};
    case Key::kPad8:
      return PadKey{'8', 72};
    case Key::kPad9:
      return PadKey{'9', 73};
    case Key::kPadPeriod:
      return PadKey{'.', 83};
    default:
      return std::nullopt;
  }
}

std::optional<std::string> PadText(const KeyEvent& event, const PadKey& pad) {
  // Alt with the pad composes a character code on the PC; that is not offered.
  if (event.alt || event.ctrl) return std::string{};
  // Shift turns the pad's digits into cursor keys and back, as on the PC.
  if (event.numLock != event.shift) return std::string(1, pad.character);
  if (pad.scanCode == 0) return std::string{};
  return Extended(pad.scanCode);
}

std::optional<std::string> LetterText(const KeyEvent& event) {
  if (event.letter < 'a' || event.letter > 'z') return std::string{};
  const int index = event.letter - 'a';
  if (event.alt) return Extended(kLetterScanCodes[index]);
  if (event.ctrl) return std::string(1, static_cast<char>(index + 1));
  return std::nullopt;
}

std::optional<std::string> MainDigitText(const KeyEvent& event) {
  // Alt with 1..9, 0, the minus and the equals key: 120..131.
  if (event.alt) {
    return Extended(
        static_cast<uint8_t>(120 + static_cast<int>(event.key) - static_cast<int>(Key::kDigit1)));
  }
  if (event.ctrl) return std::string{};
  return std::nullopt;
}

}  // namespace

Key KeyAtUsage(uint16_t usage) {
  for (const PhysicalKey& key : kPhysicalKeys) {
    if (key.usage == usage) return key.key;
  }
  return Key::kOther;
}

uint16_t UsageOfCode(std::string_view code) {
  for (const PhysicalKey& key : kPhysicalKeys) {
    if (key.code == code) return key.usage;
  }
  for (const PhysicalKey& key : kOlderCodeNames) {
    if (key.code == code) return key.usage;
  }
  return 0;
}

char LetterAt(uint16_t usage, char32_t layoutCharacter) {
  if (KeyAtUsage(usage) != Key::kLetter) return 0;
  if (layoutCharacter >= 'a' && layoutCharacter <= 'z') return static_cast<char>(layoutCharacter);
  if (layoutCharacter >= 'A' && layoutCharacter <= 'Z') {
    return static_cast<char>(layoutCharacter - 'A' + 'a');
  }
  // The letter keys' usages run from A to Z in alphabetical order.
  return static_cast<char>('a' + (usage - kUsageA));
}

std::optional<std::string> KeyDownText(const KeyEvent& event) {
  switch (event.key) {
    case Key::kOther:
      // Ctrl and Alt with a punctuation key give nothing on the PC; the
      // window system may still type the bare character, which must not count.
      if (event.ctrl || event.alt) return std::string{};
      return std::nullopt;
    case Key::kNoText:
    case Key::kPrintScreen:
      return std::string{};
    case Key::kLetter:
      return LetterText(event);
    case Key::kEscape:
      return std::string("\x1b");
    case Key::kEnter:
    case Key::kPadEnter:
      if (event.alt) return std::string{};  // Alt+Enter switches full screen
      return std::string(event.ctrl ? "\n" : "\r");
    case Key::kBackspace:
      if (event.alt) return Extended(14);
      return std::string(event.ctrl ? "\x7f" : "\b");
    case Key::kTab:
      if (event.alt) return std::string{};
      if (event.ctrl) return Extended(148);
      if (event.shift) return Extended(15);
      return std::string("\t");
    case Key::kPadDivide:
      return event.ctrl || event.alt ? std::string{} : std::string("/");
    case Key::kPadMultiply:
      return event.ctrl || event.alt ? std::string{} : std::string("*");
    case Key::kPadMinus:
      return event.ctrl || event.alt ? std::string{} : std::string("-");
    case Key::kPadPlus:
      return event.ctrl || event.alt ? std::string{} : std::string("+");
    default:
      break;
  }
  if (event.key >= Key::kDigit1 && event.key <= Key::kEquals) return MainDigitText(event);
  if (const auto cursor = CursorCodes(event.key)) return Modified(*cursor, event);
  if (const auto function = FunctionKeyCodes(event.key)) return Modified(*function, event);
  if (const auto pad = PadCodes(event.key)) return PadText(event, *pad);
  return std::string{};
}

std::string TypedKeyText(char32_t character) {
  if (character >= 0x20 && character < 0x7F) return std::string(1, static_cast<char>(character));
  if (const auto code = display::UpperHalfCode(character))
    return std::string(1, static_cast<char>(*code));
  return {};
}

WindowCommand CommandFor(const KeyEvent& event) {
  if (event.key == Key::kPrintScreen) return WindowCommand::kScreenshot;
  if ((event.key == Key::kEnter || event.key == Key::kPadEnter) && event.alt) {
    return WindowCommand::kToggleFullscreen;
  }
  return WindowCommand::kNone;
}

// --- the assembler ------------------------------------------------------------

void KeyTextAssembler::KeyDown(const KeyEvent& event, int keyId, uint64_t timeMs) {
  Advance(timeMs);
  // A new key takes over the repeat, as on the PC, even when it gives no text.
  heldKey_ = keyId;
  heldSinceMs_ = timeMs;
  repeatsDone_ = 0;
  heldText_.clear();
  const auto text = KeyDownText(event);
  if (text) {
    dropTypedText_ = true;
    awaitingTypedText_ = false;
    heldText_ = *text;
    if (!text->empty()) texts_.push_back(*text);
  } else {
    dropTypedText_ = false;
    awaitingTypedText_ = true;
  }
}

void KeyTextAssembler::SystemRepeat(uint64_t timeMs) {
  Advance(timeMs);
  dropTypedText_ = true;
  awaitingTypedText_ = false;
}

void KeyTextAssembler::KeyUp(int keyId, uint64_t timeMs) {
  Advance(timeMs);
  if (heldKey_ == keyId) heldKey_.reset();
  // Text after a release belongs to no key down (an input method's commit).
  dropTypedText_ = false;
  awaitingTypedText_ = false;
}

void KeyTextAssembler::TypedText(std::string_view utf8, uint64_t timeMs) {
  Advance(timeMs);
  if (dropTypedText_) return;
  display::ForEachCharacter(utf8, [&](char32_t c) {
    std::string text = TypedKeyText(c);
    if (text.empty()) return;
    texts_.push_back(text);
    // The held key repeats the last character it typed.
    if (awaitingTypedText_) heldText_ = text;
  });
}

uint64_t KeyTextAssembler::RepeatDue(uint64_t count) const {
  return heldSinceMs_ + kRepeatDelayMs + count * 10000 / kRepeatsPerTenSeconds;
}

void KeyTextAssembler::Advance(uint64_t nowMs) {
  if (!heldKey_ || heldText_.empty()) return;
  while (RepeatDue(repeatsDone_) <= nowMs) {
    if (texts_.size() < kRepeatBufferLimit) texts_.push_back(heldText_);
    ++repeatsDone_;
  }
}

std::optional<uint64_t> KeyTextAssembler::NextRepeatMs() const {
  if (!heldKey_ || heldText_.empty()) return std::nullopt;
  return RepeatDue(repeatsDone_);
}

std::string KeyTextAssembler::Take() {
  if (texts_.empty()) return {};
  std::string text = std::move(texts_.front());
  texts_.pop_front();
  return text;
}

void KeyTextAssembler::Discard() {
  texts_.clear();
  heldKey_.reset();
}

}  // namespace torveld::input
