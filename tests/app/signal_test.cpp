// The signals that end or stop a headless run, as a user's shell and system
// deliver them: the program started by a non-interactive sh (which puts
// nothing back itself) on a pseudo-terminal, or with a pipe as standard
// input; the terminal's settings compared before and after (`stty -g`), the
// animation and the recording kept with what was drawn and taken, nothing
// temporary left, and the status the shell sees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/gif_read.h"
#include "support/pseudo_terminal.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/world.h"

namespace torveld {
namespace {

using namespace std::chrono_literals;

// A shell word, quoted.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

using testing::WaitUntil;

// `sh -c SCRIPT` on a pseudo-terminal, as a terminal emulator starts a
// shell, but not an interactive one: no job control, nothing put back after
// a program.
class ShellOnTerminal : public testing::ProgramOnTerminal {
 public:
  bool Start(const std::string& script) {
    return ProgramOnTerminal::Start({"/bin/sh", "-c", script});
  }

  // The viewer the shell started, not the stty before it: by its name, or
  // under an emulator the emulator's.
  pid_t Program() {
    const pid_t shell = Pid();
    pid_t found = -1;
    WaitFor([&] {
      std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                             "/children");
      for (pid_t child; children >> child;) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        if (std::getline(comm, name) && (name == "torveld" || name.starts_with("qemu-"))) {
          found = child;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  void Type(const std::string& bytes) { ASSERT_TRUE(ProgramOnTerminal::Type(bytes)); }
  bool WaitForEnd() { return ProgramOnTerminal::WaitForEnd() >= 0; }
};

// A world, a frames directory and a directory for the walk's outputs.
class SignalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    world.Write("MAP.DAT", testing::ClosedMapText(8, 8, {{8, 10, 5}}));
    world.Write("TEXTURE.DAT", testing::PatternTextureFile());
    world.Write("TEXTURE.PAL", testing::TestPaletteFile());
  }
  void Clear() {
    for (const testing::TempDir* dir : {&frames, &outputs, &notes}) {
      for (const auto& entry : std::filesystem::directory_iterator(dir->path())) {
        std::filesystem::remove_all(entry.path());
      }
    }
  }
  int FrameCount() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(frames.path())) {
      count += entry.path().extension() == ".png";
    }
    return count;
  }
  // The headless run with --frames, --gif and --record-keys, in a script that
  // notes the terminal's settings before and after and the status between.
  std::string Script(const std::string& input = "") const {
    std::string run = Quoted(TORVELD_BINARY) + " --headless -C " + Quoted(world.path()) +
                      " --frames " + Quoted(frames.path()) + " --gif " +
                      Quoted(outputs.File("walk.gif")) + " --record-keys " +
                      Quoted(outputs.File("walk.keys"));
    if (!input.empty()) run += " <" + Quoted(input);
    return "stty -g >" + Quoted(notes.File("before")) + "; " + run + "; echo $? >" +
           Quoted(notes.File("status")) + "; stty -g >" + Quoted(notes.File("after"));
  }
  // Starts the run in `shell` reading its keys from the named pipe `fifo`,
  // made here and held open for reading and writing (`keys` gets the
  // descriptor, for the caller to close) so that the program's input never
  // ends; writes `typed` and waits until `frames` frames are out.
  void StartOnPipe(ShellOnTerminal& shell, const std::string& fifo, const std::string& typed,
                   int frames, int& keys) {
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(shell.Start(Script(fifo)));
    keys = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(keys, 0);
    ASSERT_GT(shell.Program(), 0);
    ASSERT_EQ(::write(keys, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    ASSERT_TRUE(shell.WaitFor([&] { return FrameCount() >= frames; })) << shell.Output();
  }
  // What an ended run left: its status, the animation's image count, the
  // recording and the names in the outputs directory.
  void ExpectKept(int status, int images, const std::string& recording) {
    EXPECT_EQ(notes.Read("status"), std::to_string(status) + "\n");
    EXPECT_EQ(FrameCount(), images);
    testing::DecodedGif gif;
    std::string problem;
    EXPECT_TRUE(testing::ReadGif(outputs.File("walk.gif"), gif, &problem)) << problem;
    EXPECT_EQ(static_cast<int>(gif.images.size()), images);
    EXPECT_EQ(outputs.Read("walk.keys"), recording);
    EXPECT_EQ(outputs.Names(), (std::vector<std::string>{"walk.gif", "walk.keys"}))
        << "a temporary file was left";
  }

  testing::TempDir world, frames, outputs, notes;
};

constexpr int kEndingSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGVTALRM, SIGPROF, SIGPIPE, SIGXFSZ};

TEST_F(SignalRun, EveryEndingSignalAtTheTerminalPutsItBackAndKeepsTheWalk) {
  for (int signal : kEndingSignals) {
    SCOPED_TRACE(strsignal(signal));
    Clear();
    ShellOnTerminal shell;
    ASSERT_TRUE(shell.Start(Script()));
    const pid_t program = shell.Program();
    ASSERT_GT(program, 0);
    ASSERT_TRUE(shell.WaitFor([&] { return FrameCount() >= 1; })) << shell.Output();
    termios during{};
    ASSERT_EQ(::tcgetattr(shell.Slave(), &during), 0);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO)) << "the run reads the terminal raw";
    shell.Type("86");
    ASSERT_TRUE(shell.WaitFor([&] { return FrameCount() >= 3; })) << shell.Output();
    ASSERT_EQ(::kill(program, signal), 0);
    ASSERT_TRUE(shell.WaitForEnd()) << shell.Output();
    EXPECT_EQ(notes.Read("before"), notes.Read("after")) << "stty -g differs after the run";
    ExpectKept(128 + signal, 3, "86\n");
  }
}

TEST_F(SignalRun, EveryEndingSignalWithAPipeAsInputKeepsTheWalk) {
  const std::string fifo = notes.File("keys");
  for (int signal : kEndingSignals) {
    SCOPED_TRACE(strsignal(signal));
    Clear();
    ShellOnTerminal shell;
    int keys = -1;
    ASSERT_NO_FATAL_FAILURE(StartOnPipe(shell, fifo, "86", 3, keys));
    std::this_thread::sleep_for(50ms);  // waiting in its read of the pipe
    ASSERT_EQ(::kill(shell.Program(), signal), 0);
    ASSERT_TRUE(shell.WaitForEnd()) << shell.Output();
    ::close(keys);
    ExpectKept(128 + signal, 3, "86\n");
    std::filesystem::remove(fifo);
  }
}

// A second signal while the run is being finished ends it at once: whenever
// the two come, the status is the signal the run saw first (two sent at once
// may arrive in either order) and no temporary file is left (the animation
// is there whole, or not at all).
TEST_F(SignalRun, ASecondSignalEndsTheRunAtOnceLeavingNoTemporaryFile) {
  const std::string fifo = notes.File("keys");
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    Clear();
    ShellOnTerminal shell;
    int keys = -1;
    ASSERT_NO_FATAL_FAILURE(StartOnPipe(shell, fifo, "8686", 5, keys));
    const pid_t program = shell.Program();
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    ASSERT_EQ(::kill(program, SIGINT), 0);
    ASSERT_TRUE(shell.WaitForEnd()) << shell.Output();
    ::close(keys);
    const std::string status = notes.Read("status");
    EXPECT_TRUE(status == std::to_string(128 + SIGTERM) + "\n" ||
                status == std::to_string(128 + SIGINT) + "\n")
        << status;
    for (const std::string& name : outputs.Names()) {
      EXPECT_TRUE(name == "walk.gif" || name == "walk.keys") << "left: " << name;
    }
    for (const std::string& name : frames.Names()) {
      EXPECT_EQ(name.rfind("frame-", 0), 0u) << "left: " << name;
    }
    std::filesystem::remove(fifo);
  }
}

// A stop that no handler sees (kill -STOP), while the shell puts its own
// settings on the terminal; after SIGCONT a key is taken at once, without
// Enter and without echo. (Ctrl-Z under an interactive shell is
// terminal_suspend_test.sh; here, without job control, the kernel discards
// a SIGTSTP.)
TEST_F(SignalRun, AfterAStopAndContinueTheTerminalIsRawAgain) {
  {
    const int stop = SIGSTOP;
    ShellOnTerminal shell;
    ASSERT_TRUE(shell.Start(Script()));
    const pid_t program = shell.Program();
    ASSERT_GT(program, 0);
    ASSERT_TRUE(shell.WaitFor([&] { return FrameCount() >= 1; })) << shell.Output();
    termios cooked{};
    ASSERT_EQ(::tcgetattr(shell.Slave(), &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO | IEXTEN;
    ASSERT_EQ(::kill(program, stop), 0);
    ASSERT_TRUE(WaitUntil([&] {
      std::ifstream stat("/proc/" + std::to_string(program) + "/stat");
      std::string pid, name, state;
      stat >> pid >> name >> state;
      return state == "T";
    })) << "the run did not stop";
    ASSERT_EQ(::tcsetattr(shell.Slave(), TCSANOW, &cooked), 0);  // as a shell does
    ASSERT_EQ(::kill(program, SIGCONT), 0);
    ASSERT_TRUE(WaitUntil([&] {
      termios now{};
      return ::tcgetattr(shell.Slave(), &now) == 0 && !(now.c_lflag & (ICANON | ECHO));
    })) << "the terminal stayed in line mode";
    shell.Type("8");
    EXPECT_TRUE(shell.WaitFor([&] { return FrameCount() >= 2; }))
        << "a key without Enter drew no frame";
    shell.Type("\x1b");
    ASSERT_TRUE(shell.WaitForEnd()) << shell.Output();
    EXPECT_EQ(notes.Read("before"), notes.Read("after"));
    ExpectKept(0, 2, "8\\e\n");
  }
}

// A stream of SIGCONT while the run ends: the terminal is as it was found
// after every run (`stty -g` the same), however the continues fall. Bounded:
// at most 40 runs and 30 seconds.
TEST_F(SignalRun, AStreamOfContinuesWhileTheRunEndsLeavesTheTerminalAsFound) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  int runs = 0;
  for (; runs < 40 && std::chrono::steady_clock::now() < deadline; ++runs) {
    Clear();
    ShellOnTerminal shell;
    // Under AddressSanitizer the leak check at exit stops the program's
    // threads with signals of its own, which a stream of continues keeps
    // from ever stopping: the run is checked without it.
    const std::string script = "stty -g >" + Quoted(notes.File("before")) + "; " +
                               "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" " +
                               Quoted(TORVELD_BINARY) + " --headless -C " + Quoted(world.path()) +
                               "; echo $? >" + Quoted(notes.File("status")) + "; stty -g >" +
                               Quoted(notes.File("after"));
    ASSERT_TRUE(shell.Start(script));
    const pid_t program = shell.Program();
    ASSERT_GT(program, 0);
    // The very process, by a descriptor: no other one is signalled once it
    // has gone.
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
    ASSERT_GE(handle, 0) << std::strerror(errno);
    ASSERT_TRUE(shell.WaitFor([&] {
      termios now{};
      return ::tcgetattr(shell.Slave(), &now) == 0 && !(now.c_lflag & ECHO);
    })) << "the run never made the terminal raw";
    std::atomic<bool> stop{false};
    // As fast as a signal can follow the last one's handling: a short pause
    // between sends, without which a slow process (emulated, or built with
    // a sanitizer) spends all its time in the handler and never ends.
    std::thread continues([&] {
      while (!stop.load() && ::syscall(SYS_pidfd_send_signal, handle, SIGCONT, nullptr, 0) == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
    });
    shell.Type("\x1b");
    const bool ended = shell.WaitForEnd();
    stop.store(true);
    continues.join();
    ::close(handle);
    ASSERT_TRUE(ended) << shell.Output();
    ASSERT_EQ(notes.Read("status"), "0\n");
    ASSERT_EQ(notes.Read("before"), notes.Read("after")) << "after run " << runs + 1;
  }
  EXPECT_GT(runs, 0);
}

// Standard output a pipe whose reader has gone: the write fails (EPIPE)
// instead of ending the program by SIGPIPE. A run-time error's report still
// ends with the error's number and its English line, leaving neither the
// animation's temporary file, nor an empty recording, nor the palette it
// created; other output says that it was lost, with status 1.
TEST(ClosedStandardOutput, AWriteToItIsAnOrdinaryWriteError) {
  testing::TempDir world, outputs;
  world.Write("TEXTURE.DAT", testing::PatternTextureFile());  // no map, no palette
  struct {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;
    int status;
    std::string said;
  } cases[] = {
      {"the report of a missing map",
       TORVELD_BINARY,
       {"--headless", "-C", world.path(), "--gif", outputs.File("walk.gif"), "--record-keys",
        outputs.File("walk.keys"), "--keys", "88"},
       53,
       "torveld: MAP.DAT: No such file or directory (looked in " + world.path().string() + ")"},
      {"the viewer's help",
       TORVELD_BINARY,
       {"--help"},
       1,
       "torveld: cannot write to standard output: Broken pipe"},
      {"the tool's check",
       TORVELD_TOOL_BINARY,
       {"check", world.path()},
       1,
       "torveld-tool: cannot write to standard output: Broken pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const std::string err = outputs.File("stderr");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGPIPE, SIG_DFL);
      int in = ::open("/dev/null", O_RDONLY);
      int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(ends[1], 1);
      ::dup2(errFd, 2);
      std::vector<char*> argv{const_cast<char*>(c.program.c_str())};
      for (const std::string& argument : c.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_NE(outputs.Read("stderr").find(c.said), std::string::npos) << outputs.Read("stderr");
    std::filesystem::remove(err);
    EXPECT_TRUE(outputs.Names().empty()) << outputs.Names().front();
    EXPECT_EQ(world.Names(), std::vector<std::string>{"TEXTURE.DAT"});
  }
}

// Without a display, at a terminal: the report of run-time error 5 asks for
// a key and waits for it there, read raw, as a headless run's report does;
// then the terminal is as it was.
TEST_F(SignalRun, WithoutADisplayTheReportWaitsForAKeyAtTheTerminal) {
  ShellOnTerminal shell;
  ASSERT_TRUE(shell.Start("unset DISPLAY WAYLAND_DISPLAY; stty -g >" +
                          Quoted(notes.File("before")) + "; " + Quoted(TORVELD_BINARY) + " -C " +
                          Quoted(world.path()) + "; echo $? >" + Quoted(notes.File("status")) +
                          "; stty -g >" + Quoted(notes.File("after"))));
  const pid_t program = shell.Program();
  ASSERT_GT(program, 0);
  ASSERT_TRUE(shell.WaitFor([&] {
    return shell.Output().find("Beliebige Taste zum Fortsetzen dr") != std::string::npos;
  })) << shell.Output();
  // The English line comes first and says that a key ends the run; the
  // program's own request follows as it always was.
  const std::string& shown = shell.Output();
  const size_t english = shown.find("(run-time error 5); press a key to end");
  const size_t german = shown.find(
      "Beliebige Taste zum Fortsetzen dr\xc3\xbc"
      "cken");
  EXPECT_NE(english, std::string::npos) << shown;
  EXPECT_NE(german, std::string::npos) << shown;
  EXPECT_LT(english, german) << shown;
  std::this_thread::sleep_for(500ms);  // past the report's pause
  EXPECT_EQ(::kill(program, 0), 0) << "the report did not wait for its key";
  shell.Type("x");
  ASSERT_TRUE(shell.WaitForEnd()) << shell.Output();
  EXPECT_EQ(notes.Read("status"), "5\n") << shell.Output();
  EXPECT_EQ(notes.Read("before"), notes.Read("after"));
}

// A directory as standard input is no keys: said before the run, which
// draws nothing and writes nothing.
TEST_F(SignalRun, ADirectoryAsStandardInputIsRefused) {
  testing::RunOptions options;
  options.timeoutSeconds = 20;
  const std::string script = "exec " + Quoted(TORVELD_BINARY) + " --headless -C " +
                             Quoted(world.path()) + " --frames " + Quoted(frames.File("run")) +
                             " --gif " + Quoted(outputs.File("walk.gif")) + " <" +
                             Quoted(world.path());
  testing::ProgramRun run = testing::RunProgram("/bin/sh", {"-c", script}, options);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "torveld: standard input is a directory, not keys; give the keys in a file, a pipe, "
            "the terminal or --keys\n");
  EXPECT_TRUE(frames.Names().empty());
  EXPECT_TRUE(outputs.Names().empty());
}

}  // namespace
}  // namespace torveld
