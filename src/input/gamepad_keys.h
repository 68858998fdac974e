// A gamepad's controls as keys of the PC keyboard.
//
// The directions of the d-pad and of the left stick are the number pad's 8,
// 2, 4 and 6 with Num Lock on (step forward, step back, turn left, turn
// right); the B button (the east one of the four face buttons) and Back are
// Escape. Every other control gives nothing. A control goes down and up as a
// key does, on the same KeyTextAssembler as the keyboard, so a held direction
// repeats as a held key does and one control acts at a time, as one key does.
//
// Nothing here knows the window library: the backend names the controls and
// hands in the stick's axes; the tests drive the same code with tables.
#pragma once

#include <cstdint>
#include <optional>

#include "input/key_mapping.h"

namespace torveld::input {

enum class PadControl : uint8_t {
  kUp,
  kDown,
  kLeft,
  kRight,
  kEscape,
  kNone,
};

// The key a control stands for; nothing for kNone.
std::optional<KeyEvent> KeyForPadControl(PadControl control);

// The stick's axes run from -32768 to 32767, up and left negative. A
// direction is taken once the stick leans past kStickPress along one axis
// (the axis it leans on most) and kept until it comes back within
// kStickRelease of the middle along that axis, so a thumb resting near the
// threshold does not chatter.
inline constexpr int kStickPress = 16384;
inline constexpr int kStickRelease = 8192;
PadControl StickDirection(int x, int y, PadControl current);

// One pad's controls on `keys`. `pad` tells its keys apart from another
// pad's and from the keyboard's (whose ids are 0..511).
class GamepadKeys {
 public:
  GamepadKeys(KeyTextAssembler& keys, int pad) : keys_(keys), pad_(pad) {}

  // A button of the pad went down or up (a d-pad direction or Escape).
  void Button(PadControl control, bool down, uint64_t timeMs);
  // The left stick moved: its axis `x` or `y`, with the other as last seen.
  void StickX(int x, uint64_t timeMs) { Stick(x, stickY_, timeMs); }
  void StickY(int y, uint64_t timeMs) { Stick(stickX_, y, timeMs); }
  // The pad went away: whatever it held is let go.
  void Release(uint64_t timeMs);

  // The id of `control` on this pad as the assembler sees it; the stick's
  // directions are ids of their own, apart from the d-pad's.
  int KeyId(PadControl control, bool stick) const;

 private:
  void Stick(int x, int y, uint64_t timeMs);

  KeyTextAssembler& keys_;
  int pad_;
  int stickX_ = 0, stickY_ = 0;
  PadControl stickDirection_ = PadControl::kNone;
  // The buttons held, by control.
  bool held_[static_cast<int>(PadControl::kNone)] = {};
};

}  // namespace torveld::input
