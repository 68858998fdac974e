#include "app/run_outputs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <utility>

#include "app/program.h"
#include "capture/gif_capture.h"
#include "display/display.h"
#include "files/quoted.h"
#include "format/world_format.h"
#include "input/key_record.h"
#include "process/signals.h"
#include "world/file_access.h"
#include "world/world_zip.h"

namespace torveld::app {

using process::EndSignal;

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

namespace {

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
                 files::Quoted(directory).c_str(), earlier.size(), earlier.size() == 1 ? "" : "s",
                 files::Quoted(earlier.front().filename().string()).c_str());
    return false;
  }
  for (const auto& path : earlier) {
    if (!std::filesystem::remove(path, error) && error) {
      std::fprintf(stderr, "torveld: cannot remove %s: %s\n", files::Quoted(path.string()).c_str(),
                   error.message().c_str());
      return false;
    }
  }
  return true;
}

// An output that is a file the run reads (a world file, the key file), or
// the other output, would destroy it: refused before anything is written,
// with --force too. Returns false, having said why.
bool OutputsAreNotInputs(const ProgramOptions& options) {
  // Each world file by its name, and the file in another case that start-up
  // takes for it when that name is absent.
  std::vector<files::RunFile> inputs;
  if (world::IsWorldZipPath(options.directory))
    inputs.push_back({"the world zip", options.directory});
  const std::pair<const char*, std::string_view> worldFiles[] = {
      {"the map", format::kMapFileName},
      {"the texture file", format::kTextureFileName},
      {"the palette", format::kPaletteFileName}};
  for (const auto& [what, name] : worldFiles) {
    inputs.push_back({what, (std::filesystem::path(options.directory) / name).string()});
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

// A file that cannot be finished, said: a status of 0 becomes 1.
int Report(const std::string& problem, int status) {
  std::fprintf(stderr, "torveld: %s\n", problem.c_str());
  return status == 0 ? 1 : status;
}

}  // namespace

RunOutputs::RunOutputs() = default;
RunOutputs::~RunOutputs() = default;

int RunOutputs::Open(const ProgramOptions& options) {
  if (!OutputsAreNotInputs(options)) return kUsageError;
  if (!OpenWalkFiles(options)) return kUsageError;
  // A second signal while the run is being finished ends the program at
  // once: the temporary files go with it.
  if (gif_) gifTemporary_ = files::TemporaryRegistration(gif_->TemporaryPath());
  if (keys_) keysTemporary_ = files::TemporaryRegistration(keys_->TemporaryPath());
  if (!options.framesDirectory.empty() && !HoldFrames(options)) return 1;
  return 0;
}

// The GIF is claimed first: until the end of the run it is only a temporary
// file, while the recording is created where it was asked for.
bool RunOutputs::OpenWalkFiles(const ProgramOptions& options) {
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

// The frames directory, held for the whole run (a second run on it is
// refused at once) and cleared of an earlier run's frames.
bool RunOutputs::HoldFrames(const ProgramOptions& options) {
  try {
    framesHeld_ = files::DirectoryLock(options.framesDirectory);
  } catch (const files::FileError& error) {
    std::fprintf(stderr, "torveld: --frames: %s\n", error.what());
    return false;
  }
  if (!ClearFramesDirectory(options.framesDirectory, options.force)) return false;
  framesDirectory_ = options.framesDirectory;
  return true;
}

void RunOutputs::StartFrames(const display::Display& screen, std::function<void()> show) {
  screen_ = &screen;
  show_ = std::move(show);
  if (framesDirectory_.empty()) return;
  try {
    frames_.emplace(framesDirectory_);
  } catch (const capture::FrameCaptureError& error) {
    throw OutputWriteError(error.what());
  }
}

// A frame that could not be written ends the run: a capture with holes in it
// would be worse than none.
void RunOutputs::FrameDrawn() {
  if (show_) show_();
  if (frames_) {
    try {
      frames_->Add(*screen_);
    } catch (const capture::FrameCaptureError& error) {
      throw OutputWriteError(error.what());
    }
  }
  if (gif_ && !gif_->AddFrame(*screen_)) throw OutputWriteError(gif_->Problem());
}

std::function<void(const std::string&)> RunOutputs::KeySink() {
  if (!keys_) return nullptr;
  return [this](const std::string& keyText) {
    if (!keys_->Record(keyText)) throw OutputWriteError(keys_->Problem());
  };
}

void RunOutputs::KeepCreatedPalette(std::optional<world::CreatedFile> created) {
  createdPalette_ = std::move(created);
}

int RunOutputs::Finish(int status) {
  // The run is over once the last frame is on disk. After a run-time error
  // the frames drawn before it are still written, and one that could not be
  // is said too (the writer tells a failure once: not again here when a
  // frame's failure has ended the run).
  if (frames_) {
    try {
      frames_->Finish();
    } catch (const capture::FrameCaptureError& error) {
      std::fprintf(stderr, "torveld: %s\n", error.what());
      if (status == 0) status = 1;
    }
  }
  // Then the animation of the frames drawn, and the recording.
  if (gif_) {
    const bool failedBefore = !gif_->Problem().empty();
    if (!gif_->Finish() && !failedBefore) status = Report(gif_->Problem(), status);
  }
  if (keys_) {
    const bool failedBefore = !keys_->Problem().empty();
    if (!keys_->Finish(status == 0) && !failedBefore) status = Report(keys_->Problem(), status);
  }
  gifTemporary_ = {};
  keysTemporary_ = {};
  // A run that failed leaves nothing behind: the empty palette it created
  // and the frames directory it made, when nothing was written into them.
  // A run ended by a signal has ended as asked, not failed.
  if (status != 0 && EndSignal() == 0) {
    if (createdPalette_) world::RemoveIfStillEmpty(*createdPalette_);
    framesHeld_.RemoveCreated();  // rmdir takes only an empty one
  }
  createdPalette_.reset();
  return status;
}

}  // namespace torveld::app
