// The terminal: the display device shown in the terminal the program runs
// in, drawn with libchafa (opened at run time, terminal/chafa_library.h).
//
// As with the window, the screen is shown whenever the system has drawn
// something worth seeing (entering a mode, text, each complete frame), and
// only what changed is sent (terminal/terminal_painter.h). The picture
// takes the alternate screen with the cursor hidden; every way out (the end
// of the run, a signal, a stop by Ctrl-Z) gives the terminal back with its
// colours reset, the cursor shown and the alternate screen left, and after
// `fg` the picture is drawn whole again. A resize (SIGWINCH) is followed
// at the next look at the keys, which the signal wakes at once.
//
// What the program writes on standard output and standard error while the
// picture is up (a note, the run-time error's report) would land in the
// picture and be lost with the alternate screen: while the display lives,
// those of the two that are this terminal write into memory instead, and
// the display gives them to the terminal, in order, once it has put the
// terminal back. The lasting note shows under the picture meanwhile, where
// a row is free.
#pragma once

#include <memory>
#include <string>

#include "display/display.h"
#include "input/keyboard.h"
#include "terminal/terminal_geometry.h"
#include "terminal/terminal_painter.h"

namespace torveld::terminal {

struct TerminalOptions {
  Drawing drawing = Drawing::kAuto;
};

class TerminalDisplay : public display::Display {
 public:
  ~TerminalDisplay() override;

  void EnterGraphicsMode() override;
  void EnterTextMode() override;
  void SetTextWidth80() override;
  void ClearTextScreen() override;
  void TextDrawn() override { Present(); }
  bool Watched() const override { return true; }
  // The keys are typed where the picture is: no line to say where.
  std::string KeysWhere() const override { return {}; }
  void ShowNote(const std::string& line) override;

  // Show what the system has drawn.
  void Present();
  // A finished frame: shown at once, unless the next key is already waiting
  // at the terminal (a held key's repeats that came while the last frame was
  // being sent over a slow line): then it is shown when the keys run out,
  // unless a later frame takes its place. So the picture keeps up with the
  // keys whatever the line, and every frame still goes to --frames and --gif.
  void PresentFrame();
  // The frame held back, if any, shown now (before the run waits for a key).
  void ShowHeldFrame();
  // A resize, or the terminal taken back after a stop: drawn again for it.
  void FollowTerminal();

  // `keys` with the terminal followed at every look at them.
  std::unique_ptr<input::Keyboard> Following(std::unique_ptr<input::Keyboard> keys);

  const OutputChoice& Choice() const { return painter_->Choice(); }

 private:
  friend std::unique_ptr<TerminalDisplay> OpenTerminal(const TerminalOptions& options);
  TerminalDisplay() = default;
  void Show();

  int screenFd_ = -1;  // the terminal, beside standard output
  std::unique_ptr<TerminalPainter> painter_;
  ChafaTermInfo* termInfo_ = nullptr;
  TerminalSize size_{};
  std::string note_;
  // The standard streams while held in memory: the descriptor they write to
  // and the one they had (-1 for a stream left as it was).
  int heldOut_ = -1, savedOut_ = -1;
  int heldErr_ = -1, savedErr_ = -1;
  bool resizeTaken_ = false;
  bool frameHeld_ = false;
};

// The terminal on standard output, which must be one. Throws
// std::runtime_error saying why when it cannot be drawn on (libchafa
// missing). The choice's note, if any, is given on standard error first.
std::unique_ptr<TerminalDisplay> OpenTerminal(const TerminalOptions& options);

// The terminal's size now, from standard output (TIOCGWINSZ).
TerminalSize QueryTerminalSize(int fd);

}  // namespace torveld::terminal
