#include "process/signals.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include "files/exit_cleanup.h"

namespace torveld::process {

namespace {

// The signals whose default is to end the program, other than the faults.
std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGINT,    SIGTERM, SIGHUP,  SIGUSR1, SIGUSR2, SIGALRM,
                              SIGVTALRM, SIGPROF, SIGXCPU, SIGPIPE, SIGXFSZ};
#ifdef SIGIO
  signals.push_back(SIGIO);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
#endif
  return signals;
}

constexpr int kFaultSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS,
                                 SIGFPE,  SIGILL,  SIGTRAP, SIGSYS};

// A signal's default action, and the signal unblocked, so that raising it
// ends the process. Without a core file for the signals that would leave one
// only because of what they are named (a limit, not a fault).
void RestoreDefault(int signal) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  if (signal == SIGXFSZ || signal == SIGXCPU) {
    struct rlimit none {
      0, 0
    };
    ::setrlimit(RLIMIT_CORE, &none);
  }
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

// The program's own write to a closed pipe or past the file size limit: the
// kernel sends the signal to the writer itself, as if the process had sent
// it. Another process's kill names that process.
bool FromOwnWrite(int signal, const siginfo_t* info) {
  return (signal == SIGPIPE || signal == SIGXFSZ) && info != nullptr && info->si_code == SI_USER &&
         info->si_pid == ::getpid();
}

volatile sig_atomic_t endAtOnce = 0;

void OnEndSignal(int signal, siginfo_t* info, void*) {
  if (FromOwnWrite(signal, info)) return;  // the write fails: EPIPE or EFBIG
  const int savedErrno = errno;
  const bool first = files::EndSignal() == 0 && !endAtOnce;
  const int ending = files::NoteEndSignal(signal);
  files::PutTerminalBack();
  if (!first) {
    // Asked again while the run is being finished: at once.
    files::RemoveTemporaries();
    RestoreDefault(ending);
    ::raise(ending);
  }
  errno = savedErrno;
}

void OnFault(int signal) {
  files::PutTerminalBack();
  files::RemoveTemporaries();
  RestoreDefault(signal);
  ::raise(signal);
}

// Ctrl-Z: the terminal as found while the run is stopped, raw again when
// the shell continues it.
void OnSuspend(int) {
  const int savedErrno = errno;
  files::PutTerminalBack();
  struct sigaction byDefault {
  }, handler{};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(SIGTSTP, &byDefault, &handler);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
  ::raise(SIGTSTP);  // stopped here until continued
  ::sigaction(SIGTSTP, &handler, nullptr);
  files::MakeTerminalRawAgain();
  errno = savedErrno;
}

// Continued after any stop (SIGSTOP too, which no handler sees): the shell
// may have put its own settings on the terminal meanwhile.
void OnContinue(int) {
  files::MakeTerminalRawAgain();
}

struct Saved {
  int signal;
  struct sigaction previous;
};
std::vector<Saved> saved;

// Installs `action` for `signal` unless the signal was ignored when found.
void Take(int signal, const struct sigaction& action, bool evenIfIgnored = false) {
  struct sigaction previous {};
  if (::sigaction(signal, nullptr, &previous) != 0) return;
  if (previous.sa_handler == SIG_IGN && !evenIfIgnored) return;
  if (::sigaction(signal, &action, nullptr) == 0) saved.push_back({signal, previous});
}

}  // namespace

RunSignals::RunSignals(Ending how) {
  endAtOnce = how == Ending::kAtOnce ? 1 : 0;
  struct sigaction ending {};
  ending.sa_sigaction = OnEndSignal;
  // No SA_RESTART: a read that waits for a key returns, and the run ends.
  ending.sa_flags = SA_SIGINFO;
  sigfillset(&ending.sa_mask);  // one handler at a time
  for (int signal : EndingSignals()) Take(signal, ending);

  struct sigaction fault {};
  fault.sa_handler = OnFault;
  fault.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&fault.sa_mask);
  for (int signal : kFaultSignals) Take(signal, fault);

  struct sigaction suspend {};
  suspend.sa_handler = OnSuspend;
  sigemptyset(&suspend.sa_mask);
  Take(SIGTSTP, suspend);

  struct sigaction resume {};
  resume.sa_handler = OnContinue;
  resume.sa_flags = SA_RESTART;
  sigemptyset(&resume.sa_mask);
  Take(SIGCONT, resume, true);
}

RunSignals::~RunSignals() {
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    ::sigaction(it->signal, &it->previous, nullptr);
  }
  saved.clear();
}

int EndSignal() {
  return files::EndSignal();
}

void RaiseEndSignal() {
  const int signal = files::EndSignal();
  if (signal == 0) return;
  RestoreDefault(signal);
  ::raise(signal);
}

}  // namespace torveld::process
