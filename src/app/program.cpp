#include "app/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "app/run_outputs.h"
#include "display/display.h"
#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#include "input/key_source.h"
#include "input/keyboard.h"
#include "process/signals.h"
#include "run/main_loop.h"
#include "run/report.h"
#include "run/session.h"
#include "world/file_access.h"
#include "world/palette_file.h"
#include "world/world_zip.h"
#ifdef TORVELD_HAVE_WINDOW
#include "window/window_display.h"
#endif
#ifdef TORVELD_HAVE_TERMINAL
#include "terminal/terminal_display.h"
#endif

namespace torveld::app {

using process::EndSignal;

namespace {

// The keys of a run, as one keyboard that owns every source it reads.
// Headless: the --keys text, else standard input (a pipe, a file or the
// terminal). With a window: the --keys text first, then the window's own
// keyboard; standard input is not read at all, so a program started with a
// pipe or /dev/null there still answers its window. With --arrow-keys the
// cursor keys come as the digits of the steps and turns. Once a signal asks
// the run to end there are no more keys, so the run ends through its usual
// end and its outputs are finished.
class RunKeyboard : public input::Keyboard {
 public:
  RunKeyboard(std::unique_ptr<input::Keyboard> own, input::Keyboard& keys, bool arrowKeys)
      : own_(std::move(own)), keys_(keys), arrowKeys_(arrowKeys) {}

  std::string PollKey() override {
    if (EndSignal() != 0) return {};
    std::string key = keys_.PollKey();
    return arrowKeys_ ? input::ArrowKeyAsDigit(std::move(key)) : key;
  }
  void WaitForKey() override {
    if (EndSignal() == 0) keys_.WaitForKey();
  }
  bool Exhausted() const override { return EndSignal() != 0 || keys_.Exhausted(); }
  void DiscardPendingKeys() override { keys_.DiscardPendingKeys(); }
  void WaitForAnyKey() override {
    if (EndSignal() == 0) keys_.WaitForAnyKey();
  }

 private:
  std::unique_ptr<input::Keyboard> own_;  // what `keys_` is, unless it is the window's
  input::Keyboard& keys_;
  bool arrowKeys_;
};

// The keyboard chain of a run; `windowKeys` is the window's own keyboard,
// null for a headless run.
std::unique_ptr<input::Keyboard> RunKeys(const ProgramOptions& options,
                                         input::Keyboard* windowKeys) {
  auto given = [&options]() -> std::unique_ptr<input::Keyboard> {
    if (options.keyFile) return input::SharedKeys(options.keyFile);
    return input::ListKeys(options.keys);
  };
  std::unique_ptr<input::Keyboard> own;
  if (windowKeys == nullptr) {
    own = options.haveKeys ? given() : input::HeadlessKeys();
  } else if (options.haveKeys) {
    own = input::ChainKeys(given(), *windowKeys);
  }
  input::Keyboard& keys = own ? *own : *windowKeys;
  return std::make_unique<RunKeyboard>(std::move(own), keys, options.arrowKeys);
}

// The terminal display (--terminal): its keys are standard input's, as a
// headless run reads them, and they are kept in `terminalKeys`.
std::unique_ptr<display::Display> OpenTerminalScreen(
    const ProgramOptions& options, input::Keyboard** windowKeys, std::function<void()>* showFrame,
    std::unique_ptr<input::Keyboard>* terminalKeys) {
#ifdef TORVELD_HAVE_TERMINAL
  terminal::TerminalOptions terminalOptions;
  terminalOptions.drawing = options.terminalDrawing == "symbols" ? terminal::Drawing::kSymbols
                            : options.terminalDrawing == "sixel" ? terminal::Drawing::kSixel
                            : options.terminalDrawing == "kitty" ? terminal::Drawing::kKitty
                                                                 : terminal::Drawing::kAuto;
  std::unique_ptr<terminal::TerminalDisplay> screen;
  try {
    screen = terminal::OpenTerminal(terminalOptions);
  } catch (const std::runtime_error& why) {
    throw engine::RunTimeError(engine::kIllegalFunctionCall, engine::Step::kTerminalOpen)
        .Because({{},
                  0,
                  std::string("the terminal cannot be drawn on (") + why.what() +
                      "); use --headless to run without a display"});
  }
  *terminalKeys = screen->Following(input::HeadlessKeys());
  *windowKeys = terminalKeys->get();
  *showFrame = [shown = screen.get()] { shown->PresentFrame(); };
  return screen;
#else
  (void)options;
  (void)windowKeys;
  (void)showFrame;
  (void)terminalKeys;
  throw engine::RunTimeError(engine::kIllegalFunctionCall, engine::Step::kNoTerminal)
      .Because({{}, 0, "this build has no terminal display; use --headless to run without one"});
#endif
}

// The screen of the run: the in-memory display for a headless run, the
// terminal display with --terminal, else the window, whose own keyboard is
// offered in `windowKeys` and whose showing of a finished frame in
// `showFrame`. No window to be had is run-time error 5, with a line on
// standard error that says why.
std::unique_ptr<display::Display> OpenScreen(const ProgramOptions& options,
                                             input::Keyboard** windowKeys,
                                             std::function<void()>* showFrame,
                                             std::unique_ptr<input::Keyboard>* terminalKeys) {
  if (options.headless) return std::make_unique<display::Display>();
  if (options.terminal) return OpenTerminalScreen(options, windowKeys, showFrame, terminalKeys);
#ifdef TORVELD_HAVE_WINDOW
  window::WindowOptions windowOptions;
  windowOptions.fullscreen = options.fullscreen;
  windowOptions.integerScaling = options.integerScaling;
  windowOptions.squarePixels = options.squarePixels;
  windowOptions.screenshotAspect = options.screenshotAspect;
  windowOptions.scale = options.scale;
  std::unique_ptr<window::WindowDisplay> window;
  try {
    window = window::OpenWindow(windowOptions);
  } catch (const std::runtime_error& why) {
    throw engine::RunTimeError(engine::kIllegalFunctionCall, engine::Step::kWindowOpen)
        .Because({{},
                  0,
                  std::string("no window can be opened (") + why.what() +
                      "); use --headless to run without one"});
  }
  *windowKeys = &window->Keys();
  *showFrame = [shown = window.get()] { shown->Present(); };
  return window;
#else
  (void)windowKeys;
  (void)showFrame;
  throw engine::RunTimeError(engine::kIllegalFunctionCall, engine::Step::kNoWindow)
      .Because({{}, 0, "this build has no window; use --headless to run without one"});
#endif
}

// A palette that start-up had to create is empty: everything shows black.
void NoteCreatedPalette(const std::optional<world::CreatedFile>& createdPalette,
                        display::Display& screen) {
  if (!createdPalette) return;
  const std::string note = run::CreatedPaletteNote(createdPalette->path);
  std::fputs(note.c_str(), stderr);
  screen.ShowNote(note);
}

// A failed run leaves nothing behind: the empty palette it created goes again
// (unless someone has written to it or put another file there meanwhile).
void RemoveCreatedPalette(std::optional<world::CreatedFile>& createdPalette) {
  if (createdPalette) world::RemoveIfStillEmpty(*createdPalette);
  createdPalette.reset();
}

// Start-up and the main loop in a session on `screen`, whose frames and keys
// go to `outputs`; a run-time error is reported on the session's screen and
// keyboard. Whatever ends start-up early takes the palette file it created
// with it; for a run that goes on, `outputs` keeps it.
int RunSession(const ProgramOptions& options, display::Display& screen, input::Keyboard& keyboard,
               RunOutputs& outputs) {
  run::Session session(screen, &keyboard, [&outputs] { outputs.FrameDrawn(); });
  try {
    if (world::IsWorldZipPath(options.directory)) {
      // -C world.zip: the world's files are the zip's members, read before
      // start-up and held for its loads; nothing is created.
      const world::WorldZip zip =
          world::WorldZip::Open(options.directory, engine::Step::kWorldZipOpen);
      run::StartUp(session, [&](const char* name, std::string* note, int ambiguousError,
                                engine::StepSite site) {
        return zip.Input(name, note, ambiguousError, site);
      });
    } else {
      run::StartUp(session, options.directory);
    }
    NoteCreatedPalette(session.createdPalette, session.screen);
    // The run goes on: the palette stays, unless the run fails after all.
    outputs.KeepCreatedPalette(std::move(session.createdPalette));
    session.createdPalette.reset();
    run::MainLoop(session, outputs.KeySink());
    return 0;
  } catch (const engine::RunTimeError& error) {
    const int status = run::ReportRunTimeError(error, &session.screen, session.keyboard);
    RemoveCreatedPalette(session.createdPalette);
    return status;
  } catch (const std::bad_alloc&) {
    // Memory the run needed could not be had: run-time error 7.
    const int status = run::ReportRunTimeError(
        engine::RunTimeError(engine::kOutOfMemory, engine::Step::kOutOfMemory), &session.screen,
        session.keyboard);
    RemoveCreatedPalette(session.createdPalette);
    return status;
  } catch (...) {
    RemoveCreatedPalette(session.createdPalette);
    throw;
  }
}

// Standard input where a headless run would read its keys, when it cannot
// be read as keys (a directory): said before the run, status 2. A closed
// standard input is no keys.
bool KeysInputUsable(const ProgramOptions& options) {
  if (!options.headless || options.haveKeys) return true;
  struct stat info {};
  if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISDIR(info.st_mode)) return true;
  std::fputs(
      "torveld: standard input is a directory, not keys; give the keys in a file, a "
      "pipe, the terminal or --keys\n",
      stderr);
  return false;
}

int RunWithKeys(const ProgramOptions& options) {
  if (!KeysInputUsable(options)) return kUsageError;
  RunOutputs outputs;
  if (const int refused = outputs.Open(options); refused != 0) return refused;
  std::unique_ptr<input::Keyboard> keys;  // outlives the screen: the terminal goes back last
#ifdef TORVELD_HAVE_WINDOW
  // A window whose display goes away ends the run from inside the window
  // system, which cannot go on: the outputs keep what was drawn and taken.
  window::WhenDisplayLost([&outputs] { outputs.OnDisplayLost(); });
#endif
  int status = 0;
  try {
    input::Keyboard* windowKeys = nullptr;
    std::function<void()> showFrame;                // the window shows the frame first
    std::unique_ptr<input::Keyboard> terminalKeys;  // the terminal display's, after it goes
    std::unique_ptr<display::Display> screen =
        OpenScreen(options, &windowKeys, &showFrame, &terminalKeys);
    keys = RunKeys(options, windowKeys);
    outputs.StartFrames(*screen, std::move(showFrame));
    status = RunSession(options, *screen, *keys, outputs);
  } catch (const engine::RunTimeError& error) {
    // No window to be had: the report's key is awaited at the terminal, as
    // in a headless run.
    std::unique_ptr<input::Keyboard> reportKeys = input::HeadlessKeys();
    status = run::ReportRunTimeError(error, nullptr, reportKeys.get());  // no screen to be had
  } catch (const OutputWriteError& error) {
    std::fprintf(stderr, "torveld: %s\n", error.what());
    status = 1;
  } catch (const std::bad_alloc&) {
    std::fputs("torveld: out of memory\n", stderr);
    status = 1;
  } catch (const std::exception& error) {
    // Unwound: the display is put back here, the terminal as the keyboard goes.
    std::fprintf(stderr, "torveld: internal error: %s\n", error.what());
    status = 1;
  }
#ifdef TORVELD_HAVE_WINDOW
  window::WhenDisplayLost(nullptr);
#endif
  return outputs.Finish(status);
}

}  // namespace

int RunProgram(const ProgramOptions& options) {
  int status = RunWithKeys(options);
  // A signal ended the run (see signals.h).
  if (const int signal = EndSignal()) status = 128 + signal;
  return status;
}

}  // namespace torveld::app
