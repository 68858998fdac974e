#include "app/program.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "app/key_source.h"
#include "app/main_loop.h"
#include "app/report.h"
#include "app/session.h"
#include "app/terminal_keys.h"
#include "display/display.h"
#include "display/keyboard.h"
#include "display/png_capture.h"
#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#include "render/palette_file.h"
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

// A frame file's name: frame-, five or more digits, .png.
bool IsFrameName(const std::string& name) {
  constexpr std::string_view kPrefix = "frame-", kSuffix = ".png";
  if (name.size() < kPrefix.size() + 5 + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix)) {
    return false;
  }
  const std::string digits =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Frames of an earlier run in the frames directory would mix with this run's:
// refused, or with --force removed first (those files only). Returns false,
// having said why, when the run must not start.
bool ClearFramesDirectory(const std::string& directory, bool force) {
  std::error_code error;
  std::vector<std::filesystem::path> earlier;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (IsFrameName(entry.path().filename().string())) earlier.push_back(entry.path());
  }
  if (earlier.empty()) return true;
  std::sort(earlier.begin(), earlier.end());
  if (!force) {
    std::fprintf(stderr,
                 "torveld: %s already holds %zu frame file%s of an earlier run (%s ...); "
                 "use --force to remove them first, or another directory\n",
                 directory.c_str(), earlier.size(), earlier.size() == 1 ? "" : "s",
                 earlier.front().filename().c_str());
    return false;
  }
  for (const auto& path : earlier) {
    if (!std::filesystem::remove(path, error) && error) {
      std::fprintf(stderr, "torveld: cannot remove %s: %s\n", path.c_str(),
                   error.message().c_str());
      return false;
    }
  }
  return true;
}

// The keys of a run. Headless: the --keys text, else standard input (a pipe,
// a file or the terminal). With a window: the --keys text first, then the
// window's own keyboard; standard input is not read at all, so a program
// started with a pipe or /dev/null there still answers its window.
std::unique_ptr<display::Keyboard> ChooseKeyboard(const ProgramOptions& options,
                                                  display::Keyboard* windowKeys) {
  if (windowKeys == nullptr) {
    return options.haveKeys ? TextKeys(options.keys) : HeadlessKeys();
  }
  if (options.haveKeys) return ChainedKeys(TextKeys(options.keys), *windowKeys);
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
    throw engine::RunTimeError(engine::kIllegalFunctionCall)
        .Because(
            {{}, 0, "no window can be opened (" + why + "); use --headless to run without one"});
  }
  *windowKeys = &window->Keys();
  return window;
#else
  (void)windowKeys;
  throw engine::RunTimeError(engine::kIllegalFunctionCall)
      .Because({{}, 0, "this build has no window; use --headless to run without one"});
#endif
}

// A palette that start-up had to create is empty: everything shows black.
void NoteCreatedPalette() {
  if (!render::createdPalette) return;
  std::error_code ignored;
  const std::string path =
      std::filesystem::absolute(render::createdPalette->path, ignored).lexically_normal().string();
  std::fprintf(stderr,
               "torveld: %s was missing and has been created empty: everything will show black\n",
               path.c_str());
}

// A failed run leaves nothing behind: the empty palette it created goes again
// (unless someone has written to it or put another file there meanwhile).
void RemoveCreatedPalette() {
  if (render::createdPalette) render::RemoveIfStillEmpty(*render::createdPalette);
  render::createdPalette.reset();
}

// Start-up and the main loop in a session on `screen`; a run-time error is
// reported while the session's screen and keyboard are still in place.
int RunSession(const ProgramOptions& options, display::Display& screen,
               display::Keyboard& keyboard, std::function<void()> frameDrawn) {
  Session session(screen, &keyboard, std::move(frameDrawn));
  try {
    StartUp(options.directory);
    NoteCreatedPalette();
    render::createdPalette.reset();  // the run goes on: the palette stays
    MainLoop();
    return 0;
  } catch (const engine::RunTimeError& error) {
    const int status = ReportRunTimeError(error);
    RemoveCreatedPalette();
    return status;
  }
}

int RunWithKeys(const ProgramOptions& options) {
  if (!options.framesDirectory.empty() &&
      !ClearFramesDirectory(options.framesDirectory, options.force)) {
    return 1;
  }
  std::unique_ptr<display::Keyboard> keys;
  try {
    display::Keyboard* windowKeys = nullptr;
    std::unique_ptr<display::Display> screen = OpenScreen(options, &windowKeys);
    keys = ChooseKeyboard(options, windowKeys);
    display::Keyboard* keyboard = keys ? keys.get() : windowKeys;
    std::unique_ptr<display::Keyboard> arrows;
    if (options.arrowKeys) {
      arrows = ArrowKeysAsDigits(*keyboard);
      keyboard = arrows.get();
    }
    FrameWriter frames(options.framesDirectory);
    std::function<void()> frameDrawn;
    if (!options.framesDirectory.empty()) {
      frames.Prepare();
      frameDrawn = [&frames] { frames.Write(); };
    }
    return RunSession(options, *screen, *keyboard, std::move(frameDrawn));
  } catch (const engine::RunTimeError& error) {
    return ReportRunTimeError(error);
  } catch (const FrameWriteError& error) {
    std::fprintf(stderr, "torveld: %s\n", error.what());
    RemoveCreatedPalette();  // when start-up did not get through
    return 1;
  } catch (const std::exception& error) {
    // Unwound: the display is put back here, the terminal as the keyboard goes.
    std::fprintf(stderr, "torveld: internal error: %s\n", error.what());
    RemoveCreatedPalette();
    return 1;
  }
}

}  // namespace

int RunProgram(const ProgramOptions& options) {
  int status = RunWithKeys(options);
  // An interrupt, SIGTERM or SIGHUP at the terminal ended the run.
  if (const int signal = EndSignal()) status = 128 + signal;
  return status;
}

}  // namespace torveld::app
