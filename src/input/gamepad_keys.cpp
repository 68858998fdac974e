/*
 * Turns changes of a pad's buttons and stick into key presses and releases on the shared
 * KeyTextAssembler. Button and Stick each remember what is down, so repeated reports of one state
 * send nothing further. Stick passes its held direction to StickDirection, whose answer depends on
 * it.
 */
#include "input/gamepad_keys.h"

#include <cstdlib>

namespace torveld::input {

namespace {

// The keyboard's ids are the HID usages, below 512; the pads' come after.
constexpr int kFirstPadKeyId = 0x10000;
// Controls 0..4 fit below the stick's offset of 8, so ids never overlap: pad 1's stick held left
// is 0x10000 + 16 + 8 + 2 = 0x1001A.
constexpr int kKeyIdsPerPad = 16;

}  // namespace

std::optional<KeyEvent> KeyForPadControl(PadControl control) {
  KeyEvent event;
  // With Num Lock on, the assembler gives the digit, such as "8", instead of a cursor code; Escape
  // ignores it.
  event.numLock = true;
  switch (control) {
    case PadControl::kUp:
      event.key = Key::kPad8;
      return event;
    case PadControl::kDown:
      event.key = Key::kPad2;
      return event;
    case PadControl::kLeft:
      event.key = Key::kPad4;
      return event;
    case PadControl::kRight:
      event.key = Key::kPad6;
      return event;
    case PadControl::kEscape:
      event.key = Key::kEscape;
      return event;
    case PadControl::kNone:
      break;
  }
  return std::nullopt;
}

PadControl StickDirection(int x, int y, PadControl current) {
  // The direction held stays while the stick leans that way past the release.
  switch (current) {
    case PadControl::kUp:
      if (y <= -kStickRelease && std::abs(y) >= std::abs(x)) return current;
      break;
    case PadControl::kDown:
      if (y >= kStickRelease && std::abs(y) >= std::abs(x)) return current;
      break;
    case PadControl::kLeft:
      if (x <= -kStickRelease && std::abs(x) >= std::abs(y)) return current;
      break;
    case PadControl::kRight:
      if (x >= kStickRelease && std::abs(x) >= std::abs(y)) return current;
      break;
    default:
      break;
  }
  const int ax = std::abs(x), ay = std::abs(y);
  // A perfect diagonal from rest goes to the horizontal: (20000, -20000) gives kRight.
  if (ax >= ay && ax >= kStickPress) return x < 0 ? PadControl::kLeft : PadControl::kRight;
  if (ay > ax && ay >= kStickPress) return y < 0 ? PadControl::kUp : PadControl::kDown;
  return PadControl::kNone;
}

int GamepadKeys::KeyId(PadControl control, bool stick) const {
  return kFirstPadKeyId + pad_ * kKeyIdsPerPad + (stick ? 8 : 0) + static_cast<int>(control);
}

void GamepadKeys::Button(PadControl control, bool down, uint64_t timeMs) {
  const auto key = KeyForPadControl(control);
  if (!key) return;
  // kNone has returned above, so the index stays inside held_.
  bool& held = held_[static_cast<int>(control)];
  if (down == held) return;  // a press already seen, or a release of nothing
  held = down;
  if (down) {
    keys_.KeyDown(*key, KeyId(control, false), timeMs);
  } else {
    keys_.KeyUp(KeyId(control, false), timeMs);
  }
}

void GamepadKeys::Stick(int x, int y, uint64_t timeMs) {
  stickX_ = x;
  stickY_ = y;
  const PadControl direction = StickDirection(x, y, stickDirection_);
  if (direction == stickDirection_) return;
  // The old direction goes up first, because KeyUp also clears the dropping of typed text that the
  // new KeyDown sets.
  if (stickDirection_ != PadControl::kNone) keys_.KeyUp(KeyId(stickDirection_, true), timeMs);
  stickDirection_ = direction;
  if (const auto key = KeyForPadControl(direction)) {
    keys_.KeyDown(*key, KeyId(direction, true), timeMs);
  }
}

void GamepadKeys::Release(uint64_t timeMs) {
  for (int i = 0; i < static_cast<int>(PadControl::kNone); ++i) {
    Button(static_cast<PadControl>(i), false, timeMs);
  }
  // Centring also clears both stored axes, so a later StickX does not combine with an old y.
  Stick(0, 0, timeMs);
}

}  // namespace torveld::input
