#include "app/program.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "capture/frame_capture.h"
#include "capture/gif_capture.h"
#include "display/display.h"
#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#include "files/file_io.h"
#include "format/world_format.h"
#include "input/key_record.h"
#include "input/key_source.h"
#include "input/keyboard.h"
#include "input/terminal_keys.h"
#include "run/main_loop.h"
#include "run/report.h"
#include "run/session.h"
#include "world/file_access.h"
#include "world/palette_file.h"
#ifdef TORVELD_HAVE_WINDOW
#include "window/window_display.h"
#endif

namespace torveld::app {

namespace {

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
// refused, or with --force removed first (those files only: regular files
// named as frames). Returns false, having said why, when the run must not
// start.
bool ClearFramesDirectory(const std::string& directory, bool force) {
  std::error_code error;
  std::vector<std::filesystem::path> earlier;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (entry.is_regular_file(error) && IsFrameName(entry.path().filename().string())) {
      earlier.push_back(entry.path());
    }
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
std::unique_ptr<input::Keyboard> ChooseKeyboard(const ProgramOptions& options,
                                                input::Keyboard* windowKeys) {
  if (windowKeys == nullptr) {
    return options.haveKeys ? input::ListKeys(options.keys) : input::HeadlessKeys();
  }
  if (options.haveKeys) return ChainKeys(input::ListKeys(options.keys), *windowKeys);
  return nullptr;  // the window's own
}

// The screen of the run: the in-memory display for a headless run, else the
// window, whose own keyboard is offered in `windowKeys` and whose showing of
// a finished frame in `showFrame`. No window to be had is run-time error 5,
// with a line on standard error that says why.
std::unique_ptr<display::Display> OpenScreen(const ProgramOptions& options,
                                             input::Keyboard** windowKeys,
                                             std::function<void()>* showFrame) {
  if (options.headless) return std::make_unique<display::Display>();
#ifdef TORVELD_HAVE_WINDOW
  window::WindowOptions windowOptions;
  windowOptions.fullscreen = options.fullscreen;
  windowOptions.integerScaling = options.integerScaling;
  windowOptions.squarePixels = options.squarePixels;
  windowOptions.screenshotAspect = options.screenshotAspect;
  windowOptions.scale = options.scale;
  std::string why;
  std::unique_ptr<window::WindowDisplay> window = window::OpenWindow(windowOptions, &why);
  if (!window) {
    throw engine::RunTimeError(engine::kIllegalFunctionCall)
        .Because(
            {{}, 0, "no window can be opened (" + why + "); use --headless to run without one"});
  }
  *windowKeys = &window->Keys();
  *showFrame = [shown = window.get()] { shown->Present(); };
  return window;
#else
  (void)windowKeys;
  (void)showFrame;
  throw engine::RunTimeError(engine::kIllegalFunctionCall)
      .Because({{}, 0, "this build has no window; use --headless to run without one"});
#endif
}

// --- recording and sharing a walk (--record-keys, --gif) --------------------

// A recording or the animation that can no longer be written ends the run,
// as a frame does.
struct WalkWriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The temporary files of the walk's outputs, for a signal that ends the
// program to remove: fixed buffers, as a signal handler may only read them.
char signalRemoves[2][4096];

extern "C" void RemoveTemporariesAndDie(int signal) {
  for (const char* path : signalRemoves) {
    if (path[0] != '\0') ::unlink(path);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// The walk's recording and its animation. Both are claimed before the run,
// so a file that is refused is found before anything is shown, and both are
// finished at its end, however it ends.
class WalkOutputs {
 public:
  // False, with the message printed, when a file is refused. The GIF is
  // claimed first: until the end of the run it is only a temporary file,
  // while the recording is created where it was asked for.
  bool Open(const ProgramOptions& options) {
    std::string problem;
    if (!options.gifPath.empty()) {
      capture::GifOptions gifOptions;
      gifOptions.frameMilliseconds = options.gifDelay;
      gifOptions.pixelWidth = options.gifAspect > 0 ? 5 * options.gifAspect : 1;
      gifOptions.pixelHeight = options.gifAspect > 0 ? 6 * options.gifAspect : 1;
      gifOptions.overwrite = options.force;
      gif_ = capture::GifRecorder::Open(options.gifPath, gifOptions, &problem);
      if (!gif_) {
        std::fprintf(stderr, "torveld: --gif: %s\n", problem.c_str());
        return false;
      }
    }
    if (!options.recordKeysPath.empty()) {
      keys_ = input::KeyRecorder::Create(options.recordKeysPath, options.force, &problem);
      if (!keys_) {
        std::fprintf(stderr, "torveld: --record-keys: %s\n", problem.c_str());
        return false;  // the GIF's temporary file goes with the recorder
      }
    }
    return true;
  }

  // A signal that ends the program (Ctrl-C, a kill, a hang-up) takes the
  // temporary files with it. Only where nobody handles the signal yet: the
  // window turns Ctrl-C into closing itself, a normal end.
  void RemoveTemporariesOnSignals() {
    const std::string* temporaries[2] = {gif_ ? &gif_->TemporaryPath() : nullptr,
                                         keys_ ? &keys_->TemporaryPath() : nullptr};
    bool any = false;
    for (int i = 0; i < 2; ++i) {
      signalRemoves[i][0] = '\0';
      if (temporaries[i] != nullptr && temporaries[i]->size() < sizeof signalRemoves[i]) {
        std::memcpy(signalRemoves[i], temporaries[i]->c_str(), temporaries[i]->size() + 1);
        any = any || !temporaries[i]->empty();
      }
    }
    if (!any) return;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        ::signal(signal, RemoveTemporariesAndDie);
      }
    }
  }

  // The frame callback with the animation's frame of `screen` after
  // `before`'s work.
  std::function<void()> FrameSink(std::function<void()> before, const display::Display& screen) {
    if (!gif_) return before;
    return [this, before = std::move(before), &screen] {
      if (before) before();
      if (!gif_->AddFrame(screen)) throw WalkWriteError(gif_->Problem());
    };
  }

  // What sees each key text the run takes.
  std::function<void(const std::string&)> KeySink() {
    if (!keys_) return nullptr;
    return [this](const std::string& keyText) {
      if (!keys_->Record(keyText)) throw WalkWriteError(keys_->Problem());
    };
  }

  // The animation of the frames drawn, and the recording, put in place
  // whatever ended the run (a run-time error too). A file that cannot be
  // finished is reported, and makes a status of 0 into 1; one whose write
  // error ended the run was reported then.
  int Finish(int status) {
    if (gif_) {
      bool failedBefore = !gif_->Problem().empty();
      if (!gif_->Finish() && !failedBefore) status = Report(gif_->Problem(), status);
    }
    if (keys_) {
      bool failedBefore = !keys_->Problem().empty();
      if (!keys_->Finish(status == 0) && !failedBefore) status = Report(keys_->Problem(), status);
    }
    return status;
  }

 private:
  static int Report(const std::string& problem, int status) {
    std::fprintf(stderr, "torveld: %s\n", problem.c_str());
    return status == 0 ? 1 : status;
  }

  std::unique_ptr<capture::GifRecorder> gif_;
  std::unique_ptr<input::KeyRecorder> keys_;
};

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

// Start-up and the main loop in a session on `screen`; a run-time error is
// reported on the session's screen and keyboard. Whatever ends start-up
// early takes the palette file it created with it.
int RunSession(const ProgramOptions& options, display::Display& screen, input::Keyboard& keyboard,
               std::function<void()> frameDrawn,
               const std::function<void(const std::string&)>& keyTaken) {
  run::Session session(screen, &keyboard, std::move(frameDrawn));
  try {
    run::StartUp(session, options.directory);
    NoteCreatedPalette(session.createdPalette, session.screen);
    session.createdPalette.reset();  // the run goes on: the palette stays
    run::MainLoop(session, keyTaken);
    return 0;
  } catch (const engine::RunTimeError& error) {
    const int status = run::ReportRunTimeError(error, &session.screen, session.keyboard);
    RemoveCreatedPalette(session.createdPalette);
    return status;
  } catch (...) {
    RemoveCreatedPalette(session.createdPalette);
    throw;
  }
}

// An output that is a file the run reads (a world file, the key file), or
// the other output, would destroy it: refused before anything is written,
// with --force too. Returns false, having said why.
bool OutputsAreNotInputs(const ProgramOptions& options) {
  // Each world file by its name, and the file in another case that start-up
  // takes for it when that name is absent.
  std::vector<files::RunFile> inputs;
  const std::pair<const char*, std::string_view> worldFiles[] = {
      {"the map", format::kMapFileName},
      {"the texture file", format::kTextureFileName},
      {"the palette", format::kPaletteFileName}};
  for (const auto& [what, name] : worldFiles) {
    inputs.push_back(
        {what, (std::filesystem::path(options.directory) / name).string()});
    const world::FoundWorldFile found = world::FindWorldFile(options.directory, std::string(name));
    inputs.push_back({what, found.path});
    for (const std::string& match : found.matches) {
      inputs.push_back({what, (std::filesystem::path(options.directory) / match).string()});
    }
  }
  if (!options.keysFilePath.empty()) inputs.push_back({"--keys-file", options.keysFilePath});
  std::vector<files::RunFile> outputs;
  if (!options.gifPath.empty()) outputs.push_back({"--gif", options.gifPath});
  if (!options.recordKeysPath.empty()) outputs.push_back({"--record-keys", options.recordKeysPath});
  try {
    files::RefuseSameFiles(inputs, outputs);
  } catch (const files::FileError& error) {
    std::fprintf(stderr, "torveld: %s\n", error.what());
    return false;
  }
  // A frame's name in the frames directory is a frame's (and --force
  // removes what an earlier run left there).
  for (const files::RunFile& output : outputs) {
    const std::filesystem::path path(output.path);
    if (!options.framesDirectory.empty() && IsFrameName(path.filename().string()) &&
        files::SameFile(path.parent_path().empty() ? "." : path.parent_path().string(),
                        options.framesDirectory)) {
      std::fprintf(stderr,
                   "torveld: %s %s: is a frame's name in the --frames directory; not written, "
                   "even with --force\n",
                   output.what.c_str(), output.path.c_str());
      return false;
    }
  }
  return true;
}

// The frames directory, held for the whole run: a second run on it is
// refused at once. Returns false, having said why.
bool HoldFramesDirectory(const std::string& directory, files::DirectoryLock& lock) {
  try {
    lock = files::DirectoryLock(directory);
    return true;
  } catch (const files::FileError& error) {
    std::fprintf(stderr, "torveld: --frames: %s\n", error.what());
    return false;
  }
}

int RunWithKeys(const ProgramOptions& options) {
  if (!OutputsAreNotInputs(options)) return kUsageError;
  WalkOutputs walk;
  if (!walk.Open(options)) return kUsageError;
  files::DirectoryLock framesHeld;
  if (!options.framesDirectory.empty() &&
      (!HoldFramesDirectory(options.framesDirectory, framesHeld) ||
       !ClearFramesDirectory(options.framesDirectory, options.force))) {
    return 1;
  }
  // A frame that could not be written ends the run: a capture with holes in
  // it would be worse than none.
  std::optional<capture::PngFrameSink> frames;
  std::unique_ptr<input::Keyboard> keys;
  int status = 0;
  try {
    input::Keyboard* windowKeys = nullptr;
    std::function<void()> frameDrawn;  // the window shows the frame first
    std::unique_ptr<display::Display> screen = OpenScreen(options, &windowKeys, &frameDrawn);
    keys = ChooseKeyboard(options, windowKeys);
    walk.RemoveTemporariesOnSignals();
    input::Keyboard* keyboard = keys ? keys.get() : windowKeys;
    std::unique_ptr<input::Keyboard> arrows;
    if (options.arrowKeys) {
      arrows = ArrowKeysAsDigits(*keyboard);
      keyboard = arrows.get();
    }
    if (!options.framesDirectory.empty()) {
      frames.emplace(options.framesDirectory);
      frameDrawn = [&frames, &shown = *screen, show = std::move(frameDrawn)] {
        if (show) show();
        frames->Add(shown);
      };
    }
    frameDrawn = walk.FrameSink(std::move(frameDrawn), *screen);
    status = RunSession(options, *screen, *keyboard, std::move(frameDrawn), walk.KeySink());
  } catch (const engine::RunTimeError& error) {
    status = run::ReportRunTimeError(error, nullptr, nullptr);  // no screen to be had
  } catch (const capture::FrameCaptureError& error) {
    std::fprintf(stderr, "torveld: %s\n", error.what());
    status = 1;
  } catch (const WalkWriteError& error) {
    std::fprintf(stderr, "torveld: %s\n", error.what());
    status = 1;
  } catch (const std::exception& error) {
    // Unwound: the display is put back here, the terminal as the keyboard goes.
    std::fprintf(stderr, "torveld: internal error: %s\n", error.what());
    status = 1;
  }
  // The run is over once the last frame is on disk. After a run-time error
  // the frames drawn before it are still written, and one that could not be
  // is said too.
  if (frames) {
    try {
      frames->Finish();
    } catch (const capture::FrameCaptureError& error) {
      std::fprintf(stderr, "torveld: %s\n", error.what());
      if (status == 0) status = 1;
    }
  }
  status = walk.Finish(status);
  // A run that failed before its first frame leaves no frames directory it
  // made (rmdir takes only an empty one).
  if (status != 0) framesHeld.RemoveCreated();
  return status;
}

}  // namespace

int RunProgram(const ProgramOptions& options) {
  int status = RunWithKeys(options);
  // An interrupt, SIGTERM or SIGHUP at the terminal ended the run.
  if (const int signal = input::EndSignal()) status = 128 + signal;
  return status;
}

}  // namespace torveld::app
