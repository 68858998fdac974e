#include "app/program.h"

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "app/key_source.h"
#include "app/main_loop.h"
#include "app/report.h"
#include "app/session.h"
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
  // A frame that could not be written ends the run: a capture with holes in
  // it would be worse than none.
  std::optional<display::PngFrameSink> frames;
  int status = 0;
  try {
    display::Keyboard* windowKeys = nullptr;
    std::unique_ptr<display::Display> screen = OpenScreen(options, &windowKeys);
    if (!keys && windowKeys == nullptr) keys = HeadlessKeys();
    display::Keyboard& keyboard = keys ? *keys : *windowKeys;
    std::function<void()> frameDrawn;
    if (!options.framesDirectory.empty()) {
      frames.emplace(options.framesDirectory);
      frameDrawn = [&frames] { frames->Add(*display::screen); };
    }
    status = RunSession(options, *screen, keyboard, std::move(frameDrawn));
  } catch (const engine::RunTimeError& error) {
    status = ReportRunTimeError(error);
  } catch (const display::FrameCaptureError& error) {
    std::fprintf(stderr, "torveld: %s\n", error.what());
    return 1;
  }
  // The run is over once the last frame is on disk. After a run-time error
  // the frames drawn before it are still written, and one that could not be
  // is said too.
  if (frames) {
    try {
      frames->Finish();
    } catch (const display::FrameCaptureError& error) {
      std::fprintf(stderr, "torveld: %s\n", error.what());
      if (status == 0) status = 1;
    }
  }
  return status;
}

}  // namespace torveld::app
