#include "app/program.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/key_source.h"
#include "app/main_loop.h"
#include "app/report.h"
#include "display/display.h"
#include "display/keyboard.h"
#include "display/png_capture.h"
#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#ifdef TORVELD_HAVE_WINDOW
#include "window/window_display.h"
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

// The end step: the display goes back to the 80 x 25 text screen the program
// started on, the arrays are released.
void EndStep() {
  if (display::screen != nullptr && display::screen->CurrentMode() != display::Mode::kText80) {
    display::screen->EnterTextMode();
    display::screen->SetTextWidth80();
  }
  engine::ReleaseArrays();
}

std::unique_ptr<display::Keyboard> ChooseKeyboard(const ProgramOptions& options) {
  if (options.haveKeys) return TextKeys(options.keys);
  // Redirected standard input delivers the keys, with or without a window.
  if (options.headless || IsRedirected(STDIN_FILENO)) return HeadlessKeys();
  return nullptr;  // the window's own
}

}  // namespace

int RunProgram(const ProgramOptions& options) {
  std::unique_ptr<display::Display> memoryDisplay;
#ifdef TORVELD_HAVE_WINDOW
  std::unique_ptr<display::WindowDisplay> window;
#endif
  std::unique_ptr<display::Keyboard> keys = ChooseKeyboard(options);
  display::keyboard = keys.get();
  FrameWriter frames(options.framesDirectory);
  int status = 0;
  try {
    if (options.headless) {
      memoryDisplay = std::make_unique<display::Display>();
      display::screen = memoryDisplay.get();
    } else {
#ifdef TORVELD_HAVE_WINDOW
      display::WindowOptions windowOptions;
      windowOptions.fullscreen = options.fullscreen;
      windowOptions.integerScaling = options.integerScaling;
      windowOptions.squarePixels = options.squarePixels;
      windowOptions.screenshotAspect = options.screenshotAspect;
      windowOptions.scale = options.scale;
      std::string why;
      window = display::OpenWindow(windowOptions, &why);
      if (!window) {
        std::fprintf(stderr,
                     "torveld: no window can be opened (%s); use --headless to run without "
                     "one\n",
                     why.c_str());
        engine::Fail(engine::kIllegalFunctionCall);
      }
      display::screen = window.get();
      if (display::keyboard == nullptr) {
        display::keyboard = &window->Keys();
      } else {
        keys = display::KeysBesideWindow(window->Keys(), std::move(keys));
        display::keyboard = keys.get();
      }
#else
      std::fprintf(stderr,
                   "torveld: this build has no window; use --headless to run without one\n");
      engine::Fail(engine::kIllegalFunctionCall);
#endif
    }
    if (display::keyboard == nullptr) {
      keys = HeadlessKeys();
      display::keyboard = keys.get();
    }
    if (!options.framesDirectory.empty()) {
      frames.Prepare();
      frameDrawn = [&frames] { frames.Write(); };
    }
    StartUp(options.directory);
    if (MainLoop() == LoopEnd::kEscape) ExitSequence();
  } catch (const engine::RunTimeError& error) {
    status = ReportRunTimeError(error);
  } catch (const FrameWriteError& error) {
    std::fprintf(stderr, "torveld: %s\n", error.what());
    status = 1;
  }
  EndStep();
  frameDrawn = nullptr;
  display::screen = nullptr;
  display::keyboard = nullptr;
  return status;
}

}  // namespace torveld::app
