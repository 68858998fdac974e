// The signals of a run, and what each of them does.
//
// A signal that ends a program by default ends a run cleanly: the terminal
// is put back at once, and the run stops at its next look at the keys, so
// that the frames drawn are written, the animation is finished with what was
// drawn and the recording with the keys taken (whole keys only), and the
// temporary files go; then the program ends by that same signal (status 128
// + its number in a shell). Those signals are SIGINT, SIGTERM, SIGHUP,
// SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR,
// SIGSTKFLT, the real-time signals, and SIGPIPE and SIGXFSZ when another
// process sends them. A second such signal while the run is being finished
// ends it at once: the temporary files are removed and the terminal put
// back, the rest is left.
//
// SIGPIPE and SIGXFSZ raised by the program's own write (to a closed pipe,
// past `ulimit -f`) end nothing: the write fails with EPIPE or EFBIG, an
// ordinary write error that is reported with its reason.
//
// A signal ignored when the program starts (SIGINT and SIGQUIT in a
// background job of a non-interactive shell) stays ignored.
//
// SIGTSTP (Ctrl-Z) gives the terminal back as it was found while the run is
// stopped; SIGCONT, after a stop by SIGTSTP or by SIGSTOP, makes it raw again
// for the run once the run is in the terminal's foreground.
//
// The signals that mean a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
// SIGTRAP, SIGSYS) and SIGQUIT put the terminal back and remove the
// temporary files, then do what they do by default.
#pragma once

namespace torveld::process {

// The handlers, for as long as this lives; the dispositions found are put
// back when it goes.
class RunSignals {
 public:
  // How an ending signal ends the program: a run stops at its next look at
  // the keys and finishes what it has; a program with no keys to look at (the
  // tool) removes its temporary files and ends at once.
  enum class Ending { kAtTheNextKey, kAtOnce };
  explicit RunSignals(Ending ending = Ending::kAtTheNextKey);
  ~RunSignals();
  RunSignals(const RunSignals&) = delete;
  RunSignals& operator=(const RunSignals&) = delete;
};

// The signal that ended the run, 0 for none.
int EndSignal();

// After everything has been put back: end the process by the signal that
// ended the run, so that its parent sees what happened. Returns when there
// was none.
void RaiseEndSignal();

}  // namespace torveld::process
