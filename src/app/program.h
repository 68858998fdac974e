// The torveld program around the system: its options, the display and
// keyboard it runs on, and the one place that ends it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace torveld::input {
class Keyboard;
}

namespace torveld::app {

struct ProgramOptions {
  bool headless = false;
  std::string directory = ".";    // where the three files are read and created
  std::string framesDirectory;    // empty: no frame capture
  bool haveKeys = false;          // --keys or --keys-file given
  std::string keysFilePath;       // --keys-file; empty for none
  std::vector<std::string> keys;  // the --keys text's key texts
  // The --keys-file keys, read as they are taken; null without one.
  std::shared_ptr<input::Keyboard> keyFile;
  bool arrowKeys = false;  // the cursor keys act as 8, 2, 4 and 6
  // The window's options.
  bool fullscreen = false;
  bool integerScaling = false;
  bool squarePixels = false;
  bool screenshotAspect = false;
  int scale = 0;
  // The terminal display (--terminal[=MODE]): the view drawn in the terminal
  // on standard output; MODE is auto, symbols, sixel or kitty.
  bool terminal = false;
  std::string terminalDrawing = "auto";
  // Recording and sharing a walk.
  std::string recordKeysPath;  // --record-keys; empty for none
  std::string gifPath;         // --gif; empty for none
  int gifDelay = 150;          // milliseconds a key
  int gifAspect = 0;           // 0: square pixels; N: each pixel 5N x 6N
  bool force = false;          // replace existing --record-keys and --gif files, and
                               // remove an earlier run's frames from --frames
};

// Run the system: start-up, the main loop, the way out. Returns the exit
// status: 0 after Escape and at the end of the keys, the run-time error's
// number after a run-time error, 1 when a frame, the GIF or the recorded
// keys cannot be written or the frames directory holds an earlier run's
// frames (without --force), 2 when an output file is refused before the run
// (it exists, without --force, or cannot be created) or a headless run's
// standard input is a directory, 128 + the signal after a signal that ended
// the run (signals.h).
int RunProgram(const ProgramOptions& options);

// The status of a mistake on the command line.
inline constexpr int kUsageError = 2;

// Parse the command line. Returns -1 to go on, or the status to exit with at
// once (--help, --version, a usage error).
int ParseCommandLine(int argc, char** argv, ProgramOptions& options);

}  // namespace torveld::app
