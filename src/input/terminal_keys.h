// The keyboard of a headless run at a terminal.
//
// The terminal is switched to raw input without echo, one byte at a time,
// and comes back exactly as it was on every way out: the end of the run,
// Escape, a run-time error, an exception, and the signals that end or
// suspend a program. The terminal's own interrupt, quit and suspend keys
// keep working (Ctrl-C, Ctrl-\, Ctrl-Z as the user's stty sets them): what
// each signal does is in signals.h (Ctrl-C ends the run, which then ends by
// it, status 130; a suspend gives the terminal back until the shell
// continues the run). The terminal's end-of-file
// key (Ctrl-D) ends the keys, as the end of a pipe does.
//
// What the terminal sends for keys without a character (the cursor keys,
// Home, End, Insert, Delete, Page Up and Down, F1 to F12, in the forms of
// xterm, the VT220 and the Linux console, with their Shift, Alt and Ctrl
// variants) becomes the PC's two-byte key text; Alt with a letter or digit
// (ESC and the key) the PC's Alt key text; Backspace (DEL) the PC's 8; a
// UTF-8 character its code page 437 byte. A lone ESC is Escape once no further
// byte follows within kEscapeWaitMs. A sequence not known here is dropped
// whole: none of its bytes becomes a key.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "input/keyboard.h"

namespace torveld::input {

inline constexpr int kEscapeWaitMs = 50;

class TerminalKeyDecoder {
 public:
  // One byte from the terminal.
  void Feed(unsigned char byte);
  // No further byte came within the wait: a lone ESC is Escape; what was
  // held of a sequence or a character is dropped.
  void TimeOut();
  // Bytes are held, waiting for the rest of a sequence or character.
  bool Pending() const { return !held_.empty() || skipping_; }
  bool HasKey() const { return !keys_.empty(); }
  // The oldest decoded key text, or the empty text.
  std::string Take();

 private:
  void FinishControlSequence(unsigned char final);
  void FinishSingleShift(unsigned char final);
  void FinishCharacter();

  std::string held_;
  size_t characterLength_ = 0;
  bool skipping_ = false;  // the rest of an over-long sequence, up to its final byte
  std::deque<std::string> keys_;
};

// The raw terminal on `fileDescriptor`, as described above.
std::unique_ptr<input::Keyboard> RawTerminalKeyboard(int fileDescriptor);

}  // namespace torveld::input
