// A headless run at a terminal: what the terminal's key sequences become,
// and, through a real pseudo-terminal, that Ctrl-C, Ctrl-D, SIGTERM and SIGHUP
// end the run with the right status and leave the terminal's settings exactly
// as they were (what `stty -g` prints: the four mode words, the control
// characters and the speeds).
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "input/terminal_keys.h"
#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"
#include "support/world.h"

namespace torveld {
namespace {

using namespace std::chrono_literals;

std::string Extended(int scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

std::vector<std::string> Decode(const std::string& bytes, bool timeOut = false) {
  input::TerminalKeyDecoder decoder;
  for (char c : bytes) decoder.Feed(static_cast<unsigned char>(c));
  if (timeOut) decoder.TimeOut();
  std::vector<std::string> keys;
  while (decoder.HasKey()) keys.push_back(decoder.Take());
  return keys;
}

TEST(TerminalKeyDecoder, SequencesOfCommonTerminalsBecomeThePcsKeyTexts) {
  struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> keys;
  } cases[] = {
      {"up, xterm", "\x1b[A", {Extended(0x48)}},
      {"down, application mode", "\x1bOB", {Extended(0x50)}},
      {"right and left", "\x1b[C\x1b[D", {Extended(0x4D), Extended(0x4B)}},
      {"Home in three forms",
       "\x1b[H\x1bOH\x1b[1~",
       {Extended(0x47), Extended(0x47), Extended(0x47)}},
      {"End in three forms",
       "\x1b[F\x1bOF\x1b[4~",
       {Extended(0x4F), Extended(0x4F), Extended(0x4F)}},
      {"rxvt's Home and End", "\x1b[7~\x1b[8~", {Extended(0x47), Extended(0x4F)}},
      {"Insert, Delete, Page Up, Page Down",
       "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {Extended(0x52), Extended(0x53), Extended(0x49), Extended(0x51)}},
      {"F1..F4, VT100 form",
       "\x1bOP\x1bOQ\x1bOR\x1bOS",
       {Extended(0x3B), Extended(0x3C), Extended(0x3D), Extended(0x3E)}},
      {"F1..F5, VT220 form",
       "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {Extended(0x3B), Extended(0x3C), Extended(0x3D), Extended(0x3E), Extended(0x3F)}},
      {"F6..F10",
       "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {Extended(0x40), Extended(0x41), Extended(0x42), Extended(0x43), Extended(0x44)}},
      {"F11 and F12", "\x1b[23~\x1b[24~", {Extended(0x85), Extended(0x86)}},
      {"Linux console F1 and F5", "\x1b[[A\x1b[[E", {Extended(0x3B), Extended(0x3F)}},
      {"Ctrl+Up, Alt+Left, Shift+F5",
       "\x1b[1;5A\x1b[1;3D\x1b[15;2~",
       {Extended(141), Extended(155), Extended(88)}},
      {"Shift+Tab", "\x1b[Z", {Extended(15)}},
      {"Alt+x and Alt+8 sent as ESC and the key",
       "\x1bx\x1b"
       "8",
       {Extended(0x2D), Extended(127)}},
      {"plain bytes stay themselves", "8\r\t\x03", {"8", "\r", "\t", "\x03"}},
      {"Backspace (DEL) is the PC's 8", "\x7f", {"\b"}},
      {"a UTF-8 letter is its code page 437 byte", "\xc3\xa4", {"\x84"}},
      {"a character the code page lacks is dropped",
       "\xe2\x82\xac"
       "8",
       {"8"}},
      {"an unknown sequence is dropped whole",
       "\x1b[99~\x1b[?1;2c\x1bOx"
       "8",
       {"8"}},
      {"an over-long sequence is dropped whole",
       "\x1b[1;1;1;1;1;1;1;1;1;1A"
       "8",
       {"8"}},
      {"ESC ESC: Escape, then a sequence", "\x1b\x1b[A", {"\x1b", Extended(0x48)}},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes), c.keys) << c.name;
}

TEST(TerminalKeyDecoder, LoneEscapeIsEscapeOnlyOnceTheWaitIsOver) {
  EXPECT_TRUE(Decode("\x1b").empty());
  EXPECT_EQ(Decode("\x1b", true), std::vector<std::string>{"\x1b"});
  // Half a sequence when the wait ends is no key at all.
  EXPECT_TRUE(Decode("\x1b[", true).empty());
  EXPECT_TRUE(Decode("\x1b[1;", true).empty());
  EXPECT_TRUE(Decode("\xc3", true).empty());
}

// --- through a pseudo-terminal -----------------------------------------------------

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// torveld --headless on a world, its standard input, output and error a
// pseudo-terminal it has as its controlling terminal, the way a shell starts
// it.
class TerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    world.Write("MAP.DAT", testing::ClosedMapText(8, 8, {{8, 10, 5}}));
    world.Write("TEXTURE.DAT", testing::PatternTextureFile());
    world.Write("TEXTURE.PAL", testing::TestPaletteFile());
  }

  // The run on a new terminal; the one before it, if any, killed first.
  void Start(const std::vector<std::string>& extra = {}) {
    terminal = std::make_unique<testing::ProgramOnTerminal>();
    std::vector<std::string> arguments = {TORVELD_BINARY,        "--headless", "-C",
                                          world.path().string(), "--frames",   frames()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    ASSERT_TRUE(terminal->Start(arguments));
    ASSERT_TRUE(terminal->SettingsAtStart().c_lflag & ICANON)
        << "the pseudo-terminal starts in line mode";
  }

  std::string frames() const { return frameDir.path().string(); }
  int FrameCount() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(frameDir.path())) {
      count += entry.path().extension() == ".png";
    }
    return count;
  }
  bool WaitForFrames(int count) {
    return terminal->WaitFor([&] { return FrameCount() >= count; });
  }
  void Type(const std::string& bytes) { ASSERT_TRUE(terminal->Type(bytes)); }
  // The terminal's settings are as they were before the run.
  void ExpectPutBack() {
    termios after{};
    ASSERT_EQ(::tcgetattr(terminal->Slave(), &after), 0);
    EXPECT_TRUE(SameSettings(terminal->SettingsAtStart(), after))
        << "the terminal was not put back as it was";
  }

  testing::TempDir world, frameDir;
  std::unique_ptr<testing::ProgramOnTerminal> terminal;
};

TEST_F(TerminalRun, EveryWayOutEndsWithItsStatusAndPutsTheTerminalBack) {
  struct {
    const char* name;
    std::string keys;  // typed first
    int framesThen;    // frames drawn for them
    std::string last;  // then typed...
    int signal;        // ...or sent
    int status;
  } cases[] = {
      {"Ctrl-C interrupts", "8", 2, "\x03", 0, 130},
      {"SIGTERM", "8", 2, "", SIGTERM, 128 + SIGTERM},
      {"SIGHUP", "6", 2, "", SIGHUP, 128 + SIGHUP},
      {"Ctrl-D ends the keys", "8", 2, "\x04", 0, 0},
      {"a lone ESC is Escape, after cursor and function keys one frame each",
       "\x1b[A\x1bOB\x1b[15~\x1b[1;5C", 5, "\x1b", 0, 0},
      {"an unknown sequence is no key",
       "\x1b[99~\x1b[?1;2c"
       "8",
       2, "\x1b", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    terminal.reset();
    std::filesystem::remove_all(frameDir.path());
    std::filesystem::create_directory(frameDir.path());
    Start();
    ASSERT_TRUE(WaitForFrames(1)) << "no first frame";
    termios during{};
    ASSERT_EQ(::tcgetattr(terminal->Slave(), &during), 0);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO)) << "the run reads the terminal raw";
    Type(c.keys);
    ASSERT_TRUE(WaitForFrames(c.framesThen)) << FrameCount() << " frames";
    if (c.signal != 0) {
      ::kill(terminal->Pid(), c.signal);
    } else {
      Type(c.last);
    }
    EXPECT_EQ(terminal->WaitForEnd(), c.status);
    EXPECT_EQ(FrameCount(), c.framesThen);
    ExpectPutBack();
  }
}

// A run-time error at a terminal: the report, its request for a key read
// from the raw terminal, the error's number as the status, the terminal put
// back; an interrupt during the wait ends the run as an interrupt.
TEST_F(TerminalRun, RunTimeErrorWaitsForAKeyAndPutsTheTerminalBack) {
  std::filesystem::remove(world.File("MAP.DAT"));
  for (const auto& [key, status] : {std::pair<std::string, int>{"x", 53}, {"\x03", 130}}) {
    Start();
    const std::string& output = terminal->Output();
    ASSERT_TRUE(terminal->WaitForOutput("Beliebige Taste zum Fortsetzen dr")) << output;
    EXPECT_NE(output.find("Datei nicht gefunden in Modul TORVELD2"), std::string::npos) << output;
    EXPECT_NE(output.find("torveld: MAP.DAT: No such file or directory"), std::string::npos);
    EXPECT_NE(output.find("(a world of your own in DIR); press a key to end"), std::string::npos)
        << output;
    std::this_thread::sleep_for(300ms);  // past the report's pause, which discards keys
    Type(key);
    EXPECT_EQ(terminal->WaitForEnd(), status) << output;
    ExpectPutBack();
  }
}

// With --arrow-keys the terminal's cursor keys walk and turn as 8, 2, 4, 6;
// without it they only redraw, as on the PC.
TEST_F(TerminalRun, ArrowKeysOptionWalksWithTheCursorKeys) {
  const std::string upThenRight = "\x1b[A\x1b[C";
  auto frameBytes = [](const std::string& directory, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05d.png", number);
    std::ifstream in(directory + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  testing::TempDir reference;
  ASSERT_EQ(std::system((std::string(TORVELD_BINARY) + " --headless -C " + world.path().string() +
                         " --frames " + reference.path().string() + " --keys 86 </dev/null")
                            .c_str()),
            0);
  for (bool arrows : {true, false}) {
    SCOPED_TRACE(arrows ? "--arrow-keys" : "the PC's keys");
    terminal.reset();
    std::filesystem::remove_all(frameDir.path());
    std::filesystem::create_directory(frameDir.path());
    Start(arrows ? std::vector<std::string>{"--arrow-keys"} : std::vector<std::string>{});
    ASSERT_TRUE(WaitForFrames(1));
    Type(upThenRight);
    ASSERT_TRUE(WaitForFrames(3));
    Type("\x1b");
    EXPECT_EQ(terminal->WaitForEnd(), 0);
    const std::string walked = arrows ? reference.path().string() : frames();
    EXPECT_EQ(frameBytes(frames(), 1), frameBytes(walked, arrows ? 1 : 0));
    EXPECT_EQ(frameBytes(frames(), 2), frameBytes(walked, arrows ? 2 : 0));
  }
}

}  // namespace
}  // namespace torveld
