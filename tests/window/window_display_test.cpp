// The window backend driven through the window system's own event queue, on
// SDL's dummy video driver (no display needed): key events become key texts,
// closing the window gives Escape, the window's commands give no text. And the
// program without any display, or with SDL2 unloadable: one line naming
// --headless, then error 5; without a window SDL2 is never loaded.

#include "window/window_display.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/png_read.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/world.h"
#include "window/sdl_library.h"

namespace torveld::window {
namespace {

// Sets an environment variable for the test's duration, or removes it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class WindowDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window::WindowOptions options;
    options.scale = 2;
    try {
      window_ = window::OpenWindow(options);
    } catch (const std::runtime_error& why) {
      FAIL() << why.what();
    }
  }

  static void PushKey(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod) {
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = sym;
    event.key.keysym.mod = mod;
    window::sdl().PushEvent(&event);
  }
  // A press and release as the system sends it, with its typed text if any.
  static void Press(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = 0,
                    const char* typed = nullptr) {
    PushKey(SDL_KEYDOWN, scancode, sym, mod);
    if (typed != nullptr) {
      SDL_Event text{};
      text.type = SDL_TEXTINPUT;
      std::snprintf(text.text.text, sizeof text.text.text, "%s", typed);
      window::sdl().PushEvent(&text);
    }
    PushKey(SDL_KEYUP, scancode, sym, mod);
  }

  input::Keyboard& Keys() { return window_->Keys(); }

  ScopedEnv driver_{"SDL_VIDEODRIVER", "dummy"};
  std::unique_ptr<window::WindowDisplay> window_;
};

TEST_F(WindowDisplayTest, KeyEventsBecomeOneKeyTextEach) {
  Press(SDL_SCANCODE_6, SDLK_6, 0, "6");
  Press(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, "8");  // the typed 8 must not count twice
  Press(SDL_SCANCODE_KP_8, SDLK_KP_8, 0);
  Press(SDL_SCANCODE_KP_5, SDLK_KP_5, 0);  // nothing
  Press(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL);
  Press(SDL_SCANCODE_X, SDLK_x, KMOD_LALT, "x");
  Press(SDL_SCANCODE_F12, SDLK_F12, 0);
  // A German layout: the key at Y is z; AltGr+Q types @.
  Press(SDL_SCANCODE_Y, SDLK_z, KMOD_LSHIFT, "Z");
  Press(SDL_SCANCODE_Q, SDLK_q, KMOD_RALT | KMOD_LCTRL, "@");
  Press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0);
  const std::string expected[] = {"6",
                                  "8",
                                  std::string("\0H", 2),
                                  "\x03",
                                  std::string("\0-", 2),
                                  std::string("\0\x86", 2),
                                  "Z",
                                  "@",
                                  "\x1b"};
  for (const std::string& text : expected) EXPECT_EQ(Keys().PollKey(), text);
  EXPECT_EQ(Keys().PollKey(), "");
  EXPECT_FALSE(Keys().Exhausted());
}

TEST_F(WindowDisplayTest, TheSystemsRepeatsAreNotKeys) {
  PushKey(SDL_KEYDOWN, SDL_SCANCODE_4, SDLK_4, 0);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::snprintf(text.text.text, sizeof text.text.text, "4");
  window::sdl().PushEvent(&text);
  SDL_Event repeat{};
  repeat.type = SDL_KEYDOWN;
  repeat.key.repeat = 1;
  repeat.key.keysym.scancode = SDL_SCANCODE_4;
  window::sdl().PushEvent(&repeat);
  window::sdl().PushEvent(&text);
  PushKey(SDL_KEYUP, SDL_SCANCODE_4, SDLK_4, 0);
  EXPECT_EQ(Keys().PollKey(), "4");
  EXPECT_EQ(Keys().PollKey(), "");
}

TEST_F(WindowDisplayTest, ClosingTheWindowLeavesAsEscapeDoes) {
  Press(SDL_SCANCODE_6, SDLK_6, 0, "6");
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  window::sdl().PushEvent(&quit);
  // What was typed before the close is moot; every poll from now on is Escape.
  EXPECT_EQ(Keys().PollKey(), "\x1b");
  EXPECT_EQ(Keys().PollKey(), "\x1b");
  Keys().WaitForKey();     // returns at once
  Keys().WaitForAnyKey();  // so does the report's wait
}

TEST_F(WindowDisplayTest, TheReportsWaitTakesOneFreshKey) {
  Press(SDL_SCANCODE_6, SDLK_6, 0, "6");
  Keys().DiscardPendingKeys();
  EXPECT_EQ(Keys().PollKey(), "");
  Press(SDL_SCANCODE_A, SDLK_a, 0, "a");
  Press(SDL_SCANCODE_B, SDLK_b, 0, "b");
  Keys().WaitForAnyKey();
  EXPECT_EQ(Keys().PollKey(), "b");  // the wait took exactly one
}

TEST_F(WindowDisplayTest, PrintScreenSavesTheShownScreenAndGivesNoText) {
  testing::TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  window_->EnterGraphicsMode();
  for (int x = 0; x < 320; ++x) window_->VerticalLine(x, 0, 199, static_cast<uint8_t>(x));
  window_->Present();
  // Drawn but not presented: the screenshot is what the window shows.
  window_->VerticalLine(0, 0, 199, 200);
  Press(SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, 0);
  Press(SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, 0);
  EXPECT_EQ(Keys().PollKey(), "");
  std::filesystem::current_path(previous);

  testing::IndexedPicture first, second;
  ASSERT_TRUE(testing::ReadIndexedPng(dir.File("torveld-0000.png"), first));
  ASSERT_TRUE(testing::ReadIndexedPng(dir.File("torveld-0001.png"), second));
  EXPECT_EQ(first.width, 320);
  EXPECT_EQ(first.height, 200);
  EXPECT_EQ(first.At(0, 100), 0);
  EXPECT_EQ(first.At(77, 5), 77);
  EXPECT_EQ(first.pixels, second.pixels);
}

// Drawing never takes in the window's events: a Print Screen waiting in the
// queue is done at the next ask for a key, not in the middle of a frame.
TEST_F(WindowDisplayTest, DrawingAFrameRunsNoEventHandler) {
  testing::TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  window_->EnterGraphicsMode();
  Press(SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, 0);
  window_->Present();
  window_->TextDrawn();
  const bool savedWhileDrawing = std::filesystem::exists("torveld-0000.png");
  EXPECT_EQ(Keys().PollKey(), "");
  const bool savedAtTheKeyWait = std::filesystem::exists("torveld-0000.png");
  std::filesystem::current_path(previous);
  EXPECT_FALSE(savedWhileDrawing);
  EXPECT_TRUE(savedAtTheKeyWait);
}

TEST_F(WindowDisplayTest, AltEnterTogglesFullScreenAndGivesNoText) {
  ASSERT_FALSE(window_->Fullscreen());
  Press(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
  EXPECT_EQ(Keys().PollKey(), "");
  EXPECT_TRUE(window_->Fullscreen());
  Press(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_LALT);
  EXPECT_EQ(Keys().PollKey(), "");
  EXPECT_FALSE(window_->Fullscreen());
  Press(SDL_SCANCODE_RETURN, SDLK_RETURN, 0);
  EXPECT_EQ(Keys().PollKey(), "\r");
  EXPECT_FALSE(window_->Fullscreen());
}

TEST_F(WindowDisplayTest, ScaleIsInRealPixels) {
  const display::ScreenPlacement placement = window_->Placement();
  EXPECT_EQ(placement.picture, (display::PixelRect{0, 0, 640, 480}));
  EXPECT_EQ(placement.intermediate, (display::PixelSize{640, 400}));
}

// Without any display the program says so on one line that names
// --headless, and ends with run-time error 5.
TEST(NoDisplayTest, OneLineNamingHeadlessThenError5) {
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
  testing::TempDir dir;
  const testing::ProgramRun run =
      testing::RunProgram(TORVELD_BINARY, {"-C", dir.path().string()}, "", dir.path().string());
  EXPECT_EQ(run.status, 5);
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_NE(run.err.find("--headless"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Unzulässiger Funktionsaufruf in Modul TORVELD2 an Adresse"),
            std::string::npos)
      << run.out;
}

// SDL2 present but unloadable, as a broken install leaves it: a file of its
// name that is no library, found first on LD_LIBRARY_PATH. The world beside
// it is whole, so only the window library can stand in the way.
class BrokenSdlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    libraries_.Write(window::kSdlLibraryFile, "not a shared library");
    world_.Write("MAP.DAT", testing::ClosedMapText(8, 8, {{8, 10, 5}}));
    world_.Write("TEXTURE.DAT", testing::PatternTextureFile());
    world_.Write("TEXTURE.PAL", testing::TestPaletteFile());
  }
  testing::ProgramRun Run(std::vector<std::string> arguments) {
    ScopedEnv path("LD_LIBRARY_PATH", libraries_.path().c_str());
    return testing::RunProgram(TORVELD_BINARY, arguments, "", world_.path().string());
  }

  testing::TempDir libraries_, world_;
};

TEST_F(BrokenSdlTest, AWindowRunSaysWhyOnOneLineThenError5) {
  // The dummy driver would open a window if the library loaded.
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  const testing::ProgramRun run = Run({"--keys", ""});
  EXPECT_EQ(run.status, 5);
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_NE(run.err.find("--headless"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(window::kSdlLibraryFile), std::string::npos) << run.err;
}

// Only a window loads SDL: these runs succeed with the library unloadable.
TEST_F(BrokenSdlTest, RunsWithoutAWindowNeverLoadIt) {
  const testing::ProgramRun headless = Run({"--headless", "--keys", ""});
  EXPECT_EQ(headless.status, 0) << headless.err;
  EXPECT_EQ(headless.err, "");
  const testing::ProgramRun version = Run({"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_NE(version.out.find(TORVELD_VERSION), std::string::npos) << version.out;
}

}  // namespace
}  // namespace torveld::window
