#include "app/program.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/key_source.h"
#include "app/main_loop.h"
#include "app/report.h"
#include "app/session.h"
#include "display/display.h"
#include "display/keyboard.h"
#include "display/png_capture.h"
#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#ifdef TORVELD_HAVE_WINDOW
#include "display/sdl_display.h"
#endif

namespace torveld::app {

namespace {

// A frame that could not be written ends the run: a capture with holes in it
// would be worse than none.
struct FrameWriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes every frame as DIR/frame-NNNNN.png, numbered from 0.
class FrameWriter {
 public:
  explicit FrameWriter(std::string directory) : directory_(std::move(directory)) {}

  void Prepare() const {
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    if (!std::filesystem::is_directory(directory_)) {
      throw FrameWriteError("cannot create the frames directory " + directory_ +
                            (error ? ": " + error.message() : ""));
    }
  }

  void Write() {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05llu.png", static_cast<unsigned long long>(next_));
    std::string path = (std::filesystem::path(directory_) / name).string();
    if (!display::CaptureScreen(*display::screen, path)) {
      throw FrameWriteError("cannot write the frame " + path);
    }
    ++next_;
  }

 private:
  std::string directory_;
  unsigned long long next_ = 0;
};

std::unique_ptr<display::Keyboard> ChooseKeyboard(const ProgramOptions& options) {
  if (options.haveKeys) return TextKeys(options.keys);
  // Redirected standard input delivers the keys, with or without a window.
  if (options.headless || IsRedirected(STDIN_FILENO)) return HeadlessKeys();
  return nullptr;  // the window's own
}

// The screen of the run: the in-memory display for a headless run, else the
// window, whose own keyboard is offered in `windowKeys`. No window to be had
// is run-time error 5, with a line on standard error that says why.
std::unique_ptr<display::Display> OpenScreen(const ProgramOptions& options,
                                             display::Keyboard** windowKeys) {
  if (options.headless) return std::make_unique<display::Display>();
#ifdef TORVELD_HAVE_WINDOW
  display::WindowOptions windowOptions;
  windowOptions.fullscreen = options.fullscreen;
  windowOptions.integerScaling = options.integerScaling;
  windowOptions.squarePixels = options.squarePixels;
  windowOptions.screenshotAspect = options.screenshotAspect;
  windowOptions.scale = options.scale;
  std::string why;
  std::unique_ptr<display::WindowDisplay> window = display::OpenWindow(windowOptions, &why);
  if (!window) {
    std::fprintf(stderr,
                 "torveld: no window can be opened (%s); use --headless to run without one\n",
                 why.c_str());
    engine::Fail(engine::kIllegalFunctionCall);
  }
  *windowKeys = &window->Keys();
  return window;
#else
  (void)windowKeys;
  std::fprintf(stderr, "torveld: this build has no window; use --headless to run without one\n");
  engine::Fail(engine::kIllegalFunctionCall);
#endif
}

// Start-up and the main loop in a session on `screen`; a run-time error is
// reported while the session's screen and keyboard are still in place.
int RunSession(const ProgramOptions& options, display::Display& screen,
               display::Keyboard& keyboard, std::function<void()> frameDrawn) {
  Session session(screen, &keyboard, std::move(frameDrawn));
  try {
    StartUp(options.directory);
    MainLoop();
    return 0;
  } catch (const engine::RunTimeError& error) {
    return ReportRunTimeError(error);
  }
}

}  // namespace

int RunProgram(const ProgramOptions& options) {
  std::unique_ptr<display::Keyboard> keys = ChooseKeyboard(options);
  try {
    display::Keyboard* windowKeys = nullptr;
    std::unique_ptr<display::Display> screen = OpenScreen(options, &windowKeys);
    if (!keys && windowKeys == nullptr) keys = HeadlessKeys();
    display::Keyboard& keyboard = keys ? *keys : *windowKeys;
    FrameWriter frames(options.framesDirectory);
    std::function<void()> frameDrawn;
    if (!options.framesDirectory.empty()) {
      frames.Prepare();
      frameDrawn = [&frames] { frames.Write(); };
    }
    return RunSession(options, *screen, keyboard, std::move(frameDrawn));
  } catch (const engine::RunTimeError& error) {
    return ReportRunTimeError(error);
  } catch (const FrameWriteError& error) {
    std::fprintf(stderr, "torveld: %s\n", error.what());
    return 1;
  }
}

}  // namespace torveld::app
