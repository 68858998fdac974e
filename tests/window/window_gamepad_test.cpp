// The window's gamepads, for real: SDL's virtual joysticks plugged into the
// game controller interface of an open window on an X server, their buttons
// and stick moved through SDL, and the key texts taken from the window's
// keyboard as the program takes them. Run under xvfb-run (see CMakeLists).

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input/key_mapping.h"
#include "window/sdl_library.h"
#include "window/window_display.h"

namespace torveld::window {
namespace {

// What only a test does to SDL: plug in and work virtual pads. Taken from the
// library the window opened (the same one, already loaded).
struct VirtualPads {
  decltype(&SDL_JoystickAttachVirtualEx) attach;
  decltype(&SDL_JoystickDetachVirtual) detach;
  decltype(&SDL_JoystickOpen) open;
  decltype(&SDL_JoystickClose) close;
  decltype(&SDL_JoystickSetVirtualButton) setButton;
  decltype(&SDL_JoystickSetVirtualAxis) setAxis;
  decltype(&SDL_JoystickGetDeviceGUID) deviceGuid;
  decltype(&SDL_JoystickGetGUIDString) guidString;
  decltype(&SDL_GameControllerAddMapping) addMapping;
  decltype(&SDL_NumJoysticks) count;
  decltype(&SDL_JoystickGetDeviceInstanceID) instanceOf;
};

template <typename Function>
void Take(void* library, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(dlsym(library, name));
  if (slot == nullptr) throw std::runtime_error(std::string("SDL2 has no ") + name);
}

VirtualPads LoadVirtualPads() {
  void* library = dlopen(kSdlLibraryFile, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (library == nullptr) throw std::runtime_error("SDL2 is not loaded");
  VirtualPads pads{};
  Take(library, "SDL_JoystickAttachVirtualEx", pads.attach);
  Take(library, "SDL_JoystickDetachVirtual", pads.detach);
  Take(library, "SDL_JoystickOpen", pads.open);
  Take(library, "SDL_JoystickClose", pads.close);
  Take(library, "SDL_JoystickSetVirtualButton", pads.setButton);
  Take(library, "SDL_JoystickSetVirtualAxis", pads.setAxis);
  Take(library, "SDL_JoystickGetDeviceGUID", pads.deviceGuid);
  Take(library, "SDL_JoystickGetGUIDString", pads.guidString);
  Take(library, "SDL_GameControllerAddMapping", pads.addMapping);
  Take(library, "SDL_NumJoysticks", pads.count);
  Take(library, "SDL_JoystickGetDeviceInstanceID", pads.instanceOf);
  return pads;
}

// Every wait of the test has this limit; reaching it is a failure, never a
// measurement.
constexpr uint64_t kPatienceMs = 10000;

class WindowGamepadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowOptions options;
    options.scale = 1;
    try {
      window_ = OpenWindow(options);
      pads_ = LoadVirtualPads();
    } catch (const std::runtime_error& why) {
      FAIL() << why.what();
    }
    Keys().DiscardPendingKeys();
  }
  void TearDown() override {
    for (SDL_Joystick* joystick : opened_) pads_.close(joystick);
    for (int i = pads_.count ? pads_.count() - 1 : -1; i >= 0; --i) pads_.detach(i);
    window_.reset();
  }

  WindowKeyboard& Keys() { return window_->Keys(); }

  // A virtual pad plugged in; its handle to move its controls.
  // An ordinary USB pad names its maker and model; the mappings go by them.
  SDL_Joystick* Plug(Uint16 type, const char* name, int axes, int buttons) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = type;
    desc.naxes = static_cast<Uint16>(axes);
    desc.nbuttons = static_cast<Uint16>(buttons);
    desc.name = name;
    desc.vendor_id = 0x7e57;
    desc.product_id = static_cast<Uint16>(0x100 + type);
    const int index = pads_.attach(&desc);
    EXPECT_GE(index, 0) << sdl().GetError();
    if (index < 0) return nullptr;
    SDL_Joystick* joystick = pads_.open(index);
    EXPECT_NE(joystick, nullptr) << sdl().GetError();
    if (joystick != nullptr) opened_.push_back(joystick);
    return joystick;
  }
  SDL_Joystick* PlugGameController(const char* name = "Torveld test pad") {
    return Plug(SDL_JOYSTICK_TYPE_GAMECONTROLLER, name, SDL_CONTROLLER_AXIS_MAX,
                SDL_CONTROLLER_BUTTON_MAX);
  }

  // The window's keyboard takes in events until `done` holds.
  bool PumpUntil(const std::function<bool()>& done) {
    const uint64_t deadline = sdl().GetTicks64() + kPatienceMs;
    while (!done()) {
      if (sdl().GetTicks64() > deadline) return false;
      waiting_.push_back(Keys().PollKey());
      if (waiting_.back().empty()) waiting_.pop_back();
      if (!done()) Keys().WaitForKey();
    }
    return true;
  }

  // The next key text, waiting for it as the program does.
  std::string NextKey() {
    PumpUntil([this] { return !waiting_.empty(); });
    if (waiting_.empty()) return "(no key text within the test's patience)";
    std::string text = waiting_.front();
    waiting_.erase(waiting_.begin());
    return text;
  }

  // The key texts waiting now, after the events that have come.
  std::vector<std::string> KeysNow() {
    for (std::string text = Keys().PollKey(); !text.empty(); text = Keys().PollKey()) {
      waiting_.push_back(text);
    }
    std::vector<std::string> texts;
    texts.swap(waiting_);
    return texts;
  }

  bool WaitForPads(size_t count) {
    return PumpUntil([this, count] { return Keys().Gamepads() == count; });
  }

  std::unique_ptr<WindowDisplay> window_;
  VirtualPads pads_{};
  std::vector<SDL_Joystick*> opened_;
  std::vector<std::string> waiting_;
};

// The number pad's text of a digit key, as a keyboard press gives it.
std::string PadDigitText(input::Key key) {
  input::KeyEvent event;
  event.key = key;
  event.numLock = true;
  return input::KeyDownText(event).value_or("(none)");
}

struct ControlCase {
  const char* what;
  bool stick;
  int control;  // a button, or the stick's axis
  int value;    // the axis' lean
  input::Key key;
};

TEST_F(WindowGamepadTest, APadPluggedInWhileTheWindowIsOpenWalksAtOnce) {
  SDL_Joystick* pad = PlugGameController();
  ASSERT_NE(pad, nullptr);
  ASSERT_TRUE(WaitForPads(1)) << "the pad plugged in was not opened";
  const ControlCase cases[] = {
      {"d-pad up", false, SDL_CONTROLLER_BUTTON_DPAD_UP, 1, input::Key::kPad8},
      {"d-pad down", false, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1, input::Key::kPad2},
      {"d-pad left", false, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1, input::Key::kPad4},
      {"d-pad right", false, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1, input::Key::kPad6},
      {"stick up", true, SDL_CONTROLLER_AXIS_LEFTY, -32768, input::Key::kPad8},
      {"stick down", true, SDL_CONTROLLER_AXIS_LEFTY, 32767, input::Key::kPad2},
      {"stick left", true, SDL_CONTROLLER_AXIS_LEFTX, -30000, input::Key::kPad4},
      {"stick right", true, SDL_CONTROLLER_AXIS_LEFTX, 20000, input::Key::kPad6},
      {"B", false, SDL_CONTROLLER_BUTTON_B, 1, input::Key::kEscape},
      {"Back", false, SDL_CONTROLLER_BUTTON_BACK, 1, input::Key::kEscape},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Controls that give nothing first: the right stick, A, X, Y, Start.
    pads_.setAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX, -32768);
    for (int button : {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y,
                       SDL_CONTROLLER_BUTTON_START}) {
      pads_.setButton(pad, button, 1);
    }
    if (c.stick) {
      pads_.setAxis(pad, c.control, c.value);
    } else {
      pads_.setButton(pad, c.control, 1);
    }
    input::KeyEvent event;
    event.key = c.key;
    event.numLock = true;
    const std::string expected = input::KeyDownText(event).value_or("(none)");
    EXPECT_EQ(NextKey(), expected);
    if (c.stick) {
      pads_.setAxis(pad, c.control, 0);
    } else {
      pads_.setButton(pad, c.control, 0);
    }
    pads_.setAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX, 0);
    for (int button : {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y,
                       SDL_CONTROLLER_BUTTON_START}) {
      pads_.setButton(pad, button, 0);
    }
    // Whatever came after (a repeat on a slow machine) is the same key.
    for (const std::string& later : KeysNow()) EXPECT_EQ(later, expected);
  }
  EXPECT_EQ(PadDigitText(input::Key::kPad8), "8");
}

TEST_F(WindowGamepadTest, AHeldDirectionRepeatsAsAHeldKeyAndStopsWhenLetGo) {
  SDL_Joystick* pad = PlugGameController();
  ASSERT_NE(pad, nullptr);
  ASSERT_TRUE(WaitForPads(1));
  struct Hold {
    const char* what;
    bool stick;
    int control, value;
    const char* text;
  };
  const Hold holds[] = {
      {"d-pad left", false, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1, "4"},
      {"stick down", true, SDL_CONTROLLER_AXIS_LEFTY, 32767, "2"},
  };
  for (const Hold& hold : holds) {
    SCOPED_TRACE(hold.what);
    const uint64_t before = sdl().GetTicks64();
    if (hold.stick) {
      pads_.setAxis(pad, hold.control, hold.value);
    } else {
      pads_.setButton(pad, hold.control, hold.value);
    }
    // The press and three repeats: the third repeat is not due before the
    // delay and two intervals have passed since the press.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(NextKey(), hold.text) << "text " << i;
    const uint64_t earliest =
        before + input::kRepeatDelayMs + 2 * 10000 / input::kRepeatsPerTenSeconds;
    EXPECT_GE(sdl().GetTicks64(), earliest);
    if (hold.stick) {
      pads_.setAxis(pad, hold.control, 0);
    } else {
      pads_.setButton(pad, hold.control, 0);
    }
    for (const std::string& later : KeysNow()) EXPECT_EQ(later, hold.text);
    // Let go, nothing more comes, however long one waits for it.
    const uint64_t quietUntil = sdl().GetTicks64() + input::kRepeatDelayMs;
    PumpUntil([&] { return sdl().GetTicks64() >= quietUntil; });
    EXPECT_TRUE(KeysNow().empty());
  }
}

TEST_F(WindowGamepadTest, APadUnpluggedWhileHeldLetsGoOfItsDirection) {
  SDL_Joystick* pad = PlugGameController();
  ASSERT_NE(pad, nullptr);
  ASSERT_TRUE(WaitForPads(1));
  pads_.setButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
  EXPECT_EQ(NextKey(), "8");
  for (SDL_Joystick* joystick : opened_) pads_.close(joystick);
  opened_.clear();
  ASSERT_EQ(pads_.detach(0), 0) << sdl().GetError();
  ASSERT_TRUE(WaitForPads(0)) << "the pad unplugged stays open";
  KeysNow();  // a repeat that came due before the pad went
  const uint64_t quietUntil = sdl().GetTicks64() + 2 * input::kRepeatDelayMs;
  PumpUntil([&] { return sdl().GetTicks64() >= quietUntil; });
  EXPECT_TRUE(KeysNow().empty()) << "the unplugged pad's direction still repeats";
  // Plugged in again, it works again.
  pad = PlugGameController();
  ASSERT_TRUE(WaitForPads(1));
  pads_.setButton(pad, SDL_CONTROLLER_BUTTON_B, 1);
  EXPECT_EQ(NextKey(), "\x1b");
}

TEST_F(WindowGamepadTest, APadWithoutAKnownMappingIsIgnoredWithOneNote) {
  testing::internal::CaptureStderr();
  SDL_Joystick* odd = Plug(SDL_JOYSTICK_TYPE_UNKNOWN, "Odd stick 3000", 3, 7);
  ASSERT_NE(odd, nullptr);
  // A mapped pad plugged in after it: once that one is open, the odd one
  // has been seen too.
  SDL_Joystick* pad = PlugGameController();
  ASSERT_TRUE(WaitForPads(1));
  for (int button = 0; button < 7; ++button) pads_.setButton(odd, button, 1);
  for (int axis = 0; axis < 3; ++axis) pads_.setAxis(odd, axis, -32768);
  pads_.setButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
  EXPECT_EQ(NextKey(), "6") << "the unmapped pad gave a key text";
  const std::string errors = testing::internal::GetCapturedStderr();
  const std::string note =
      "torveld: the gamepad \"Odd stick 3000\" has no known mapping of its buttons; it is "
      "ignored\n";
  EXPECT_EQ(errors, note);
  EXPECT_EQ(Keys().Gamepads(), 1u);

  // Given a mapping for its maker, model and name (as SDL_GAMECONTROLLERCONFIG
  // gives one), the same pad plugged in again is a gamepad at once.
  int oddIndex = -1;
  for (int i = 0; i < pads_.count(); ++i) {
    if (std::string(sdl().JoystickNameForIndex(i)) == "Odd stick 3000") oddIndex = i;
  }
  ASSERT_GE(oddIndex, 0);
  char guid[64] = {};
  pads_.guidString(pads_.deviceGuid(oddIndex), guid, sizeof guid);
  const std::string mapping = std::string(guid) +
                              ",Odd stick 3000,a:b0,b:b1,back:b2,dpup:b3,dpdown:b4,dpleft:b5,"
                              "dpright:b6,leftx:a0,lefty:a1,platform:Linux,";
  ASSERT_GE(pads_.addMapping(mapping.c_str()), 0) << sdl().GetError();
  for (auto joystick = opened_.begin(); joystick != opened_.end(); ++joystick) {
    if (*joystick == odd) {
      pads_.close(odd);
      opened_.erase(joystick);
      break;
    }
  }
  ASSERT_EQ(pads_.detach(oddIndex), 0) << sdl().GetError();
  testing::internal::CaptureStderr();
  odd = Plug(SDL_JOYSTICK_TYPE_UNKNOWN, "Odd stick 3000", 3, 7);
  ASSERT_NE(odd, nullptr);
  ASSERT_TRUE(WaitForPads(2)) << "the pad with a mapping was not opened";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  KeysNow();
  pads_.setButton(odd, 4, 1);  // its d-pad down
  EXPECT_EQ(NextKey(), "2");
  pads_.setButton(odd, 4, 0);
  pads_.setButton(odd, 1, 1);  // its B
  EXPECT_EQ(NextKey(), "\x1b");
  pads_.setButton(odd, 1, 0);
  pads_.setAxis(odd, 0, -32768);  // its stick left
  EXPECT_EQ(NextKey(), "4");
}

// A pad plugged in before the window opens (the joysticks started first,
// as by another part of the process) is a pad of the window's from its first
// look at the events.
class WindowGamepadPluggedBeforeTest : public WindowGamepadTest {
 protected:
  void SetUp() override {
    try {
      LoadSdl();
      ASSERT_EQ(sdl().InitSubSystem(SDL_INIT_JOYSTICK), 0) << sdl().GetError();
      pads_ = LoadVirtualPads();
      pad_ = PlugGameController("Torveld pad plugged in first");
      WindowOptions options;
      options.scale = 1;
      window_ = OpenWindow(options);
    } catch (const std::runtime_error& why) {
      FAIL() << why.what();
    }
  }
  SDL_Joystick* pad_ = nullptr;
};

TEST_F(WindowGamepadPluggedBeforeTest, WorksFromTheStart) {
  ASSERT_NE(pad_, nullptr);
  ASSERT_TRUE(WaitForPads(1)) << "the pad plugged in before the window was not opened";
  pads_.setButton(pad_, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
  EXPECT_EQ(NextKey(), "2");
  pads_.setButton(pad_, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0);
  pads_.setButton(pad_, SDL_CONTROLLER_BUTTON_BACK, 1);
  EXPECT_EQ(NextKey(), "\x1b");
}

}  // namespace
}  // namespace torveld::window
