#include "window/window_keyboard.h"

#include <algorithm>
#include <cstdio>

#include "window/sdl_library.h"
#include "window/window_display.h"

namespace torveld::display {
namespace {

// A wait with nothing due still wakes now and then; it never spins.
constexpr uint64_t kLongestWaitMs = 1000;

Key KeyAt(SDL_Scancode scancode) {
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return Key::kLetter;
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
    return static_cast<Key>(static_cast<int>(Key::kDigit1) + (scancode - SDL_SCANCODE_1));
  }
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
    return static_cast<Key>(static_cast<int>(Key::kF1) + (scancode - SDL_SCANCODE_F1));
  }
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
    return static_cast<Key>(static_cast<int>(Key::kPad1) + (scancode - SDL_SCANCODE_KP_1));
  }
  switch (scancode) {
    case SDL_SCANCODE_MINUS:
      return Key::kMinus;
    case SDL_SCANCODE_EQUALS:
      return Key::kEquals;
    case SDL_SCANCODE_RETURN:
      return Key::kEnter;
    case SDL_SCANCODE_BACKSPACE:
      return Key::kBackspace;
    case SDL_SCANCODE_TAB:
      return Key::kTab;
    case SDL_SCANCODE_ESCAPE:
      return Key::kEscape;
    case SDL_SCANCODE_PRINTSCREEN:
    case SDL_SCANCODE_SYSREQ:
      return Key::kPrintScreen;
    case SDL_SCANCODE_UP:
      return Key::kUp;
    case SDL_SCANCODE_DOWN:
      return Key::kDown;
    case SDL_SCANCODE_LEFT:
      return Key::kLeft;
    case SDL_SCANCODE_RIGHT:
      return Key::kRight;
    case SDL_SCANCODE_HOME:
      return Key::kHome;
    case SDL_SCANCODE_END:
      return Key::kEnd;
    case SDL_SCANCODE_PAGEUP:
      return Key::kPageUp;
    case SDL_SCANCODE_PAGEDOWN:
      return Key::kPageDown;
    case SDL_SCANCODE_INSERT:
      return Key::kInsert;
    case SDL_SCANCODE_DELETE:
      return Key::kDelete;
    case SDL_SCANCODE_KP_0:
      return Key::kPad0;
    case SDL_SCANCODE_KP_PERIOD:
      return Key::kPadPeriod;
    case SDL_SCANCODE_KP_ENTER:
      return Key::kPadEnter;
    case SDL_SCANCODE_KP_DIVIDE:
      return Key::kPadDivide;
    case SDL_SCANCODE_KP_MULTIPLY:
      return Key::kPadMultiply;
    case SDL_SCANCODE_KP_MINUS:
      return Key::kPadMinus;
    case SDL_SCANCODE_KP_PLUS:
      return Key::kPadPlus;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_MODE:
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_SCROLLLOCK:
    case SDL_SCANCODE_PAUSE:
    case SDL_SCANCODE_APPLICATION:
      return Key::kNoText;
    default:
      return Key::kOther;
  }
}

KeyEvent Translate(const SDL_Keysym& keysym) {
  KeyEvent event;
  event.key = KeyAt(keysym.scancode);
  if (event.key == Key::kLetter) {
    // The letter the layout puts on the key; where the layout has no Latin
    // letter there, the letter of its position.
    event.letter = (keysym.sym >= SDLK_a && keysym.sym <= SDLK_z)
                       ? static_cast<char>(keysym.sym)
                       : static_cast<char>('a' + (keysym.scancode - SDL_SCANCODE_A));
  }
  const Uint16 mod = keysym.mod;
  const bool altGr = (mod & (KMOD_RALT | KMOD_MODE)) != 0;
  event.shift = (mod & KMOD_SHIFT) != 0;
  event.alt = (mod & KMOD_LALT) != 0;
  event.ctrl = (mod & KMOD_CTRL) != 0 && !altGr;
  event.numLock = (mod & KMOD_NUM) != 0;
  return event;
}

}  // namespace

void WindowKeyboard::PumpEvents() {
  SDL_Event event;
  while (sdl().PollEvent(&event)) Handle(event);
}

void WindowKeyboard::Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      // Closing leaves as Escape does: what was typed before is moot.
      closed_ = true;
      assembler_.Discard();
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          window_.Repaint();
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          assembler_.StopRepeat();
          break;
        case SDL_WINDOWEVENT_CLOSE:
          closed_ = true;
          assembler_.Discard();
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      window_.ResetTextures();
      break;
    case SDL_KEYDOWN: {
      const uint64_t time = event.key.timestamp;
      if (event.key.repeat != 0) {
        assembler_.SystemRepeat(time);
        break;
      }
      const KeyEvent key = Translate(event.key.keysym);
      switch (CommandFor(key)) {
        case WindowCommand::kToggleFullscreen:
          window_.ToggleFullscreen();
          break;
        case WindowCommand::kScreenshot: {
          std::string why;
          const std::string path = window_.SaveScreenshot(&why);
          if (path.empty()) {
            std::fprintf(stderr, "torveld: the screenshot was not saved: %s\n", why.c_str());
          } else {
            std::fprintf(stderr, "torveld: screenshot saved as %s\n", path.c_str());
          }
          break;
        }
        case WindowCommand::kNone:
          break;
      }
      assembler_.KeyDown(key, event.key.keysym.scancode, time);
      break;
    }
    case SDL_KEYUP:
      assembler_.KeyUp(event.key.keysym.scancode, event.key.timestamp);
      break;
    case SDL_TEXTINPUT:
      assembler_.TypedText(event.text.text, event.text.timestamp);
      break;
    default:
      break;
  }
}

std::string WindowKeyboard::PollKey() {
  PumpEvents();
  assembler_.Advance(sdl().GetTicks64());
  // Once closed, every poll is Escape, so any wait for a key ends.
  if (closed_) return "\x1b";
  return assembler_.Take();
}

void WindowKeyboard::WaitForEvent() {
  uint64_t wait = kLongestWaitMs;
  if (const auto due = assembler_.NextRepeatMs()) {
    const uint64_t now = sdl().GetTicks64();
    if (*due <= now) return;
    wait = std::min(wait, *due - now);
  }
  SDL_Event event;
  if (sdl().WaitEventTimeout(&event, static_cast<int>(wait))) Handle(event);
}

void WindowKeyboard::WaitForKey() {
  if (closed_ || assembler_.HasText()) return;
  WaitForEvent();
}

void WindowKeyboard::DiscardPendingKeys() {
  PumpEvents();
  assembler_.Discard();
}

void WindowKeyboard::WaitForAnyKey() {
  for (;;) {
    PumpEvents();
    if (closed_) return;
    assembler_.Advance(sdl().GetTicks64());
    if (!assembler_.Take().empty()) return;
    WaitForEvent();
  }
}

}  // namespace torveld::display
