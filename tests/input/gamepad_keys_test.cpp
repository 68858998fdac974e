// A gamepad's controls as key texts: the stick's directions, and a pad's
// presses, holds and releases on the key text assembler, against the same
// presses made on the keyboard's number pad.
#include "input/gamepad_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace torveld::input {
namespace {

// One reading of the stick: `current` is the direction held before it and `expected` the one held
// after it, since the answer depends on both.
struct StickRow {
  const char* what;
  int x, y;
  PadControl current, expected;
};

TEST(GamepadStick, LeansPastThePressGiveADirectionAndBackPastTheReleaseLetItGo) {
  constexpr PadControl kNone = PadControl::kNone, kUp = PadControl::kUp, kDown = PadControl::kDown,
                       kLeft = PadControl::kLeft, kRight = PadControl::kRight;
  // A direction is taken at kStickPress but kept down to kStickRelease, so a stick trembling near
  // one threshold does not press and release over and over. Held right, x = kStickRelease still
  // holds and kStickRelease - 1 lets go. The axis with the larger magnitude wins: 9000, -20000 is
  // up. On a tie the held direction stays, or, from rest, the horizontal one is taken.
  const StickRow rows[] = {
      {"the middle", 0, 0, kNone, kNone},
      {"a rest short of the press", kStickPress - 1, 0, kNone, kNone},
      {"right at the press", kStickPress, 0, kNone, kRight},
      {"left at the press", -kStickPress, 0, kNone, kLeft},
      {"up (negative y)", 0, -32768, kNone, kUp},
      {"down", 0, 32767, kNone, kDown},
      {"up and a little right: the axis leant on most", 9000, -20000, kNone, kUp},
      {"right and a little down", 30000, 12000, kNone, kRight},
      {"a corner leant both ways alike, from rest: across", 20000, 20000, kNone, kRight},
      {"held right, back inside the press but past the release", kStickRelease, 0, kRight, kRight},
      {"held right, back within the release", kStickRelease - 1, 0, kRight, kNone},
      {"held up, back past the release", 0, -kStickRelease, kUp, kUp},
      {"held up, within the release", 0, -(kStickRelease - 1), kUp, kNone},
      {"held left, the stick swung right", 32767, 0, kLeft, kRight},
      {"held up, the stick swung down", 0, 32767, kUp, kDown},
      {"held up, the other axis now leant on most", 30000, -10000, kUp, kRight},
      {"held down, a corner alike both ways: kept", -20000, 20000, kDown, kDown},
  };
  for (const StickRow& row : rows) {
    EXPECT_EQ(StickDirection(row.x, row.y, row.current), row.expected) << row.what;
  }
}

TEST(GamepadControls, TheDirectionsAreTheNumberPadsDigitsAndEscapeIsEscape) {
  // The keys are compared by the text they give when pressed, so a pad's up and the number pad's 8
  // are the same to whatever reads the texts.
  const std::pair<PadControl, const char*> rows[] = {{PadControl::kUp, "8"},
                                                     {PadControl::kDown, "2"},
                                                     {PadControl::kLeft, "4"},
                                                     {PadControl::kRight, "6"},
                                                     {PadControl::kEscape, "\x1b"}};
  for (const auto& [control, text] : rows) {
    const auto key = KeyForPadControl(control);
    // Ends the test on an empty result, since the next line dereferences it.
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(KeyDownText(*key), std::optional<std::string>(text));
  }
  // The middle of the stick has no key, so callers must check before they dereference.
  EXPECT_FALSE(KeyForPadControl(PadControl::kNone).has_value());
}

// One thing done at a time, on the pad and on the keyboard alike.
struct Step {
  enum Kind { kPress, kRelease, kStick, kUnplug } kind;
  // Steps must be listed in ascending time: the loops that play them stop at the first one later
  // than the read.
  uint64_t timeMs;
  PadControl control = PadControl::kNone;  // kPress, kRelease
  int x = 0, y = 0;                        // kStick
};

// The key texts the steps give on a pad, read out at each of `readAt`.
std::vector<std::string> PadTexts(const std::vector<Step>& steps,
                                  const std::vector<uint64_t>& readAt) {
  // The pad puts its keys into this assembler and the texts are taken out of it here, so it is
  // declared first and outlives the pad.
  KeyTextAssembler keys;
  GamepadKeys pad(keys, 0);
  std::vector<std::string> texts;
  size_t next = 0;
  for (uint64_t read : readAt) {
    // `next` carries on from read to read, so each step is played once, before the first read at
    // or after its time. A release at 1600 is played at the read of 2000, but still with its own
    // time, 1600.
    for (; next < steps.size() && steps[next].timeMs <= read; ++next) {
      const Step& step = steps[next];
      switch (step.kind) {
        case Step::kPress:
        case Step::kRelease:
          pad.Button(step.control, step.kind == Step::kPress, step.timeMs);
          break;
        case Step::kStick:
          // The axes are told one after the other, so a swing passes through a mixed position.
          // From (0, -32768) to (32767, 0) the stick is at (32767, -32768) after this call; by
          // StickDirection's rule up still leads there, and right follows once y is 0.
          pad.StickX(step.x, step.timeMs);
          pad.StickY(step.y, step.timeMs);
          break;
        case Step::kUnplug:
          pad.Release(step.timeMs);
          break;
      }
    }
    // Time moves on only after the steps due by now are played, so that a release already made can
    // end its repeats.
    keys.Advance(read);
    // Take gives one key text at a time and an empty string when none is left.
    for (std::string text = keys.Take(); !text.empty(); text = keys.Take()) texts.push_back(text);
    // The mark closes each read, even an empty one, so comparing two lists compares when the texts
    // came as well as their order.
    texts.push_back("|");
  }
  return texts;
}

// The same key texts on the keyboard: each control's number pad key (or
// Escape) pressed and released.
std::vector<std::string> KeyboardTexts(const std::vector<std::pair<bool, Step>>& presses,
                                       const std::vector<uint64_t>& readAt) {
  KeyTextAssembler keys;
  std::vector<std::string> texts;
  size_t next = 0;
  for (uint64_t read : readAt) {
    for (; next < presses.size() && presses[next].second.timeMs <= read; ++next) {
      const auto& [down, step] = presses[next];
      // Each control gets an id of its own, so KeyUp ends the hold of that control while another
      // is still down.
      const int id = 0x60 + static_cast<int>(step.control);
      if (down) {
        // The control must be one that has a key; kNone would leave nothing to dereference.
        keys.KeyDown(*KeyForPadControl(step.control), id, step.timeMs);
      } else {
        keys.KeyUp(id, step.timeMs);
      }
    }
    keys.Advance(read);
    for (std::string text = keys.Take(); !text.empty(); text = keys.Take()) texts.push_back(text);
    texts.push_back("|");
  }
  return texts;
}

// The same hold told twice, as pad steps and as key presses; the two must give equal lists.
struct HoldCase {
  const char* what;
  std::vector<Step> pad;
  // The same on the keyboard: true for a key down.
  std::vector<std::pair<bool, Step>> keyboard;
};

TEST(GamepadKeys, AHoldRepeatsAsTheSameHoldOfAKeyDoes) {
  using P = PadControl;
  // Every case makes its last release by 2500. Texts due before that may still come out at 2600,
  // but the read at 4000 must be empty.
  const std::vector<uint64_t> readAt = {0, 100, 499, 500, 600, 1000, 1500, 2000, 2600, 4000};
  const HoldCase cases[] = {
      {"the d-pad's up held for 1.6 s",
       {{Step::kPress, 0, P::kUp}, {Step::kRelease, 1600, P::kUp}},
       {{true, {Step::kPress, 0, P::kUp}}, {false, {Step::kRelease, 1600, P::kUp}}}},
      {"the stick held left for 2.1 s",
       {{Step::kStick, 10, P::kNone, -32768, 0}, {Step::kStick, 2110, P::kNone, 0, 0}},
       {{true, {Step::kPress, 10, P::kLeft}}, {false, {Step::kRelease, 2110, P::kLeft}}}},
      {"the stick swung from up to right without a rest",
       {{Step::kStick, 0, P::kNone, 0, -32768},
        {Step::kStick, 700, P::kNone, 32767, 0},
        {Step::kStick, 1900, P::kNone, 0, 0}},
       {{true, {Step::kPress, 0, P::kUp}},
        {false, {Step::kRelease, 700, P::kUp}},
        {true, {Step::kPress, 700, P::kRight}},
        {false, {Step::kRelease, 1900, P::kRight}}}},
      {"up held, then left pressed over it: left takes over, up's release stops nothing",
       {{Step::kPress, 0, P::kUp},
        {Step::kPress, 600, P::kLeft},
        {Step::kRelease, 1000, P::kUp},
        {Step::kRelease, 2500, P::kLeft}},
       {{true, {Step::kPress, 0, P::kUp}},
        {true, {Step::kPress, 600, P::kLeft}},
        {false, {Step::kRelease, 1000, P::kUp}},
        {false, {Step::kRelease, 2500, P::kLeft}}}},
      {"B held repeats Escape",
       {{Step::kPress, 100, P::kEscape}, {Step::kRelease, 1200, P::kEscape}},
       {{true, {Step::kPress, 100, P::kEscape}}, {false, {Step::kRelease, 1200, P::kEscape}}}},
      {"a press told twice does not start the hold again",
       {{Step::kPress, 0, P::kDown},
        {Step::kPress, 450, P::kDown},
        {Step::kRelease, 900, P::kDown}},
       {{true, {Step::kPress, 0, P::kDown}}, {false, {Step::kRelease, 900, P::kDown}}}},
      {"the pad unplugged while the d-pad and the stick are held",
       {{Step::kPress, 0, P::kRight},
        {Step::kStick, 300, P::kNone, 0, 32767},
        {Step::kUnplug, 1500}},
       {{true, {Step::kPress, 0, P::kRight}},
        {true, {Step::kPress, 300, P::kDown}},
        {false, {Step::kRelease, 1500, P::kRight}},
        {false, {Step::kRelease, 1500, P::kDown}}}},
  };
  for (const HoldCase& c : cases) {
    const std::vector<std::string> pad = PadTexts(c.pad, readAt);
    // The keyboard's texts are the measure, so no repeat times are written out here.
    EXPECT_EQ(pad, KeyboardTexts(c.keyboard, readAt)) << c.what;
    // Something came, and nothing after the last release.
    EXPECT_GT(std::count_if(pad.begin(), pad.end(), [](const std::string& t) { return t != "|"; }),
              1)
        << c.what;
    EXPECT_EQ(pad.back(), "|") << c.what;
    // Two marks side by side at the end mean that the last read took nothing.
    EXPECT_EQ(pad[pad.size() - 2], "|") << c.what;
  }
}

TEST(GamepadKeys, TwoPadsHoldTheirOwnKeys) {
  KeyTextAssembler keys;
  GamepadKeys first(keys, 0), second(keys, 1);
  // Holds are told apart by id, so a shared id would let one release end another's hold.
  EXPECT_NE(first.KeyId(PadControl::kUp, false), second.KeyId(PadControl::kUp, false));
  EXPECT_NE(first.KeyId(PadControl::kUp, false), first.KeyId(PadControl::kUp, true));
  // Ids clear of the keyboard's HID usages.
  EXPECT_GE(first.KeyId(PadControl::kUp, false), 0x200);
  // The presses overlap: the first pad's from 0 to 200, the second's from 100 on.
  first.Button(PadControl::kUp, true, 0);
  second.Button(PadControl::kUp, true, 100);
  // The first pad's release is not the second's: the second's up repeats.
  first.Button(PadControl::kUp, false, 200);
  // Just long enough for the first repeat of the press made at 100.
  keys.Advance(100 + kRepeatDelayMs);
  std::vector<std::string> texts;
  for (std::string text = keys.Take(); !text.empty(); text = keys.Take()) texts.push_back(text);
  // Two presses and one repeat make three; a hold wrongly ended at 200 would leave two.
  EXPECT_EQ(texts, (std::vector<std::string>{"8", "8", "8"}));
}

}  // namespace
}  // namespace torveld::input
