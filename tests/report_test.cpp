#include "run/report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "display/code_page_437.h"
#include "display/display.h"
#include "engine/runtime_error.h"
#include "input/keyboard.h"
#include "input/standard_streams.h"
#include "support/temp_dir.h"

namespace torveld::run {
namespace {

TEST(Report, ExactBytesOnTheConsole) {
  testing::TempDir dir;
  std::string path = dir.File("out");
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  int status = run::ReportRunTimeError(engine::RunTimeError(engine::kOverflow, {0x0001, 0x002A}),
                                       nullptr, nullptr, out);
  std::fclose(out);
  EXPECT_EQ(status, 6);
  EXPECT_EQ(dir.Read("out"),
            "\r\n\xC3\x9C"
            "berlauf in Modul TORVELD2 an Adresse 0001:002A\r\n");
}

// Each number the system raises has a message of its own, and the display's
// code page holds every letter of it, so the report on the screen reads as
// it does on the console. (The exact texts are pinned where the failures
// really happen: the end-to-end and window tests.)
TEST(Report, EveryNumberHasItsOwnMessageTheScreenCanShow) {
  const int numbers[] = {5, 6, 7, 11, 53, 54, 62, 67, 70, 75, 76};
  const std::string unknown = engine::ErrorMessage(0);
  std::set<std::string> messages;
  for (int number : numbers) {
    const std::string message = engine::ErrorMessage(number);
    EXPECT_NE(message, unknown) << number;
    EXPECT_TRUE(messages.insert(message).second) << number << " shares its message";
    EXPECT_EQ(display::ToCodePage437(message).find('?'), std::string::npos) << message;
  }
}

// The plain English line beside the classic report; a missing map (no world
// there at all) also names where a world is to be had.
TEST(Report, EnglishLineNamesTheFileTheReasonAndTheCheck) {
  const std::string installed = "/usr/share/torveld/sample-world";
  struct {
    const char* name;
    engine::RunTimeError error;
    std::string sampleWorld;
    std::string line;
  } cases[] = {
      {"no map, no installed sample world",
       engine::RunTimeError(53).Because({"/w/MAP.DAT", ENOENT, ""}), "",
       "torveld: MAP.DAT: No such file or directory (looked in /w); try: torveld-tool check /w"
       " or torveld-tool sample DIR (a world of your own in DIR)\n"},
      {"no map, the installed sample world",
       engine::RunTimeError(53).Because({"/w/MAP.DAT", ENOENT, ""}), installed,
       "torveld: MAP.DAT: No such file or directory (looked in /w); try: torveld-tool check /w,"
       " torveld -C /usr/share/torveld/sample-world (the sample world) or torveld-tool sample DIR"
       " (a world of your own in DIR)\n"},
      {"an installation's path to quote",
       engine::RunTimeError(53).Because({"/w/MAP.DAT", ENOENT, ""}), "/opt/my tools/sample-world",
       "torveld: MAP.DAT: No such file or directory (looked in /w); try: torveld-tool check /w,"
       " torveld -C '/opt/my tools/sample-world' (the sample world) or torveld-tool sample DIR"
       " (a world of your own in DIR)\n"},
      {"a map that is there but unreadable",
       engine::RunTimeError(75).Because({"/w/MAP.DAT", EACCES, ""}), installed,
       "torveld: MAP.DAT: Permission denied (looked in /w); try: torveld-tool check /w\n"},
      {"no textures: the world is there",
       engine::RunTimeError(53).Because({"/w/TEXTURE.DAT", ENOENT, ""}), installed,
       "torveld: TEXTURE.DAT: No such file or directory (looked in /w); try: torveld-tool check "
       "/w\n"},
      {"a reason in words, a directory to quote",
       engine::RunTimeError(54).Because({"/my world/TEXTURE.DAT", 0, "too short"}), installed,
       "torveld: TEXTURE.DAT: too short (looked in /my world); try: torveld-tool check "
       "'/my world'\n"},
      {"both", engine::RunTimeError(67).Because({"/w/TEXTURE.PAL", ENOSPC, "cannot be created"}),
       "",
       "torveld: TEXTURE.PAL: cannot be created: No space left on device (looked in /w); try: "
       "torveld-tool check /w\n"},
      {"a missing directory", engine::RunTimeError(76).Because({"/w/x/../TEXTURE.PAL", ENOENT, ""}),
       "",
       "torveld: TEXTURE.PAL: the directory does not exist (looked in /w); try: torveld-tool "
       "check /w\n"},
      {"no file", engine::RunTimeError(6), installed,
       "torveld: a number grew too large for its format "
       "(run-time error 6)\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run::ExplainRunTimeError(c.error, c.sampleWorld), c.line) << c.name;
  }
  // A test program is no installation's.
  EXPECT_EQ(run::InstalledSampleWorld(), "");
}

// A display a user watches (a window) is the report's console: the prompt is
// drawn there and its key awaited there even when standard output is a file,
// which keeps the classic report bytes alone; text the palette would hide is
// made visible first.
TEST(Report, WithAWindowTheKeyIsAwaitedThereAndTheTextIsLegible) {
  struct WatchedDisplay : display::Display {
    bool Watched() const override { return true; }
  } window;
  struct CountingKeys : input::Keyboard {
    std::string PollKey() override { return {}; }
    void WaitForKey() override {}
    bool Exhausted() const override { return false; }
    void WaitForAnyKey() override { ++waits; }
    int waits = 0;
  } keys;
  window.EnterGraphicsMode();
  for (int i = 0; i < 768; ++i) {  // the all-black palette of an empty palette file
    if (i % 3 == 0) {
      window.WritePort(display::kPortWriteIndex, static_cast<uint8_t>(i / 3));
    }
    window.WritePort(display::kPortPaletteData, 0);
  }
  testing::TempDir dir;
  std::FILE* out = std::fopen(dir.File("out").c_str(), "wb");
  std::FILE* err = std::fopen(dir.File("err").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(
      run::ReportRunTimeError(engine::RunTimeError(53, {0x0003, 0x0010}), &window, &keys, out, err),
      53);
  std::fclose(out);
  std::fclose(err);
  EXPECT_EQ(keys.waits, 1);
  EXPECT_EQ(dir.Read("out"), "\r\nDatei nicht gefunden in Modul TORVELD2 an Adresse 0003:0010\r\n");
  EXPECT_NE(dir.Read("err").find("press a key in the Torveld window"), std::string::npos);
  EXPECT_NE(window.Registers()[window.TextColour()], window.Registers()[0]);
  // The prompt stands on the screen: some pixel of its row is lit.
  bool lit = false;
  const int row = (window.CursorRow() - 2) * display::kCellPixels;
  for (int y = row; y < row + display::kCellPixels; ++y) {
    for (int x = 0; x < display::kScreenWidth; ++x) {
      lit |= window.FrameBuffer()[y * display::kScreenWidth + x] == window.TextColour();
    }
  }
  EXPECT_TRUE(lit);
}

// The page cannot wait: BeginReport gives the window's report up to its
// request for a key and returns; EndReport ends it when the key has come.
TEST(Report, AWatchedScreenThatCannotWaitBeginsAndEndsTheReport) {
  struct WatchedDisplay : display::Display {
    bool Watched() const override { return true; }
  } page;
  struct CountingKeys : input::Keyboard {
    std::string PollKey() override { return {}; }
    void WaitForKey() override { ++waits; }
    bool Exhausted() const override { return false; }
    void WaitForAnyKey() override { ++waits; }
    int waits = 0;
  } keys;
  page.EnterGraphicsMode();
  testing::TempDir dir;
  std::FILE* out = std::fopen(dir.File("out").c_str(), "wb");
  std::FILE* err = std::fopen(dir.File("err").c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  run::BeginReport(engine::RunTimeError(62, {0x0003, 0x006C}), page, out, err);
  const int promptRow = page.CursorRow();
  const int promptEnd = page.CursorColumn();
  run::EndReport(page, out);
  std::fclose(out);
  std::fclose(err);
  EXPECT_EQ(keys.waits, 0);
  EXPECT_EQ(dir.Read("out"),
            "\r\nEingabe nach Dateiende in Modul TORVELD2 an Adresse 0003:006C\r\n");
  EXPECT_EQ(dir.Read("err"), run::ExplainRunTimeError(engine::RunTimeError(62, {0x0003, 0x006C})));
  // The request for a key stood on the screen, and the end moved to the
  // start of the next row.
  EXPECT_GT(promptEnd, 30);
  EXPECT_EQ(page.CursorRow(), std::min(promptRow + 1, display::kTextRows));
  EXPECT_EQ(page.CursorColumn(), 1);
}

TEST(Report, LocationNamesTheModuleAndLine) {
  engine::RunTimeError error(engine::kDivisionByZero);
  EXPECT_EQ(error.location().offset, __LINE__ - 1);
  EXPECT_EQ(error.location().segment, 0xFFFF);  // a test file is not one of the modules
  EXPECT_EQ(error.Describe().substr(0, 19), "Division durch Null");
}

// The module table names the source files whose steps can fail: each name
// is a file of the program, and every file that raises an error (or reaches
// the numbers' checks) has a number, so its reports lead to it.
TEST(Report, ModulesAreTheSourceFilesThatCanFail) {
  namespace fs = std::filesystem;
  std::set<std::string> stems;
  std::set<std::string> failing;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(TORVELD_SOURCE_DIR) / "src")) {
    const fs::path& path = entry.path();
    if (path.extension() != ".cpp" && path.extension() != ".h") continue;
    stems.insert(path.stem().string());
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // A run-time error is raised by Fail with one of the error numbers, or
    // by the numeric operations.
    static const std::regex kRaise(R"(\bFail\((engine::)?k[A-Z])");
    const bool raises = std::regex_search(text, kRaise) ||
                        text.find("#include \"engine/numeric.h\"") != std::string::npos;
    if (raises && path.stem() != "runtime_error") failing.insert(path.stem().string());
  }
  std::set<std::string> modules;
  for (std::string_view name : engine::Modules()) {
    EXPECT_TRUE(stems.count(std::string(name))) << name << " is no source file";
    modules.insert(std::string(name));
  }
  for (const std::string& stem : failing)
    EXPECT_TRUE(modules.count(stem)) << stem << " has no number";
  EXPECT_EQ(modules.size(), engine::Modules().size()) << "a name is listed twice";
}

TEST(Report, RedirectedMeansFilePipeOrSocket) {
  testing::TempDir dir;
  int file = ::open(dir.Write("f", "x").c_str(), O_RDONLY);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  int null = ::open("/dev/null", O_RDONLY);
  EXPECT_TRUE(input::IsRedirected(file));
  EXPECT_TRUE(input::IsRedirected(pipeEnds[0]));
  EXPECT_TRUE(input::IsRedirected(sockets[0]));
  EXPECT_FALSE(input::IsRedirected(null));  // a character device counts as the console
  for (int fd : {file, pipeEnds[0], pipeEnds[1], sockets[0], sockets[1], null}) ::close(fd);
}

}  // namespace
}  // namespace torveld::run
