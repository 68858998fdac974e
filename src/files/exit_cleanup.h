// What has to be put back or removed however the process ends, kept where a
// signal handler can reach it: the temporary files being written, and the
// terminal a run has switched to raw input.
//
// Everything here is fixed storage, written by the program and read by
// handlers; the functions a handler calls (RemoveTemporaries,
// PutTerminalBack, MakeTerminalRawAgain) use only async-signal-safe calls.
#pragma once

#include <termios.h>

#include <string>

namespace torveld::files {

// --- temporary files ---------------------------------------------------------

// A slot for a temporary file that an ending by a signal removes. Up to
// kTemporarySlots at once; a path too long for a slot, or one more, is not
// registered (Register returns -1) and only the ordinary code removes it.
inline constexpr int kTemporarySlots = 64;
int RegisterTemporary(const std::string& path);
// A temporary directory: removed (when empty) after the files, so register
// the files in it too.
int RegisterTemporaryDirectory(const std::string& path);
// The file is gone, or in its place: no longer to be removed. -1 is ignored.
void ForgetTemporary(int slot);
// Unlinks every registered temporary file (from a handler too).
void RemoveTemporaries();

// A registration for as long as it lives.
class TemporaryRegistration {
 public:
  TemporaryRegistration() = default;
  explicit TemporaryRegistration(const std::string& path, bool directory = false)
      : slot_(directory ? RegisterTemporaryDirectory(path) : RegisterTemporary(path)) {}
  ~TemporaryRegistration() { ForgetTemporary(slot_); }
  TemporaryRegistration(TemporaryRegistration&& other) noexcept : slot_(other.slot_) {
    other.slot_ = -1;
  }
  TemporaryRegistration& operator=(TemporaryRegistration&& other) noexcept {
    if (this != &other) {
      ForgetTemporary(slot_);
      slot_ = other.slot_;
      other.slot_ = -1;
    }
    return *this;
  }

 private:
  int slot_ = -1;
};

// --- the signal that ends the run -------------------------------------------

// The signal that asked the run to end, 0 while none has. The run stops at
// its next look at the keys and ends by that signal once everything is put
// back.
int EndSignal();
// Kept only when no signal was noted before; returns the one noted first.
int NoteEndSignal(int signal);

// --- the terminal ------------------------------------------------------------

// The terminal on `fd` is switched from `asFound` to `raw` by its keyboard;
// false when another terminal is guarded already.
bool GuardTerminal(int fd, const termios& asFound, const termios& raw);
// The keyboard is gone: the terminal is put back and no longer guarded.
void ReleaseTerminal();
// The guarded terminal as it was found.
void PutTerminalBack();
// The guarded terminal raw again (after a stop), only while this process is
// in its foreground: a change from the background would stop it (SIGTTOU).
void MakeTerminalRawAgain();
// The guarded terminal's descriptor, -1 for none.
int GuardedTerminal();

// --- a display drawn on the terminal ---------------------------------------

// A display drawn on the terminal on `fd` (standard output): `enter` (the
// alternate screen, the cursor hidden) is sent now and again whenever the
// terminal is taken back after a stop, `leave` (colours reset, the cursor
// shown, the alternate screen left) whenever the terminal is put back, from
// a handler too. Each at most kScreenSequenceBytes - 1 bytes; false when a
// screen is guarded already or a sequence is too long.
inline constexpr size_t kScreenSequenceBytes = 64;
bool GuardScreen(int fd, const char* enter, const char* leave);
// The display is gone: `leave` is sent (once) and the screen no longer guarded.
void ReleaseScreen();
// True once after the screen was given back and taken again (a stop and a
// continue): what it showed is gone and must be drawn whole.
bool TakeScreenLost();

// --- standard output ---------------------------------------------------------

// SIGPIPE and SIGXFSZ ignored, where they are not handled already: a write to
// a closed pipe or past the file size limit is then an ordinary write error
// (EPIPE, EFBIG) with its message, not the end of the program.
void TreatWriteSignalsAsErrors();

// Flushes standard output (and std::cout, which writes through it). When
// something written there was lost, says so on standard error, after
// `program`: and makes a status of 0 into 1; returns the status.
int FinishStandardOutput(const char* program, int status);

}  // namespace torveld::files
