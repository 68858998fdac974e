#include "terminal/terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "files/descriptor.h"
#include "files/exit_cleanup.h"

extern char** environ;

namespace torveld::terminal {

namespace {

// The alternate screen with the cursor hidden, and back: colours reset, the
// cursor shown, the main screen with what it held before.
constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// Set by SIGWINCH; the next look at the keys follows the new size.
volatile sig_atomic_t terminalResized = 0;
struct sigaction resizeFound {};

void OnResize(int) {
  terminalResized = 1;
}

// TERM names a terminal the system describes: not empty, not "dumb", and
// with an entry in one of the terminfo directories.
bool KnownTerminal(const std::string& term) {
  if (term.empty() || term == "dumb" || term.find('/') != std::string::npos) return false;
  std::vector<std::string> directories;
  if (const char* own = std::getenv("TERMINFO")) directories.emplace_back(own);
  if (const char* home = std::getenv("HOME"))
    directories.push_back(std::string(home) + "/.terminfo");
  if (const char* list = std::getenv("TERMINFO_DIRS")) {
    std::string all = list;
    size_t start = 0;
    for (;;) {
      const size_t colon = all.find(':', start);
      directories.push_back(all.substr(start, colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  for (const char* system : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                             "/usr/lib/terminfo", "/usr/local/share/terminfo"}) {
    directories.emplace_back(system);
  }
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  std::error_code ignored;
  for (const std::string& directory : directories) {
    if (directory.empty()) continue;
    for (const std::string& initial : {std::string(1, term[0]), std::string(hex)}) {
      if (std::filesystem::is_regular_file(directory + "/" + initial + "/" + term, ignored)) {
        return true;
      }
    }
  }
  return false;
}

TerminalAbilities Abilities(ChafaTermInfo* info, bool known) {
  const ChafaLibrary& lib = chafa();
  TerminalAbilities abilities;
  abilities.known = known;
  abilities.direct = lib.term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT);
  abilities.indexed256 = lib.term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256);
  abilities.sixel = lib.term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS);
  abilities.kitty = lib.term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1);
  abilities.iterm2 = lib.term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE);
  const char* colorterm = std::getenv("COLORTERM");
  const std::string said = colorterm != nullptr ? colorterm : "";
  abilities.colortermTruecolor = said == "truecolor" || said == "24bit";
  return abilities;
}

// `fd` (standard output or error) written into memory from here on; the
// descriptor it had is kept in *saved. False, leaving it as it was, when
// that cannot be.
bool HoldStream(int fd, int* held, int* saved) {
  const int memory = ::memfd_create("torveld-held-output", MFD_CLOEXEC);
  if (memory < 0) return false;
  const int previous = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (previous < 0 || ::dup2(memory, fd) < 0) {
    if (previous >= 0) ::close(previous);
    ::close(memory);
    return false;
  }
  *held = memory;
  *saved = previous;
  return true;
}

// `fd` back to what it wrote to, and what it wrote meanwhile given there.
void ReleaseStream(int fd, int* held, int* saved) {
  if (*held < 0) return;
  ::dup2(*saved, fd);
  ::close(*saved);
  char buffer[4096];
  ::lseek(*held, 0, SEEK_SET);
  for (;;) {
    const ssize_t got = files::ReadRetrying(*held, buffer, sizeof buffer);
    if (got <= 0 || !files::WriteAll(fd, buffer, static_cast<size_t>(got))) break;
  }
  ::close(*held);
  *held = *saved = -1;
}

bool SameTerminal(int a, int b) {
  struct stat first {
  }, second{};
  return ::isatty(a) == 1 && ::isatty(b) == 1 && ::fstat(a, &first) == 0 &&
         ::fstat(b, &second) == 0 && first.st_rdev == second.st_rdev;
}

// The keys, with the terminal followed before each look and after each wait.
class FollowingKeys : public input::Keyboard {
 public:
  FollowingKeys(std::unique_ptr<input::Keyboard> keys, TerminalDisplay& screen)
      : owned_(std::move(keys)), keys_(*owned_), screen_(screen) {}
  std::string PollKey() override {
    screen_.FollowTerminal();
    return keys_.PollKey();
  }
  void WaitForKey() override {
    screen_.ShowHeldFrame();
    screen_.FollowTerminal();
    keys_.WaitForKey();  // a resize cuts the wait short
    screen_.FollowTerminal();
  }
  bool Exhausted() const override { return keys_.Exhausted(); }
  void DiscardPendingKeys() override { keys_.DiscardPendingKeys(); }
  void WaitForAnyKey() override {
    while (!Exhausted() && PollKey().empty()) WaitForKey();
  }

 private:
  std::unique_ptr<input::Keyboard> owned_;
  input::Keyboard& keys_;
  TerminalDisplay& screen_;
};

}  // namespace

TerminalSize QueryTerminalSize(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel};
}

std::unique_ptr<TerminalDisplay> OpenTerminal(const TerminalOptions& options) {
  LoadChafa();
  const ChafaLibrary& lib = chafa();
  std::unique_ptr<TerminalDisplay> screen(new TerminalDisplay());
  // chafa's database reads TERM, COLORTERM and the variables terminals set
  // of their own (TERM_PROGRAM, KITTY_WINDOW_ID, ...).
  ChafaTermDb* db = lib.term_db_get_default();
  screen->termInfo_ = lib.term_db_detect(db, environ);
  const char* term = std::getenv("TERM");
  const std::string termName = term != nullptr ? term : "";
  const OutputChoice choice = ChooseOutput(
      options.drawing, Abilities(screen->termInfo_, KnownTerminal(termName)), termName);
  // What is drawn is chosen above; the sequences to draw it with may come
  // from the generic entry (a protocol asked for by name).
  ChafaTermInfo* fallback = lib.term_db_get_fallback_info(db);
  lib.term_info_supplement(screen->termInfo_, fallback);
  lib.term_info_unref(fallback);
  if (!choice.note.empty()) std::fputs(choice.note.c_str(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  screen->painter_ = std::make_unique<TerminalPainter>(choice, screen->termInfo_);
  screen->screenFd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (screen->screenFd_ < 0) throw std::runtime_error("standard output cannot be duplicated");
  const bool errHere = SameTerminal(STDERR_FILENO, STDOUT_FILENO);
  HoldStream(STDOUT_FILENO, &screen->heldOut_, &screen->savedOut_);
  if (errHere) HoldStream(STDERR_FILENO, &screen->heldErr_, &screen->savedErr_);
  struct sigaction resize {};
  resize.sa_handler = OnResize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = 0;  // no SA_RESTART: a wait for a key returns at once
  ::sigaction(SIGWINCH, &resize, &resizeFound);
  screen->resizeTaken_ = true;
  terminalResized = 0;
  files::GuardScreen(screen->screenFd_, kEnterScreen, kLeaveScreen);
  screen->size_ = QueryTerminalSize(screen->screenFd_);
  return screen;
}

TerminalDisplay::~TerminalDisplay() {
  if (resizeTaken_) ::sigaction(SIGWINCH, &resizeFound, nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  files::ReleaseScreen();
  painter_.reset();
  if (termInfo_ != nullptr) chafa().term_info_unref(termInfo_);
  ReleaseStream(STDOUT_FILENO, &heldOut_, &savedOut_);
  ReleaseStream(STDERR_FILENO, &heldErr_, &savedErr_);
  if (screenFd_ >= 0) ::close(screenFd_);
}

void TerminalDisplay::EnterGraphicsMode() {
  display::Display::EnterGraphicsMode();
  Present();
}

void TerminalDisplay::EnterTextMode() {
  display::Display::EnterTextMode();
  Present();
}

void TerminalDisplay::SetTextWidth80() {
  display::Display::SetTextWidth80();
  Present();
}

void TerminalDisplay::ClearTextScreen() {
  display::Display::ClearTextScreen();
  Present();
}

void TerminalDisplay::ShowNote(const std::string& line) {
  note_ = line;
  Present();
}

void TerminalDisplay::Present() {
  FollowTerminal();
  Show();
}

void TerminalDisplay::PresentFrame() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (::isatty(STDIN_FILENO) == 1 && ::poll(&input, 1, 0) > 0 && (input.revents & POLLIN)) {
    frameHeld_ = true;
    return;
  }
  Present();
}

void TerminalDisplay::ShowHeldFrame() {
  if (frameHeld_) Present();
}

void TerminalDisplay::FollowTerminal() {
  bool again = false;
  if (terminalResized) {
    terminalResized = 0;
    const TerminalSize now = QueryTerminalSize(screenFd_);
    if (now != size_) {
      size_ = now;
      again = true;
    }
  }
  if (files::TakeScreenLost()) {
    painter_->Forget();
    again = true;
  }
  if (again) Show();
}

void TerminalDisplay::Show() {
  frameHeld_ = false;
  PaintedScreen screen;
  screen.frame = FrameBuffer();
  screen.palette = &Registers();
  screen.pixelMask = PixelMask();
  screen.blank = CurrentMode() != display::Mode::kGraphics;
  screen.note = note_;
  const std::string bytes = painter_->Paint(size_, screen);
  // A terminal that went away takes nothing: the keys see it end the run.
  if (!bytes.empty()) files::WriteAll(screenFd_, bytes.data(), bytes.size());
}

std::unique_ptr<input::Keyboard> TerminalDisplay::Following(std::unique_ptr<input::Keyboard> keys) {
  return std::make_unique<FollowingKeys>(std::move(keys), *this);
}

}  // namespace torveld::terminal
