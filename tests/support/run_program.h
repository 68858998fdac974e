// Run a built program of the project the way a user would: arguments as a
// list (no shell between), standard input from a byte string (a file, so it
// counts as redirected), standard output and error captured.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace torveld::testing {

struct ProgramRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  bool timedOut = false;  // killed at the end of RunOptions::timeoutSeconds
  std::string output() const { return out + err; }
};

// The status of a run that could not start as an unprivileged user.
inline constexpr int kCannotRunUnprivileged = 125;

struct RunOptions {
  std::string input;
  std::string workingDirectory;
  // Run as the unprivileged user nobody when the tests run as root, whose
  // opens ignore file modes; as anyone else, as that user. The program is
  // run from a copy that user reaches when it cannot reach the build (a
  // build under /root); the files it uses must be reachable by nobody.
  bool unprivileged = false;
  // Kill the program when it has not ended after this many seconds (a hang,
  // not a measure of speed); 0 waits for ever.
  int timeoutSeconds = 0;
  // Limit the program's address space to this many bytes; 0 for none.
  size_t addressSpaceLimit = 0;
  // Limit the size of the files the program writes (as a full disk would
  // stop it, with SIGXFSZ ignored so that a write fails with EFBIG); 0 for
  // none.
  size_t fileSizeLimit = 0;
};

ProgramRun RunProgram(const std::string& binary, const std::vector<std::string>& arguments,
                      const RunOptions& options);

ProgramRun RunProgram(const std::string& binary, const std::vector<std::string>& arguments,
                      const std::string& input = "", const std::string& workingDirectory = "");

// A program started with its standard input a pipe the test writes to (a
// run that waits for its keys), its output to /dev/null. Killed, if it still
// runs, when this goes.
class StartedProgram {
 public:
  StartedProgram(const std::string& binary, const std::vector<std::string>& arguments);
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;
  bool Started() const { return pid_ > 0; }
  void Send(const std::string& bytes);
  void CloseInput();
  void Kill(int signal);
  // The exit status, or 128 + signal.
  int Wait();

 private:
  int pid_ = -1;
  int input_ = -1;
  int status_ = -1;
};

// Run `body` in a child process as an unprivileged user (nobody when the
// tests run as root, whose opens ignore file modes; else the tests' own
// user), for a test of what permissions refuse. Returns what `body` returns
// (0..255), 128 + a signal, or kCannotRunUnprivileged. The files the body
// uses must be reachable by nobody.
int RunAsUnprivilegedUser(const std::function<int()>& body);

// `binary`, or when the unprivileged user cannot run it where it is, a copy
// of it that user can run (made once, removed when the test program ends).
std::string ReachableByUnprivilegedUser(const std::string& binary);

// True when the program is built with a sanitizer, whose shadow memory an
// address-space limit would not leave room for.
bool BuiltWithSanitizer();

}  // namespace torveld::testing
