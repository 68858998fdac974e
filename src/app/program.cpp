#include "app/program.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "app/key_source.h"
#include "app/main_loop.h"
#include "app/report.h"
#include "display/display.h"
#include "display/keyboard.h"
#include "display/frame_capture.h"
#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#ifdef TORVELD_HAVE_WINDOW
#include "display/sdl_display.h"
#endif

namespace torveld::app {

namespace {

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
  // A frame that could not be written ends the run: a capture with holes in
  // it would be worse than none.
  std::optional<display::PngFrameSink> frames;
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
      if (display::keyboard == nullptr) display::keyboard = &window->Keys();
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
      frames.emplace(options.framesDirectory);
      frameDrawn = [&frames] { frames->Add(*display::screen); };
    }
    StartUp(options.directory);
    if (MainLoop() == LoopEnd::kEscape) ExitSequence();
    // The run is over once the last frame is on disk.
    if (frames) frames->Finish();
  } catch (const engine::RunTimeError& error) {
    status = ReportRunTimeError(error);
  } catch (const display::FrameCaptureError& error) {
    std::fprintf(stderr, "torveld: %s\n", error.what());
    status = 1;
    frames.reset();
  }
  // After a run-time error the frames drawn before it are still written,
  // and one that could not be is said too.
  if (frames) {
    try {
      frames->Finish();
    } catch (const display::FrameCaptureError& error) {
      std::fprintf(stderr, "torveld: %s\n", error.what());
    }
  }
  EndStep();
  frameDrawn = nullptr;
  display::screen = nullptr;
  display::keyboard = nullptr;
  return status;
}

}  // namespace torveld::app
