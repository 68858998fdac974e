// The window's keys as PC key texts: the mapping of one key down, and the
// assembly of key downs, typed text, releases and repeats into key texts.
#include "input/key_mapping.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace torveld::input {
namespace {

std::string Ext(int scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

struct Mods {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool numLock = false;
};

input::KeyEvent Down(input::Key key, Mods mods = {}, char letter = 0) {
  return input::KeyEvent{key, letter, mods.shift, mods.ctrl, mods.alt, mods.numLock};
}

constexpr Mods kShift{.shift = true};
constexpr Mods kCtrl{.ctrl = true};
constexpr Mods kAlt{.alt = true};
constexpr Mods kNumLock{.numLock = true};

// One row: a key down, and the key text it decides by itself (nullopt: the
// typed text that follows is its text).
struct Row {
  const char* name;
  input::KeyEvent event;
  std::optional<std::string> text;
};

std::vector<Row> Rows() {
  std::vector<Row> rows = {
      // The number pad with Num Lock off: cursor keys; its 5 gives nothing.
      {"Pad7NumLockOff", Down(input::Key::kPad7), Ext(71)},
      {"Pad8NumLockOff", Down(input::Key::kPad8), Ext(72)},
      {"Pad9NumLockOff", Down(input::Key::kPad9), Ext(73)},
      {"Pad4NumLockOff", Down(input::Key::kPad4), Ext(75)},
      {"Pad5NumLockOff", Down(input::Key::kPad5), std::string{}},
      {"Pad6NumLockOff", Down(input::Key::kPad6), Ext(77)},
      {"Pad1NumLockOff", Down(input::Key::kPad1), Ext(79)},
      {"Pad2NumLockOff", Down(input::Key::kPad2), Ext(80)},
      {"Pad3NumLockOff", Down(input::Key::kPad3), Ext(81)},
      {"Pad0NumLockOff", Down(input::Key::kPad0), Ext(82)},
      {"PadPeriodNumLockOff", Down(input::Key::kPadPeriod), Ext(83)},
      // Shift turns a Num Lock digit back into a cursor key, and the other way.
      {"ShiftPad8NumLockOn", Down(input::Key::kPad8, {.shift = true, .numLock = true}), Ext(72)},
      {"ShiftPad8NumLockOff", Down(input::Key::kPad8, kShift), "8"},
      {"PadPlusEitherWay", Down(input::Key::kPadPlus), "+"},
      {"PadEnter", Down(input::Key::kPadEnter), "\r"},
      // The cursor block.
      {"Up", Down(input::Key::kUp), Ext(72)},
      {"Left", Down(input::Key::kLeft), Ext(75)},
      {"Right", Down(input::Key::kRight), Ext(77)},
      {"Down", Down(input::Key::kDown), Ext(80)},
      {"Home", Down(input::Key::kHome), Ext(71)},
      {"End", Down(input::Key::kEnd), Ext(79)},
      {"PageUp", Down(input::Key::kPageUp), Ext(73)},
      {"PageDown", Down(input::Key::kPageDown), Ext(81)},
      {"Insert", Down(input::Key::kInsert), Ext(82)},
      {"Delete", Down(input::Key::kDelete), Ext(83)},
      {"ShiftLeftIsLeft", Down(input::Key::kLeft, kShift), Ext(75)},
      {"CtrlLeft", Down(input::Key::kLeft, kCtrl), Ext(115)},
      {"CtrlRight", Down(input::Key::kRight, kCtrl), Ext(116)},
      {"CtrlHome", Down(input::Key::kHome, kCtrl), Ext(119)},
      {"AltUp", Down(input::Key::kUp, kAlt), Ext(152)},
      // Function keys.
      {"F11", Down(input::Key::kF11), Ext(133)},
      {"F12", Down(input::Key::kF12), Ext(134)},
      {"ShiftF1", Down(input::Key::kF1, kShift), Ext(84)},
      {"CtrlF10", Down(input::Key::kF10, kCtrl), Ext(103)},
      {"AltF2", Down(input::Key::kF2, kAlt), Ext(105)},
      {"ShiftF12", Down(input::Key::kF12, kShift), Ext(136)},
      // Keys with a control code.
      {"Enter", Down(input::Key::kEnter), "\r"},
      {"Backspace", Down(input::Key::kBackspace), "\b"},
      {"Tab", Down(input::Key::kTab), "\t"},
      {"Escape", Down(input::Key::kEscape), "\x1b"},
      {"ShiftEscapeStillLeaves", Down(input::Key::kEscape, kShift), "\x1b"},
      {"CtrlEnter", Down(input::Key::kEnter, kCtrl), "\n"},
      {"ShiftTab", Down(input::Key::kTab, kShift), Ext(15)},
      // Window commands give no key text.
      {"AltEnter", Down(input::Key::kEnter, kAlt), std::string{}},
      {"AltPadEnter", Down(input::Key::kPadEnter, kAlt), std::string{}},
      {"PrintScreen", Down(input::Key::kPrintScreen), std::string{}},
      {"ModifierAlone", Down(input::Key::kNoText, kShift), std::string{}},
      // Alt with the main digits: 120..129.
      {"Alt1", Down(input::Key::kDigit1, kAlt), Ext(120)},
      {"Alt0", Down(input::Key::kDigit0, kAlt), Ext(129)},
      {"AltEquals", Down(input::Key::kEquals, kAlt), Ext(131)},
      {"CtrlDigitNothing", Down(input::Key::kDigit5, kCtrl), std::string{}},
      // Character keys wait for their typed text, unless Ctrl or Alt is down.
      {"MainDigitTyped", Down(input::Key::kDigit8), std::nullopt},
      {"ShiftedDigitTyped", Down(input::Key::kDigit8, kShift), std::nullopt},
      {"LetterTyped", Down(input::Key::kLetter, {}, 'q'), std::nullopt},
      {"ShiftLetterTyped", Down(input::Key::kLetter, kShift, 'q'), std::nullopt},
      {"PunctuationTyped", Down(input::Key::kOther), std::nullopt},
      {"AltPunctuationNothing", Down(input::Key::kOther, kAlt), std::string{}},
      {"CtrlPunctuationNothing", Down(input::Key::kOther, kCtrl), std::string{}},
  };
  // The number pad with Num Lock on types its digits.
  const input::Key pad[] = {input::Key::kPad0, input::Key::kPad1, input::Key::kPad2,
                            input::Key::kPad3, input::Key::kPad4, input::Key::kPad5,
                            input::Key::kPad6, input::Key::kPad7, input::Key::kPad8,
                            input::Key::kPad9};
  for (int d = 0; d < 10; ++d) {
    rows.push_back({"PadDigitNumLockOn", Down(pad[d], kNumLock), std::string(1, char('0' + d))});
  }
  rows.push_back({"PadPeriodNumLockOn", Down(input::Key::kPadPeriod, kNumLock), "."});
  // F1..F10: 59..68.
  for (int n = 0; n < 10; ++n) {
    rows.push_back({"F1ToF10", Down(static_cast<input::Key>(static_cast<int>(input::Key::kF1) + n)),
                    Ext(59 + n)});
  }
  // Ctrl with every letter: its control code (a = 1); Alt: its scan code,
  // which counts along the PC keyboard's letter rows from Q = 16, A = 30 and
  // Z = 44.
  const struct {
    const char* keys;
    int firstScanCode;
  } letterRows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}};
  for (const auto& row : letterRows) {
    for (int k = 0; row.keys[k] != 0; ++k) {
      const char letter = row.keys[k];
      const std::string control(1, static_cast<char>(letter - 'a' + 1));
      rows.push_back({"CtrlLetter", Down(input::Key::kLetter, kCtrl, letter), control});
      rows.push_back({"CtrlShiftLetter",
                      Down(input::Key::kLetter, {.shift = true, .ctrl = true}, letter), control});
      rows.push_back(
          {"AltLetter", Down(input::Key::kLetter, kAlt, letter), Ext(row.firstScanCode + k)});
    }
  }
  return rows;
}

TEST(KeyMappingTest, EveryKeyDownGivesThePcKeyText) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(input::KeyDownText(row.event), row.text);
  }
}

TEST(KeyMappingTest, CtrlCIsThree) {
  EXPECT_EQ(input::KeyDownText(Down(input::Key::kLetter, kCtrl, 'c')), std::string("\x03"));
}

// Whatever the mapping gives, it must never be mistaken for a key the main
// loop acts on, except by the keys meant to.
TEST(KeyMappingTest, OnlyTheTurnAndStepKeysAndEscapeGiveActingTexts) {
  // Every key the mapping knows, with every combination of the modifiers
  // (and every letter for the letter key): the acting texts come only from
  // Escape and from the pad's 4, 6, 8 and 2 when they type digits. The main
  // digits give no text of their own (their typed text follows).
  const std::vector<std::string> acting = {"4", "6", "8", "2", "\x1b"};
  int actingSeen = 0;
  for (int k = 0; k <= static_cast<int>(input::Key::kF12); ++k) {
    const auto key = static_cast<input::Key>(k);
    for (int mods = 0; mods < 16; ++mods) {
      for (char letter = 'a'; letter <= (key == input::Key::kLetter ? 'z' : 'a'); ++letter) {
        const input::KeyEvent event{
            key, letter, (mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0, (mods & 8) != 0};
        const std::optional<std::string> text = input::KeyDownText(event);
        if (!text || std::find(acting.begin(), acting.end(), *text) == acting.end()) continue;
        ++actingSeen;
        const bool digitPad = event.numLock != event.shift;
        const bool actingKey = key == input::Key::kEscape ||
                               (digitPad && (key == input::Key::kPad4 || key == input::Key::kPad6 ||
                                             key == input::Key::kPad8 || key == input::Key::kPad2));
        EXPECT_TRUE(actingKey) << "key " << k << " with modifiers " << mods << " gives "
                               << testing::PrintToString(*text);
      }
    }
  }
  // Escape in all 16 combinations; each of the four pad digits in the two
  // where it types (Num Lock or Shift, not both, and neither Ctrl nor Alt).
  EXPECT_EQ(actingSeen, 16 + 4 * 2);
}

TEST(KeyMappingTest, WindowCommands) {
  EXPECT_EQ(input::CommandFor(Down(input::Key::kEnter, kAlt)),
            input::WindowCommand::kToggleFullscreen);
  EXPECT_EQ(input::CommandFor(Down(input::Key::kPadEnter, kAlt)),
            input::WindowCommand::kToggleFullscreen);
  EXPECT_EQ(input::CommandFor(Down(input::Key::kPrintScreen)), input::WindowCommand::kScreenshot);
  EXPECT_EQ(input::CommandFor(Down(input::Key::kEnter)), input::WindowCommand::kNone);
  EXPECT_EQ(input::CommandFor(Down(input::Key::kLetter, kAlt, 'p')), input::WindowCommand::kNone);
}

// The physical keys: the window passes SDL's scancode (a HID usage), the page
// the browser's KeyboardEvent.code; both land on the same key.
TEST(KeyTableTest, BrowserCodeNamesAndHidUsagesNameTheSameKeys) {
  struct Case {
    const char* code;
    uint16_t usage;
    input::Key key;
  };
  const Case cases[] = {
      {"KeyA", 0x04, input::Key::kLetter},
      {"KeyZ", 0x1D, input::Key::kLetter},
      {"Digit1", 0x1E, input::Key::kDigit1},
      {"Digit0", 0x27, input::Key::kDigit0},
      {"Minus", 0x2D, input::Key::kMinus},
      {"Equal", 0x2E, input::Key::kEquals},
      {"Enter", 0x28, input::Key::kEnter},
      {"Escape", 0x29, input::Key::kEscape},
      {"Space", 0x2C, input::Key::kOther},
      {"Slash", 0x38, input::Key::kOther},
      {"F1", 0x3A, input::Key::kF1},
      {"F12", 0x45, input::Key::kF12},
      {"PrintScreen", 0x46, input::Key::kPrintScreen},
      {"ArrowUp", 0x52, input::Key::kUp},
      {"ArrowLeft", 0x50, input::Key::kLeft},
      {"PageDown", 0x4E, input::Key::kPageDown},
      {"NumLock", 0x53, input::Key::kNoText},
      {"NumpadEnter", 0x58, input::Key::kPadEnter},
      {"Numpad1", 0x59, input::Key::kPad1},
      {"Numpad8", 0x60, input::Key::kPad8},
      {"Numpad0", 0x62, input::Key::kPad0},
      {"NumpadDecimal", 0x63, input::Key::kPadPeriod},
      {"NumpadSubtract", 0x56, input::Key::kPadMinus},
      {"ControlLeft", 0xE0, input::Key::kNoText},
      {"AltLeft", input::kUsageLeftAlt, input::Key::kNoText},
      {"AltRight", 0xE6, input::Key::kNoText},
      {"MetaRight", 0xE7, input::Key::kNoText},
      {"OSLeft", 0xE3, input::Key::kNoText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(input::UsageOfCode(c.code), c.usage);
    EXPECT_EQ(input::KeyAtUsage(c.usage), c.key);
  }
  // Names the table does not know type what the layout puts there.
  EXPECT_EQ(input::UsageOfCode("Lang1"), 0);
  EXPECT_EQ(input::UsageOfCode(""), 0);
  EXPECT_EQ(input::KeyAtUsage(0), input::Key::kOther);
  EXPECT_EQ(input::KeyAtUsage(0x200), input::Key::kOther);
}

TEST(KeyTableTest, LetterKeysTakeTheLayoutsLatinLetterElseTheirPosition) {
  EXPECT_EQ(input::LetterAt(input::UsageOfCode("KeyQ"), U'a'), 'a');       // AZERTY
  EXPECT_EQ(input::LetterAt(input::UsageOfCode("KeyQ"), U'A'), 'a');       // with Shift
  EXPECT_EQ(input::LetterAt(input::UsageOfCode("KeyQ"), U'\u0439'), 'q');  // a Cyrillic layout
  EXPECT_EQ(input::LetterAt(input::UsageOfCode("KeyZ"), 0), 'z');
  EXPECT_EQ(input::LetterAt(input::UsageOfCode("Digit1"), U'a'), 0);
}

// The typed characters as the code page's bytes, checked against the C
// library's own CP437 table for every byte of the upper half.
TEST(KeyMappingTest, TypedCharactersAreCodePage437) {
  EXPECT_EQ(input::TypedKeyText(U'a'), "a");
  EXPECT_EQ(input::TypedKeyText(U'~'), "~");
  EXPECT_EQ(input::TypedKeyText(U'ä'), "\x84");
  EXPECT_EQ(input::TypedKeyText(U'ß'), "\xE1");
  EXPECT_EQ(input::TypedKeyText(U'€'), "");  // not in the code page
  EXPECT_EQ(input::TypedKeyText(U'\x7f'), "");
  EXPECT_EQ(input::TypedKeyText(U'\x1b'), "");  // control characters never come as typed text
  iconv_t convert = iconv_open("UTF-32LE", "CP437");
  if (convert == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter";
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char in = static_cast<char>(byte);
    char32_t out = 0;
    char* inPointer = &in;
    char* outPointer = reinterpret_cast<char*>(&out);
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(convert, &inPointer, &inLeft, &outPointer, &outLeft), static_cast<size_t>(-1));
    EXPECT_EQ(input::TypedKeyText(out), std::string(1, in)) << "byte " << byte;
  }
  iconv_close(convert);
}

// --- assembling presses, typed text and repeats --------------------------------

// A script of window events, as a window system sends them.
struct Step {
  enum Kind { kDown, kSystemRepeat, kUp, kText, kAdvance } kind;
  input::KeyEvent event{};
  int keyId = 0;
  std::string text;
  uint64_t time = 0;
};

Step Press(input::KeyEvent event, int id, uint64_t t) {
  return {Step::kDown, event, id, "", t};
}
Step Release(int id, uint64_t t) {
  return {Step::kUp, {}, id, "", t};
}
Step Typed(std::string text, uint64_t t) {
  return {Step::kText, {}, 0, std::move(text), t};
}
Step Repeat(uint64_t t) {
  return {Step::kSystemRepeat, {}, 0, "", t};
}
Step At(uint64_t t) {
  return {Step::kAdvance, {}, 0, "", t};
}

std::vector<std::string> Play(const std::vector<Step>& steps) {
  input::KeyTextAssembler keys;
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::kDown:
        keys.KeyDown(step.event, step.keyId, step.time);
        break;
      case Step::kSystemRepeat:
        keys.SystemRepeat(step.time);
        break;
      case Step::kUp:
        keys.KeyUp(step.keyId, step.time);
        break;
      case Step::kText:
        keys.TypedText(step.text, step.time);
        break;
      case Step::kAdvance:
        keys.Advance(step.time);
        break;
    }
  }
  std::vector<std::string> texts;
  while (keys.HasText()) texts.push_back(keys.Take());
  return texts;
}

using Texts = std::vector<std::string>;

struct Script {
  const char* name;
  std::vector<Step> steps;
  Texts texts;
};

TEST(KeyAssemblyTest, EachPressGivesExactlyOneKeyText) {
  const input::KeyEvent digit8 = Down(input::Key::kDigit8);
  const Script scripts[] = {
      {"MainDigitFromItsTypedText", {Press(digit8, 1, 0), Typed("8", 0), Release(1, 50)}, {"8"}},
      {"ShiftAndLayoutRespected",
       {Press(Down(input::Key::kNoText, kShift), 2, 0),
        Press(Down(input::Key::kDigit8, kShift), 1, 10), Typed("*", 10), Release(1, 60),
        Release(2, 70)},
       {"*"}},
      // A German layout: the key at Y types z, and AltGr+Q (not Alt) types @.
      {"LayoutLetter", {Press(Down(input::Key::kLetter, {}, 'z'), 1, 0), Typed("z", 0)}, {"z"}},
      {"AltGrCharacter", {Press(Down(input::Key::kLetter, {}, 'q'), 1, 0), Typed("@", 0)}, {"@"}},
      {"UmlautAsCodePage", {Press(Down(input::Key::kOther), 1, 0), Typed("ä", 0)}, {"\x84"}},
      // A dead key types nothing; the next key brings the composed character.
      {"DeadKeyThenLetter",
       {Press(Down(input::Key::kOther), 1, 0), Release(1, 40),
        Press(Down(input::Key::kLetter, {}, 'e'), 2, 100), Typed("ê", 100)},
       {"\x88"}},
      // The pad's digit is decided by the key; the system's typed "8" is dropped.
      {"PadDigitNotTwice", {Press(Down(input::Key::kPad8, kNumLock), 1, 0), Typed("8", 0)}, {"8"}},
      // Alt+letter: the system may type the bare letter too; it must not count.
      {"AltLetterNotTwice",
       {Press(Down(input::Key::kNoText, kAlt), 2, 0),
        Press(Down(input::Key::kLetter, kAlt, 'x'), 1, 10), Typed("x", 10), Release(1, 50),
        Release(2, 60)},
       {Ext(45)}},
      {"CtrlCIsThree", {Press(Down(input::Key::kLetter, kCtrl, 'c'), 1, 0)}, {"\x03"}},
      {"Pad5NumLockOffNothing", {Press(Down(input::Key::kPad5), 1, 0), Release(1, 40)}, {}},
      {"AltEnterNothing", {Press(Down(input::Key::kEnter, kAlt), 1, 0), Typed("\r", 0)}, {}},
      {"PrintScreenNothing", {Press(Down(input::Key::kPrintScreen), 1, 0), Release(1, 30)}, {}},
      // Keys typed while a frame is drawn wait, in order.
      {"KeysKeptInOrder",
       {Press(Down(input::Key::kDigit6), 1, 0), Typed("6", 0), Release(1, 5),
        Press(Down(input::Key::kUp), 2, 6), Release(2, 8), Press(Down(input::Key::kDigit8), 3, 9),
        Typed("8", 9), Press(Down(input::Key::kEscape), 4, 10)},
       {"6", Ext(72), "8", "\x1b"}},
      // An input method's text after the release belongs to no key down: it counts.
      {"CommittedTextAfterRelease",
       {Press(Down(input::Key::kOther), 1, 0), Release(1, 20), Typed("é", 25)},
       {"\x82"}},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    EXPECT_EQ(Play(script.steps), script.texts);
  }
}

TEST(KeyAssemblyTest, MainBlockDigitsAreTheirTypedDigits) {
  const input::Key digits[] = {input::Key::kDigit0, input::Key::kDigit1, input::Key::kDigit2,
                               input::Key::kDigit3, input::Key::kDigit4, input::Key::kDigit5,
                               input::Key::kDigit6, input::Key::kDigit7, input::Key::kDigit8,
                               input::Key::kDigit9};
  for (int d = 0; d < 10; ++d) {
    const std::string digit(1, static_cast<char>('0' + d));
    EXPECT_EQ(input::KeyDownText(Down(digits[d])), std::nullopt) << digit;
    EXPECT_EQ(Play({Press(Down(digits[d]), d, 0), Typed(digit, 0), Release(d, 30)}), Texts{digit});
  }
}

TEST(KeyAssemblyTest, HoldingAKeyRepeatsLikeThePc) {
  const input::KeyEvent digit6 = Down(input::Key::kDigit6);
  const Script scripts[] = {
      {"NoRepeatBeforeTheDelay", {Press(digit6, 1, 1000), Typed("6", 1000), At(1499)}, {"6"}},
      {"FirstRepeatAfter500ms", {Press(digit6, 1, 1000), Typed("6", 1000), At(1500)}, {"6", "6"}},
      // 10.9 a second: 500 + 91.7 k ms.
      {"ThenTenPointNineASecond", {Press(digit6, 1, 0), Typed("6", 0), At(590)}, {"6", "6"}},
      {"SecondRepeatAt591", {Press(digit6, 1, 0), Typed("6", 0), At(591)}, {"6", "6", "6"}},
      {"OneSecondHeld", {Press(digit6, 1, 0), Typed("6", 0), At(1000)}, Texts(7, "6")},
      // The system's own repeats, and the text they type, do not count.
      {"SystemRepeatsIgnored",
       {Press(digit6, 1, 0), Typed("6", 0), Repeat(300), Typed("6", 300), Repeat(340),
        Typed("6", 340), Release(1, 400)},
       {"6"}},
      {"ReleaseStopsTheRepeat",
       {Press(digit6, 1, 0), Typed("6", 0), Release(1, 550), At(5000)},
       {"6", "6"}},
      // Repeats that fell due before the release still count, even when the
      // release is seen late.
      {"RepeatsUpToTheRelease",
       {Press(digit6, 1, 0), Typed("6", 0), Release(1, 700)},
       {"6", "6", "6", "6"}},
      {"SpecialKeysRepeatToo", {Press(Down(input::Key::kLeft), 1, 0), At(500)}, {Ext(75), Ext(75)}},
      // A new key takes over the repeat; the first key's release later ends nothing.
      {"NewKeyTakesOver",
       {Press(digit6, 1, 0), Typed("6", 0), Press(Down(input::Key::kDigit8), 2, 200),
        Typed("8", 200), Release(1, 300), At(700)},
       {"6", "8", "8"}},
      {"ModifierStopsTheRepeat",
       {Press(digit6, 1, 0), Typed("6", 0), Press(Down(input::Key::kNoText, kShift), 2, 100),
        At(2000)},
       {"6"}},
      {"NoTextNoRepeat", {Press(Down(input::Key::kPad5), 1, 0), At(3000)}, {}},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    EXPECT_EQ(Play(script.steps), script.texts);
  }
}

TEST(KeyAssemblyTest, ARepeatBacklogStopsAtTheBufferSize) {
  input::KeyTextAssembler keys;
  keys.KeyDown(Down(input::Key::kRight), 1, 0);
  keys.Advance(60'000);  // a minute without anyone reading
  int count = 0;
  while (keys.HasText()) {
    EXPECT_EQ(keys.Take(), Ext(77));
    ++count;
  }
  EXPECT_EQ(count, static_cast<int>(input::kRepeatBufferLimit));
  // The repeat goes on from now, not from the backlog.
  keys.Advance(60'050);
  EXPECT_EQ(keys.Take(), Ext(77));
  EXPECT_FALSE(keys.HasText());
}

TEST(KeyAssemblyTest, NextRepeatAndDiscard) {
  input::KeyTextAssembler keys;
  EXPECT_EQ(keys.NextRepeatMs(), std::nullopt);
  keys.KeyDown(Down(input::Key::kDigit4), 7, 100);
  EXPECT_EQ(keys.NextRepeatMs(), std::nullopt);  // nothing typed yet
  keys.TypedText("4", 100);
  EXPECT_EQ(keys.NextRepeatMs(), 600u);
  keys.Advance(600);
  EXPECT_EQ(keys.NextRepeatMs(), 691u);
  keys.Discard();
  EXPECT_FALSE(keys.HasText());
  EXPECT_EQ(keys.NextRepeatMs(), std::nullopt);
  EXPECT_EQ(keys.Take(), "");
}

}  // namespace
}  // namespace torveld::input
