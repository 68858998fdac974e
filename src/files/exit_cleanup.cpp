#include "files/exit_cleanup.h"

#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace torveld::files {

namespace {

// A slot is taken by a compare-and-swap on its state, filled, then marked
// ready; a handler only reads ready slots.
enum SlotState : int { kFree, kFilling, kReady };
// The slots are constant-initialized (all zero, in the program's zero
// pages): a dynamic initializer would write each slot's state at start-up
// and so touch 64 pages, one per slot, before the program does anything.
struct Slot {
  std::atomic<int> state{kFree};
  bool directory = false;
  char path[4096]{};
};
constinit Slot slots[kTemporarySlots];

std::atomic<int> guardedTerminal{-1};
termios terminalAsFound{};
termios terminalRaw{};
volatile sig_atomic_t terminalIsRaw = 0;
std::atomic<int> guardedScreen{-1};
char screenEnter[kScreenSequenceBytes]{};
char screenLeave[kScreenSequenceBytes]{};
volatile sig_atomic_t screenShown = 0;
std::atomic<int> screenLost{0};
std::atomic<int> endSignal{0};
// Handlers between their look at the guarded terminal and their change of it.
std::atomic<int> makingRaw{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handlers need lock-free atomics");

}  // namespace

namespace {

int Register(const std::string& path, bool directory) {
  if (path.empty() || path.size() >= sizeof slots[0].path) return -1;
  for (int i = 0; i < kTemporarySlots; ++i) {
    int expected = kFree;
    if (slots[i].state.compare_exchange_strong(expected, kFilling)) {
      slots[i].directory = directory;
      std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
      slots[i].state.store(kReady);
      return i;
    }
  }
  return -1;
}

}  // namespace

int RegisterTemporary(const std::string& path) {
  return Register(path, false);
}

int RegisterTemporaryDirectory(const std::string& path) {
  return Register(path, true);
}

void ForgetTemporary(int slot) {
  if (slot >= 0 && slot < kTemporarySlots) slots[slot].state.store(kFree);
}

void RemoveTemporaries() {
  const int savedErrno = errno;
  for (Slot& slot : slots) {
    if (slot.state.load() == kReady && !slot.directory) ::unlink(slot.path);
  }
  for (Slot& slot : slots) {
    if (slot.state.load() == kReady && slot.directory) ::rmdir(slot.path);
  }
  errno = savedErrno;
}

int EndSignal() {
  return endSignal.load();
}

int NoteEndSignal(int signal) {
  int expected = 0;
  endSignal.compare_exchange_strong(expected, signal);
  return expected == 0 ? signal : expected;
}

bool GuardTerminal(int fd, const termios& asFound, const termios& raw) {
  if (guardedTerminal.load() >= 0) return false;
  terminalAsFound = asFound;
  terminalRaw = raw;
  terminalIsRaw = 0;
  guardedTerminal.store(fd);
  return true;
}

namespace {

// One sequence to the screen's terminal, as much as it takes (from a
// handler too: write(2) only).
void SendToScreen(int fd, const char* sequence) {
  size_t left = std::strlen(sequence);
  while (left > 0) {
    const ssize_t wrote = ::write(fd, sequence, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    sequence += wrote;
    left -= static_cast<size_t>(wrote);
  }
}

// The screen shown again, when this process has the terminal's foreground.
void ShowScreenAgain() {
  const int screen = guardedScreen.load();
  if (screen >= 0 && !screenShown && ::tcgetpgrp(screen) == ::getpgrp()) {
    SendToScreen(screen, screenEnter);
    screenShown = 1;
    screenLost.store(1);
  }
}

}  // namespace

void ReleaseTerminal() {
  // The terminal no longer watched first, then put back: a SIGCONT from here
  // on finds nothing to make raw again (the other order left a terminal
  // without echo when one came between the two).
  // A handler on another thread may be making it raw at this moment: it is
  // waited for, so that it cannot come after the terminal is put back.
  const int fd = guardedTerminal.exchange(-1);
  while (makingRaw.load() != 0) sched_yield();
  const int savedErrno = errno;
  const int screen = guardedScreen.load();
  if (screen >= 0 && screenShown) {
    SendToScreen(screen, screenLeave);
    screenShown = 0;
  }
  if (fd >= 0) {
    ::tcsetattr(fd, TCSANOW, &terminalAsFound);
    terminalIsRaw = 0;
  }
  errno = savedErrno;
}

void PutTerminalBack() {
  const int savedErrno = errno;
  const int screen = guardedScreen.load();
  if (screen >= 0 && screenShown) {
    SendToScreen(screen, screenLeave);
    screenShown = 0;
  }
  const int fd = guardedTerminal.load();
  if (fd >= 0 && terminalIsRaw) {
    ::tcsetattr(fd, TCSANOW, &terminalAsFound);
    terminalIsRaw = 0;
  }
  errno = savedErrno;
}

void MakeTerminalRawAgain() {
  const int savedErrno = errno;
  makingRaw.fetch_add(1);
  const int fd = guardedTerminal.load();
  // A run that is ending has put the terminal back for good.
  if (fd >= 0 && endSignal.load() == 0 && ::tcgetpgrp(fd) == ::getpgrp() &&
      ::tcsetattr(fd, TCSANOW, &terminalRaw) == 0) {
    terminalIsRaw = 1;
  }
  if (endSignal.load() == 0) ShowScreenAgain();
  makingRaw.fetch_sub(1);
  errno = savedErrno;
}

int GuardedTerminal() {
  return guardedTerminal.load();
}

bool GuardScreen(int fd, const char* enter, const char* leave) {
  if (guardedScreen.load() >= 0 || std::strlen(enter) >= kScreenSequenceBytes ||
      std::strlen(leave) >= kScreenSequenceBytes) {
    return false;
  }
  std::strcpy(screenEnter, enter);
  std::strcpy(screenLeave, leave);
  screenShown = 0;
  screenLost.store(0);
  guardedScreen.store(fd);
  SendToScreen(fd, screenEnter);
  screenShown = 1;
  return true;
}

void ReleaseScreen() {
  const int screen = guardedScreen.load();
  if (screen < 0) return;
  if (screenShown) {
    SendToScreen(screen, screenLeave);
    screenShown = 0;
  }
  guardedScreen.store(-1);
}

bool TakeScreenLost() {
  return screenLost.exchange(0) != 0;
}

void TreatWriteSignalsAsErrors() {
  for (int signal : {SIGPIPE, SIGXFSZ}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      ::signal(signal, SIG_IGN);
    }
  }
}

int FinishStandardOutput(const char* program, int status) {
  std::cout.flush();
  errno = 0;
  const bool flushFailed = std::fflush(stdout) != 0;
  int reason = flushFailed ? errno : 0;
  if (!flushFailed && !std::ferror(stdout) && std::cout.good()) return status;
  if (reason == 0) {
    // Lost earlier, with nothing left to flush now: a pipe whose reader has
    // gone says so when asked.
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    if (::poll(&out, 1, 0) == 1 && (out.revents & POLLERR)) reason = EPIPE;
  }
  std::fprintf(stderr, "%s: cannot write to standard output%s%s\n", program,
               reason != 0 ? ": " : "", reason != 0 ? std::strerror(reason) : "");
  return status == 0 ? 1 : status;
}

}  // namespace torveld::files
