#include "app/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "app/signals.h"
#include "capture/frame_capture.h"
#include "capture/gif_capture.h"
#include "display/display.h"
#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#include "files/exit_cleanup.h"
#include "files/file_io.h"
#include "format/world_format.h"
#include "input/key_record.h"
#include "input/key_source.h"
#include "input/keyboard.h"
#include "run/main_loop.h"
#include "run/report.h"
#include "run/session.h"
#include "world/file_access.h"
#include "world/palette_file.h"
#include "world/world_zip.h"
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
  auto given = [&options]() -> std::unique_ptr<input::Keyboard> {
    if (options.keyFile) return input::SharedKeys(options.keyFile);
    return input::ListKeys(options.keys);
  };
  if (windowKeys == nullptr) return options.haveKeys ? given() : input::HeadlessKeys();
  if (options.haveKeys) return ChainKeys(given(), *windowKeys);
  return nullptr;  // the window's own
}

// The keys of `keys` until a signal asks the run to end: then no more, so
// the run ends through its usual end and its outputs are finished.
class UntilEndSignal : public input::Keyboard {
 public:
  explicit UntilEndSignal(input::Keyboard& keys) : keys_(keys) {}
  std::string PollKey() override { return EndSignal() != 0 ? std::string() : keys_.PollKey(); }
  void WaitForKey() override {
    if (EndSignal() == 0) keys_.WaitForKey();
  }
  bool Exhausted() const override { return EndSignal() != 0 || keys_.Exhausted(); }
  void DiscardPendingKeys() override { keys_.DiscardPendingKeys(); }
  void WaitForAnyKey() override {
    if (EndSignal() == 0) keys_.WaitForAnyKey();
  }

 private:
  input::Keyboard& keys_;
};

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
  std::unique_ptr<window::WindowDisplay> window;
  try {
    window = window::OpenWindow(windowOptions);
  } catch (const std::runtime_error& why) {
    throw engine::RunTimeError(engine::kIllegalFunctionCall)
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

// The walk's recording and its animation. Both are claimed before the run,
// so a file that is refused is found before anything is shown, and both are
// finished at its end, however it ends.
class WalkOutputs {
 public:
  // False, with the message printed, when a file is refused. The GIF is
  // claimed first: until the end of the run it is only a temporary file,
  // while the recording is created where it was asked for.
  bool Open(const ProgramOptions& options) {
    if (!options.gifPath.empty()) {
      capture::GifOptions gifOptions;
      gifOptions.frameMilliseconds = options.gifDelay;
      gifOptions.pixelWidth = options.gifAspect > 0 ? 5 * options.gifAspect : 1;
      gifOptions.pixelHeight = options.gifAspect > 0 ? 6 * options.gifAspect : 1;
      gifOptions.overwrite = options.force;
      try {
        gif_ = capture::GifRecorder::Open(options.gifPath, gifOptions);
      } catch (const std::runtime_error& problem) {
        std::fprintf(stderr, "torveld: --gif: %s\n", problem.what());
        return false;
      }
    }
    if (!options.recordKeysPath.empty()) {
      try {
        keys_ = input::KeyRecorder::Create(options.recordKeysPath, options.force);
      } catch (const files::FileError& problem) {
        std::fprintf(stderr, "torveld: --record-keys: %s\n", problem.what());
        return false;  // the GIF's temporary file goes with the recorder
      }
    }
    return true;
  }

  // A second signal while the run is being finished ends the program at
  // once: the temporary files go with it.
  void RemoveTemporariesOnSignals() {
    if (gif_) gifTemporary_ = files::TemporaryRegistration(gif_->TemporaryPath());
    if (keys_) keysTemporary_ = files::TemporaryRegistration(keys_->TemporaryPath());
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
    gifTemporary_ = {};
    keysTemporary_ = {};
    return status;
  }

 private:
  static int Report(const std::string& problem, int status) {
    std::fprintf(stderr, "torveld: %s\n", problem.c_str());
    return status == 0 ? 1 : status;
  }

  std::unique_ptr<capture::GifRecorder> gif_;
  std::unique_ptr<input::KeyRecorder> keys_;
  files::TemporaryRegistration gifTemporary_, keysTemporary_;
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
// The palette start-up created, when the run goes on, is in `createdPalette`.
int RunSession(const ProgramOptions& options, display::Display& screen, input::Keyboard& keyboard,
               std::function<void()> frameDrawn,
               const std::function<void(const std::string&)>& keyTaken,
               std::optional<world::CreatedFile>& createdPalette) {
  run::Session session(screen, &keyboard, std::move(frameDrawn));
  try {
    if (world::IsWorldZipPath(options.directory)) {
      // -C world.zip: the world's files are the zip's members, read before
      // start-up and held for its loads; nothing is created.
      const world::WorldZip zip = world::WorldZip::Open(options.directory);
      run::StartUp(session, [&](const char* name, std::string* note, int ambiguousError) {
        return zip.Input(name, note, ambiguousError);
      });
    } else {
      run::StartUp(session, options.directory);
    }
    NoteCreatedPalette(session.createdPalette, session.screen);
    // The run goes on: the palette stays, unless the run fails after all.
    createdPalette = std::move(session.createdPalette);
    session.createdPalette.reset();
    run::MainLoop(session, keyTaken);
    return 0;
  } catch (const engine::RunTimeError& error) {
    const int status = run::ReportRunTimeError(error, &session.screen, session.keyboard);
    RemoveCreatedPalette(session.createdPalette);
    return status;
  } catch (const std::bad_alloc&) {
    // Memory the run needed could not be had: run-time error 7.
    const int status = run::ReportRunTimeError(engine::RunTimeError(engine::kOutOfMemory),
                                               &session.screen, session.keyboard);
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

// An output that is a file the run reads (a world file, the key file), or
// the other output, would destroy it: refused before anything is written,
// with --force too. Returns false, having said why.
bool OutputsAreNotInputs(const ProgramOptions& options) {
  // Each world file by its name, and the file in another case that start-up
  // takes for it when that name is absent.
  std::vector<files::RunFile> inputs;
  if (world::IsWorldZipPath(options.directory)) inputs.push_back({"the world zip", options.directory});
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
  if (!KeysInputUsable(options)) return kUsageError;
  if (!OutputsAreNotInputs(options)) return kUsageError;
  WalkOutputs walk;
  if (!walk.Open(options)) return kUsageError;
  walk.RemoveTemporariesOnSignals();
  files::DirectoryLock framesHeld;
  if (!options.framesDirectory.empty() &&
      (!HoldFramesDirectory(options.framesDirectory, framesHeld) ||
       !ClearFramesDirectory(options.framesDirectory, options.force))) {
    return 1;
  }
  // A frame that could not be written ends the run: a capture with holes in
  // it would be worse than none.
  std::optional<capture::PngFrameSink> frames;
  bool frameFailureReported = false;  // the capture's failure, said once
  std::optional<world::CreatedFile> createdPalette;  // by start-up, for a run that goes on
  std::unique_ptr<input::Keyboard> keys;
  // The run is over once the last frame is on disk. After a run-time error
  // the frames drawn before it are still written, and one that could not be
  // is said too. Then the GIF and the recording are put in place.
  auto finish = [&](int status) {
    if (frames) {
      try {
        frames->Finish();
      } catch (const capture::FrameCaptureError& error) {
        if (!frameFailureReported) std::fprintf(stderr, "torveld: %s\n", error.what());
        if (status == 0) status = 1;
      }
    }
    status = walk.Finish(status);
    // A run that failed leaves nothing behind: the empty palette it created
    // and the frames directory it made, when nothing was written into them.
    // A run ended by a signal has ended as asked, not failed.
    if (status != 0 && EndSignal() == 0) {
      RemoveCreatedPalette(createdPalette);
      framesHeld.RemoveCreated();  // rmdir takes only an empty one
    }
    createdPalette.reset();
    return status;
  };
#ifdef TORVELD_HAVE_WINDOW
  // A window whose display goes away ends the run from inside the window
  // system, which cannot go on: the outputs keep what was drawn and taken.
  window::WhenDisplayLost([&finish] { finish(1); });
#endif
  int status = 0;
  try {
    input::Keyboard* windowKeys = nullptr;
    std::function<void()> frameDrawn;  // the window shows the frame first
    std::unique_ptr<display::Display> screen = OpenScreen(options, &windowKeys, &frameDrawn);
    keys = ChooseKeyboard(options, windowKeys);
    input::Keyboard* keyboard = keys ? keys.get() : windowKeys;
    std::unique_ptr<input::Keyboard> arrows;
    if (options.arrowKeys) {
      arrows = ArrowKeysAsDigits(*keyboard);
      keyboard = arrows.get();
    }
    UntilEndSignal untilSignal(*keyboard);
    keyboard = &untilSignal;
    if (!options.framesDirectory.empty()) {
      frames.emplace(options.framesDirectory);
      frameDrawn = [&frames, &shown = *screen, show = std::move(frameDrawn)] {
        if (show) show();
        frames->Add(shown);
      };
    }
    frameDrawn = walk.FrameSink(std::move(frameDrawn), *screen);
    status = RunSession(options, *screen, *keyboard, std::move(frameDrawn), walk.KeySink(),
                        createdPalette);
  } catch (const engine::RunTimeError& error) {
    // No window to be had: the report's key is awaited at the terminal, as
    // in a headless run.
    std::unique_ptr<input::Keyboard> reportKeys = input::HeadlessKeys();
    status = run::ReportRunTimeError(error, nullptr, reportKeys.get());  // no screen to be had
  } catch (const capture::FrameCaptureError& error) {
    std::fprintf(stderr, "torveld: %s\n", error.what());
    frameFailureReported = true;
    status = 1;
  } catch (const WalkWriteError& error) {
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
  return finish(status);
}

}  // namespace

int RunProgram(const ProgramOptions& options) {
  int status = RunWithKeys(options);
  // A signal ended the run (see signals.h).
  if (const int signal = EndSignal()) status = 128 + signal;
  return status;
}

}  // namespace torveld::app
