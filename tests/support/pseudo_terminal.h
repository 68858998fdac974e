// A program on a pseudo-terminal of its own, as a terminal emulator starts
// one: the terminal is its controlling terminal and its standard input,
// output and error, in a session of its own, with every signal as a fresh
// session has it. The test types into the terminal, reads what is written
// to it, and reads or sets its settings through Slave().
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace torveld::testing {

// Calls `done` until it is true, every 5 ms, for at most `limit`; true when
// it was.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

class ProgramOnTerminal {
 public:
  ProgramOnTerminal() = default;
  // Kills what still runs in the program's session and closes the terminal.
  ~ProgramOnTerminal();
  ProgramOnTerminal(const ProgramOnTerminal&) = delete;
  ProgramOnTerminal& operator=(const ProgramOnTerminal&) = delete;

  // Starts `arguments` (the program's path first) on a new terminal; false
  // when the terminal or the process could not be made.
  bool Start(const std::vector<std::string>& arguments);
  pid_t Pid() const { return pid_; }
  // The terminal's own side, for tcgetattr and tcsetattr.
  int Slave() const { return slave_; }
  // The terminal's settings as it was made, before the program started.
  const termios& SettingsAtStart() const { return atStart_; }

  // Reads away what is written to the terminal, so that nothing blocks.
  void Drain();
  // Writes `bytes` to the terminal as typed; false when not all went.
  bool Type(const std::string& bytes);
  // WaitUntil(done), reading the terminal meanwhile.
  bool WaitFor(const std::function<bool()>& done);
  bool WaitForOutput(const std::string& text);
  // Waits for the program to end, for at most ten seconds: its status as a
  // shell reports it (the exit status, or 128 + a signal), or -1 when it
  // did not end.
  int WaitForEnd();
  // What was written to the terminal so far.
  const std::string& Output() const { return output_; }

 private:
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  termios atStart_{};
  std::string output_;
};

}  // namespace torveld::testing
