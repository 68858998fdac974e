/*
 * Takes SDL's queued events and turns key presses, typed text and gamepad input into key texts.
 * PollKey, WaitForKey, DiscardPendingKeys and WaitForAnyKey reach the queue through PumpEvents or
 * WaitForEvent, and both pass what they get to Handle. Handle feeds the shared assembler_, or acts
 * on the window or the table of open pads; finished texts leave through assembler_.Take. closed_
 * is set there and not cleared again, and from then on polls answer Escape and waits return at
 * once.
 */
#include "window/window_keyboard.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "files/exit_cleanup.h"
#include "window/sdl_library.h"
#include "window/window_display.h"

namespace torveld::window {
namespace {

// A wait with nothing due still wakes now and then; it never spins.
constexpr uint64_t kLongestWaitMs = 1000;

// SDL's scancodes are the HID usages the key table is keyed by.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_KP_8 == 0x60 && SDL_SCANCODE_SYSREQ == 0x9A &&
              SDL_SCANCODE_LALT == input::kUsageLeftAlt && SDL_SCANCODE_RGUI == 0xE7);

input::Key KeyAt(SDL_Scancode scancode) {
  // SDL's own AltGr key has no HID usage.
  if (scancode == SDL_SCANCODE_MODE) return input::Key::kNoText;
  return input::KeyAtUsage(static_cast<uint16_t>(scancode));
}

input::KeyEvent Translate(const SDL_Keysym& keysym) {
  input::KeyEvent event;
  event.key = KeyAt(keysym.scancode);
  // The letter the layout puts on the key; where the layout has no Latin
  // letter there, the letter of its position.
  event.letter = input::LetterAt(static_cast<uint16_t>(keysym.scancode),
                                 keysym.sym > 0 ? static_cast<char32_t>(keysym.sym) : 0);
  const Uint16 mod = keysym.mod;
  // Some systems report AltGr as Ctrl plus right Alt. With KMOD_LCTRL and KMOD_RALT both set,
  // altGr is true, so ctrl and alt both come out false and a character typed with AltGr is not
  // taken for a Ctrl or Alt combination.
  const bool altGr = (mod & (KMOD_RALT | KMOD_MODE)) != 0;
  event.shift = (mod & KMOD_SHIFT) != 0;
  event.alt = (mod & KMOD_LALT) != 0;
  event.ctrl = (mod & KMOD_CTRL) != 0 && !altGr;
  event.numLock = (mod & KMOD_NUM) != 0;
  return event;
}

// The pad's controls that give keys; every other one gives nothing.
input::PadControl ControlOfButton(uint8_t button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return input::PadControl::kUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return input::PadControl::kDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return input::PadControl::kLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return input::PadControl::kRight;
    case SDL_CONTROLLER_BUTTON_B:
    case SDL_CONTROLLER_BUTTON_BACK:
      return input::PadControl::kEscape;
    default:
      return input::PadControl::kNone;
  }
}

}  // namespace

// WindowDisplay's destructor has closed the pads before it shuts SDL down, and this member is
// destroyed after that. The table is empty by then, so the second call makes no SDL call.
WindowKeyboard::~WindowKeyboard() {
  CloseGamepads();
}

void WindowKeyboard::CloseGamepads() {
  for (auto& [instance, pad] : pads_) sdl().GameControllerClose(pad.controller);
  pads_.clear();
}

void WindowKeyboard::PadAdded(int deviceIndex) {
  SDL_GameController* controller = sdl().GameControllerOpen(deviceIndex);
  if (controller == nullptr) {
    std::fprintf(stderr, "torveld: the gamepad cannot be used: %s\n", sdl().GetError());
    return;
  }
  // The added event names a pad by its device index, but removal, button and axis events carry the
  // instance id, so the table is keyed by that.
  const int instance = sdl().JoystickInstanceID(sdl().GameControllerGetJoystick(controller));
  if (pads_.count(instance) != 0) {  // told of twice: it is open already
    // SDL counts the opens of a controller; this gives back only the second one, and the entry in
    // the table stays usable.
    sdl().GameControllerClose(controller);
    return;
  }
  // Numbers are not reused: a first pad gets 0, and after it is unplugged and plugged in again it
  // gets 1.
  pads_.emplace(instance, OpenPad{controller, input::GamepadKeys(assembler_, nextPad_++)});
}

void WindowKeyboard::PadRemoved(int instance, uint64_t timeMs) {
  const auto pad = pads_.find(instance);
  if (pad == pads_.end()) return;
  // Release has to come before the erase, which destroys the pad's keys; afterwards PadKeys finds
  // nothing for this instance, and late button events are dropped.
  pad->second.keys.Release(timeMs);
  sdl().GameControllerClose(pad->second.controller);
  pads_.erase(pad);
}

// Null for a pad that is not open. The pointer holds until that pad's entry is erased; adding
// other pads does not move it.
input::GamepadKeys* WindowKeyboard::PadKeys(int instance) {
  const auto pad = pads_.find(instance);
  return pad == pads_.end() ? nullptr : &pad->second.keys;
}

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
          // A key held while another window takes the focus must not go on repeating here.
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
      // Repeats leave before CommandFor is asked, so holding down the full-screen or screenshot
      // key acts once.
      if (event.key.repeat != 0) {
        assembler_.SystemRepeat(time);
        break;
      }
      const input::KeyEvent key = Translate(event.key.keysym);
      switch (input::CommandFor(key)) {
        case input::WindowCommand::kToggleFullscreen:
          window_.ToggleFullscreen();
          break;
        case input::WindowCommand::kScreenshot: {
          try {
            const std::string path = window_.SaveScreenshot();
            std::fprintf(stderr, "torveld: screenshot saved as %s\n", path.c_str());
            window_.ClearPassingNote();
          } catch (const std::runtime_error& why) {
            // The prefix is for standard error; TitleWith cuts it off again for the title.
            const std::string line =
                std::string("torveld: the screenshot was not saved: ") + why.what();
            std::fprintf(stderr, "%s\n", line.c_str());
            window_.ShowPassingNote(line);
          }
          break;
        }
        case input::WindowCommand::kNone:
          break;
      }
      // The breaks above leave only the inner switch, so a key that was a window command reaches
      // the assembler too.
      assembler_.KeyDown(key, event.key.keysym.scancode, time);
      break;
    }
    case SDL_KEYUP:
      assembler_.KeyUp(event.key.keysym.scancode, event.key.timestamp);
      break;
    case SDL_TEXTINPUT:
      // The text a press produces comes as an event of its own, apart from its SDL_KEYDOWN; the
      // assembler is given both.
      assembler_.TypedText(event.text.text, event.text.timestamp);
      break;
    case SDL_JOYDEVICEADDED:
      // A pad the game controller interface has a mapping for comes again
      // as a controller; any other is not used.
      if (sdl().IsGameController(event.jdevice.which) != SDL_TRUE) {
        const char* name = sdl().JoystickNameForIndex(event.jdevice.which);
        std::fprintf(stderr,
                     "torveld: the gamepad \"%s\" has no known mapping of its buttons; it is "
                     "ignored\n",
                     name != nullptr ? name : "without a name");
      }
      break;
    case SDL_CONTROLLERDEVICEADDED:
      PadAdded(event.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      PadRemoved(event.cdevice.which, event.cdevice.timestamp);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (input::GamepadKeys* pad = PadKeys(event.cbutton.which)) {
        pad->Button(ControlOfButton(event.cbutton.button), event.type == SDL_CONTROLLERBUTTONDOWN,
                    event.cbutton.timestamp);
      }
      break;
    case SDL_CONTROLLERAXISMOTION:
      if (input::GamepadKeys* pad = PadKeys(event.caxis.which)) {
        if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
          pad->StickX(event.caxis.value, event.caxis.timestamp);
        } else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
          pad->StickY(event.caxis.value, event.caxis.timestamp);
        }
      }
      break;
    default:
      break;
  }
}

std::string WindowKeyboard::PollKey() {
  PumpEvents();
  // The queue is emptied first, so a release already waiting there reaches the assembler before
  // the clock can bring a repeat due.
  assembler_.Advance(sdl().GetTicks64());
  // Once closed, every poll is Escape, so any wait for a key ends.
  if (closed_) return "\x1b";
  return assembler_.Take();
}

void WindowKeyboard::WaitForEvent() {
  uint64_t wait = kLongestWaitMs;
  if (const auto due = assembler_.NextRepeatMs()) {
    const uint64_t now = sdl().GetTicks64();
    // Besides skipping a needless sleep, this keeps the unsigned subtraction below from wrapping.
    // With now at 5200, a repeat due at 5250 gives a wait of 50 ms, and one due at 9000 is cut to
    // 1000.
    if (*due <= now) return;
    wait = std::min(wait, *due - now);
  }
  SDL_Event event;
  if (sdl().WaitEventTimeout(&event, static_cast<int>(wait))) Handle(event);
}

// May return with no key ready, after a single event of any kind or a timeout, so the caller has
// to poll and wait again.
void WindowKeyboard::WaitForKey() {
  if (closed_ || assembler_.HasText()) return;
  WaitForEvent();
}

void WindowKeyboard::DiscardPendingKeys() {
  // Keys still in SDL's queue have to reach the assembler first, or they would turn up after the
  // discard. A close request met here still counts.
  PumpEvents();
  assembler_.Discard();
}

void WindowKeyboard::WaitForAnyKey() {
  for (;;) {
    PumpEvents();
    // Looked at on every pass; as a wait lasts at most kLongestWaitMs, a signal is noticed within
    // about a second even when no event comes.
    if (closed_ || files::EndSignal() != 0) return;  // a signal ends the run
    assembler_.Advance(sdl().GetTicks64());
    // The key text that ends the wait is used up here and does not reach a later PollKey.
    if (!assembler_.Take().empty()) return;
    WaitForEvent();
  }
}

}  // namespace torveld::window
