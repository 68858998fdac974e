#include "run/report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "display/code_page_437.h"
#include "display/display.h"
#include "engine/engine_state.h"
#include "engine/failing_steps.h"
#include "engine/numeric.h"
#include "engine/runtime_error.h"
#include "input/keyboard.h"
#include "input/standard_streams.h"
#include "run/movement.h"
#include "run/text_overlay.h"
#include "support/temp_dir.h"
#include "world/map_file.h"
#include "world/texture_file.h"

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
      {"a world zip refused as a whole: the zip is what to check",
       engine::RunTimeError(75).Because({"/w/World.ZIP", 0, "not a zip that can be read"}), "",
       "torveld: World.ZIP: not a zip that can be read (looked in /w); try: torveld-tool check "
       "/w/World.ZIP\n"},
      {"a member missing from a zip",
       engine::RunTimeError(53).Because({"/w/world.zip/TEXTURE.DAT", ENOENT, ""}), "",
       "torveld: TEXTURE.DAT: No such file or directory (looked in /w/world.zip); try: "
       "torveld-tool check /w/world.zip\n"},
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

// The addresses users have in their reports: each stays with its step in
// every version. A row changed in the table of steps fails here; a new step
// is added to both.
TEST(Steps, AnAddressOnceGivenStaysWithItsStep) {
  struct Given {
    engine::Step step;
    const char* name;
    const char* address;
  };
  using engine::Step;
  const Given given[] = {
      {Step::kUnlisted, "unlisted", "FFFF:FFFF"},
      {Step::kMapOpen, "map-open", "0003:005D"},
      {Step::kMapRead, "map-read", "0003:0064"},
      {Step::kMapShort, "map-short", "0003:0070"},
      {Step::kMapCell, "map-cell", "0003:004E"},
      {Step::kTextureOpen, "texture-open", "0009:0016"},
      {Step::kTextureHeaderRead, "texture-header-read", "0009:0018"},
      {Step::kTextureHeaderShort, "texture-header-short", "0009:0019"},
      {Step::kTextureRead, "texture-read", "0009:0022"},
      {Step::kTextureShort, "texture-short", "0009:0027"},
      {Step::kPaletteOpen, "palette-open", "0008:0034"},
      {Step::kPaletteDirectoryMissing, "palette-directory-missing", "0008:0038"},
      {Step::kPaletteCreate, "palette-create", "0008:0042"},
      {Step::kPaletteVanishes, "palette-vanishes", "0008:0046"},
      {Step::kPaletteStatus, "palette-status", "0008:006F"},
      {Step::kPaletteIsDirectory, "palette-is-directory", "0008:0071"},
      {Step::kPaletteLocked, "palette-locked", "0008:0074"},
      {Step::kPaletteRead, "palette-read", "0008:0078"},
      {Step::kPaletteAmbiguous, "palette-ambiguous", "0008:0056"},
      {Step::kWorldFileAmbiguous, "world-file-ambiguous", "000C:002C"},
      {Step::kWorldZipOpen, "world-zip-open", "000B:00BF"},
      {Step::kTerminalOpen, "terminal-open", "000B:0066"},
      {Step::kNoTerminal, "no-terminal", "000B:0075"},
      {Step::kWindowOpen, "window-open", "000B:0090"},
      {Step::kNoWindow, "no-window", "000B:009C"},
      {Step::kTextPosition, "text-position", "000A:0010"},
      {Step::kOutOfMemory, "out-of-memory", "000B:00C6"},
      {Step::kStateMemory, "state-memory", "0002:000B"},
      {Step::kRealArithmetic, "real-arithmetic", "000F:0081"},
      {Step::kTrigonometry, "trigonometry", "0001:000B"},
      {Step::kAngleTables, "angle-tables", "0004:0012"},
      {Step::kCastColumn, "cast-column", "0006:0028"},
      {Step::kColumnCode, "column-code", "000E:0075"},
      {Step::kTurnStep, "turn-step", "000C:0040"},
      {Step::kStepPlayer, "step-player", "000D:0038"},
  };
  EXPECT_EQ(std::size(given), std::size(engine::kSteps)) << "a step without its given address";
  for (const Given& g : given) {
    SCOPED_TRACE(g.name);
    EXPECT_EQ(engine::EntryOf(g.step).name, g.name);
    EXPECT_EQ(engine::RunTimeError(engine::kOverflow, g.step).Describe(),
              std::string("\xC3\x9C") + "berlauf in Modul TORVELD2 an Adresse " + g.address);
  }
}

// A failure reports the step where it arose: a direct one the step its
// code names, an arithmetic one the stage of the source file that asked for
// the operation, whatever line it is on. Code outside the program's source
// (this test) is no step.
TEST(Steps, AFailureReportsTheAddressOfItsStep) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    int number;
    engine::Step step;
  };
  testing::TempDir dir;
  display::Display screen;
  engine::World world{};
  const Case cases[] = {
      {"a player stepped out of range",
       [&] {
         engine::Player player{};
         player.moveX = 1e30F;
         run::ApplyMove(player, world);
       },
       engine::kOverflow, engine::Step::kStepPlayer},
      {"a text beyond the screen", [&] { run::PrintAt(screen, 1, 200, 15, "x"); },
       engine::kIllegalFunctionCall, engine::Step::kTextPosition},
      {"a missing map", [&] { world::LoadMap(dir.File("MAP.DAT"), world); }, engine::kFileNotFound,
       engine::Step::kMapOpen},
      {"a short texture file",
       [&] {
         engine::World textures{};
         world::LoadTextures(dir.Write("TEXTURE.DAT", "\xFD\x01"), textures);
       },
       engine::kBadFileMode, engine::Step::kTextureHeaderShort},
      {"a division by zero here",
       [] { (void)engine::Divide(engine::IntToReal(1), engine::IntToReal(0)); },
       engine::kDivisionByZero, engine::Step::kUnlisted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.fail();
      ADD_FAILURE() << "no run-time error";
    } catch (const engine::RunTimeError& error) {
      EXPECT_EQ(error.number(), c.number);
      const engine::StepEntry& entry = engine::EntryOf(c.step);
      EXPECT_EQ(error.location().segment, entry.module);
      EXPECT_EQ(error.location().offset, entry.offset);
    }
  }
}

// The stage of a source file, from its path as a compiler names it: the
// folder and the name without extension, whatever lies before them.
TEST(Steps, ASourceFileIsItsStagesFile) {
  using engine::Step;
  struct Case {
    std::string_view path;
    Step stage;
  };
  constexpr Case cases[] = {
      {"/home/u/torveld/src/render/ray_caster.cpp", Step::kCastColumn},
      {"/b/include/render/render/ray_caster.cpp", Step::kCastColumn},
      {"/home/u/torveld/src/render/ray_caster_avx2.cpp", Step::kUnlisted},  // hands over
      {"C:\\torveld\\src\\run\\movement.cpp", Step::kStepPlayer},
      {"src/run/main_loop.cpp", Step::kTurnStep},
      {"run/movement.cpp", Step::kStepPlayer},
      {"/s/src/engine/soft_real.h", Step::kRealArithmetic},
      {"/s/src/engine/numeric.cpp", Step::kTrigonometry},
      {"/s/src/world/map_file.cpp", Step::kMapCell},
      {"/s/src/render/ray_caster_walks.cpp", Step::kUnlisted},  // a longer name
      {"/s/src/run/ray_caster.cpp", Step::kUnlisted},           // another folder
      {"/s/src/render/caster.cpp", Step::kUnlisted},            // a shorter name
      {"movement.cpp", Step::kUnlisted},                        // no folder
      {"/s/tests/run/report_test.cpp", Step::kUnlisted},
      {"", Step::kUnlisted},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::detail::StageOf(c.path), c.stage) << c.path;
  }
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
