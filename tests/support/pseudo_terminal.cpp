/*
 * Runs a child process on a pseudo-terminal whose two ends the parent keeps open. Start forks the
 * child; the waiting methods then poll for a condition and drain the master each time, so that a
 * full terminal buffer does not stall the child.
 */
#include "support/pseudo_terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace torveld::testing {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  for (auto deadline = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
    if (done()) return true;
  }
  // One last look counts what came true during the final sleep.
  return done();
}

ProgramOnTerminal::~ProgramOnTerminal() {
  // The child leads its own process group, so the negative pid reaches the whole group. After
  // WaitForEnd has reaped the child, pid_ is -1 and no signal is sent.
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

bool ProgramOnTerminal::Start(const std::vector<std::string>& arguments) {
  // An object starts one program only: the master stays open after the program has ended.
  if (pid_ > 0 || master_ >= 0 || arguments.empty()) return false;
  if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return false;
  if (::tcgetattr(slave_, &atStart_) != 0) return false;
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  std::vector<std::string> words = arguments;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    ::dup2(slave_, 0);
    ::dup2(slave_, 1);
    ::dup2(slave_, 2);
    ::close(master_);
    if (slave_ > 2) ::close(slave_);
    // Ignored signals and the signal mask survive exec, so both are reset here.
    for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return true;
}

void ProgramOnTerminal::Drain() {
  char buffer[512];
  // The master is non-blocking, so the loop ends once nothing is waiting.
  for (ssize_t got; (got = ::read(master_, buffer, sizeof buffer)) > 0;)
    output_.append(buffer, got);
}

bool ProgramOnTerminal::Type(const std::string& bytes) {
  return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

bool ProgramOnTerminal::WaitFor(const std::function<bool()>& done) {
  return WaitUntil([&] {
    Drain();
    return done();
  });
}

// The search covers all output since the start, so a text seen earlier matches at once.
bool ProgramOnTerminal::WaitForOutput(const std::string& text) {
  return WaitFor([&] { return output_.find(text) != std::string::npos; });
}

int ProgramOnTerminal::WaitForEnd() {
  int status = -1;
  WaitFor([&] {
    int got = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &got, WNOHANG) != pid_) return false;
    pid_ = -1;
    status = WIFEXITED(got) ? WEXITSTATUS(got) : 128 + WTERMSIG(got);
    return true;
  });
  // Picks up what the program wrote between the last drain and its end.
  Drain();
  return status;
}

}  // namespace torveld::testing
