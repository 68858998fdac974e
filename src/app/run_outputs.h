// A run's outputs, as one object: what sees each frame (the screen that shows
// it, the frames written to --frames, the animation of --gif) and each key
// text taken (the recording of --record-keys), from the claiming of their
// files before the run to the putting in place of what they hold at its end,
// however it ends.
//
// The guarantees against lost data live here and nowhere else:
//   * every file is claimed before anything is shown, so a refused one ends
//     the run before it starts;
//   * Finish writes the frames drawn, the animation and the recording with
//     what the run gave them, after a run-time error and a signal too, and
//     reports each failure once;
//   * a run that failed leaves nothing behind that it created empty (the
//     palette start-up created, the frames directory);
//   * a display that goes away under the window finishes them all the same
//     (OnDisplayLost), though the window system cannot return into the run.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/frame_capture.h"
#include "files/exit_cleanup.h"
#include "files/file_io.h"
#include "world/palette_file.h"

namespace torveld::capture {
class GifRecorder;
}
namespace torveld::display {
class Display;
}
namespace torveld::input {
class KeyRecorder;
}

namespace torveld::app {

struct ProgramOptions;

// An output that can no longer be written ends the run; the message names
// the file and the reason. It is said by whoever catches it, once.
struct OutputWriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class RunOutputs {
 public:
  RunOutputs();
  ~RunOutputs();
  RunOutputs(const RunOutputs&) = delete;
  RunOutputs& operator=(const RunOutputs&) = delete;

  // Claims the outputs `options` asks for, before the run: refuses an output
  // that is one of the run's inputs or a frame's name in the frames
  // directory, claims the GIF (a temporary file until the end) and the
  // recording, registers their temporary files for removal on a second
  // signal, and holds and clears the frames directory. Returns 0 to go on,
  // or the status to end with, having said why: kUsageError for a refused
  // file, 1 for a frames directory that cannot be held or holds an earlier
  // run's frames.
  int Open(const ProgramOptions& options);

  // The frame sinks, for frames drawn on `screen`, in the order each frame
  // goes to them: `show` (the screen's own showing of a finished frame,
  // empty for none), the frames directory (created here when it is
  // missing), the GIF. Throws OutputWriteError when the frames directory
  // cannot be made.
  void StartFrames(const display::Display& screen, std::function<void()> show);
  // The frame notification of the run: every frame sink, in turn.
  // Throws OutputWriteError when a frame cannot be written.
  void FrameDrawn();
  // The key sink of the run (each key text taken), or an empty function when
  // nothing records the keys. It throws OutputWriteError when the recording
  // cannot be written.
  std::function<void(const std::string&)> KeySink();

  // The palette start-up created, for a run that goes on: it goes again if
  // the run fails after all.
  void KeepCreatedPalette(std::optional<world::CreatedFile> created);

  // Puts every output in place with what it holds, whatever ended the run
  // (`status`): the frames are written, then the GIF, then the recording. A
  // file that cannot be finished is said, and makes a status of 0 into 1;
  // one whose failure ended the run was said then. A run that failed (not
  // one a signal ended) then removes what it created empty. Returns the
  // status.
  int Finish(int status);

  // The window's display went away and the window system cannot return into
  // the run: every output is finished as after a failure.
  void OnDisplayLost() { Finish(1); }

 private:
  bool OpenWalkFiles(const ProgramOptions& options);
  bool HoldFrames(const ProgramOptions& options);

  // The frames: the directory held for the whole run, and its writer once
  // started.
  std::string framesDirectory_;
  files::DirectoryLock framesHeld_;
  std::optional<capture::PngFrameSink> frames_;
  // The walk's animation and recording, and their temporary files.
  std::unique_ptr<capture::GifRecorder> gif_;
  std::unique_ptr<input::KeyRecorder> keys_;
  files::TemporaryRegistration gifTemporary_, keysTemporary_;
  // What each frame goes to, in order.
  const display::Display* screen_ = nullptr;
  std::function<void()> show_;
  std::optional<world::CreatedFile> createdPalette_;
};

// A frame file's name: frame-, five or more digits, .png.
bool IsFrameName(const std::string& name);

}  // namespace torveld::app
