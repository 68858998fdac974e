// The built torveld program, run headless on small worlds in a temporary
// directory, the way a user or a script runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "engine/failing_steps.h"
#include "engine/numeric.h"
#include "support/png_read.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/world.h"

namespace torveld {
namespace {

using testing::ClosedMapText;
using testing::IndexedPicture;
using testing::ProgramRun;
using testing::TempDir;
using testing::Wall;

// The world of the worked column: start (8, 8) facing +y, wall (8, 10) of 5.
class Viewer : public ::testing::Test {
 protected:
  // Runs before each test. GoogleTest builds a new fixture object for each one, so a test may
  // spoil or delete these files without touching the world another test sees.
  void SetUp() override {
    dir.Write("MAP.DAT", ClosedMapText(8, 8, {{8, 10, 5}}));
    dir.Write("TEXTURE.DAT", testing::PatternTextureFile());
    dir.Write("TEXTURE.PAL", testing::TestPaletteFile());
  }

  // Passes the fixed arguments first and the test's own after them. The program reads its keys
  // either from input, which RunProgram feeds it, or from a --keys option in extra.
  ProgramRun Run(const std::vector<std::string>& extra, const std::string& input = "") {
    std::vector<std::string> arguments = {"--headless", "-C", dir.path().string(), "--frames",
                                          frames()};
    // Appending at the end matters to the usage tests: a lone --scale or --frames in extra is then
    // the last argument, with nothing after it that could be taken for its value.
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return testing::RunProgram(TORVELD_BINARY, arguments, input);
  }
  std::string frames() const { return dir.File("frames"); }
  // Counts entries by the prefix frame-, so other files in the directory, such as notes.txt, do
  // not count.
  int FrameCount() const {
    int count = 0;
    // With an error code, a directory that does not exist gives an iterator already at its end
    // instead of an exception. The count is then 0, which is what tests of runs that stop before
    // drawing compare against.
    std::error_code ignored;
    for (auto& entry : std::filesystem::directory_iterator(frames(), ignored)) {
      if (entry.path().filename().string().rfind("frame-", 0) == 0) ++count;
    }
    return count;
  }
  // Reads frame number as a picture; numbers are padded to five digits, so 3 becomes
  // frame-00003.png. A failed read is recorded with EXPECT, since ASSERT cannot be used in a
  // function that returns a value, and the caller goes on with whatever the picture holds.
  IndexedPicture Frame(int number) const {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", number);
    IndexedPicture picture;
    EXPECT_TRUE(testing::ReadIndexedPng((std::filesystem::path(frames()) / name).string(), picture))
        << name;
    return picture;
  }

  TempDir dir;
};

TEST_F(Viewer, OneFramePerKeyUntilEscapeOrTheEndOfInput) {
  struct {
    const char* name;
    // The Escape case splits its literal because a hex escape takes all the hex digits that
    // follow: written in one piece, \x1b8 would be read as a single character.
    std::string input;
    // One frame is drawn before any key and one more after each key, known or not, so "88" gives
    // 3. Escape adds none and ends the run: 8, Escape, 8 gives 1 + 1 = 2.
    int frames;
  } cases[] = {
      {"two steps", "88", 3},
      {"Escape leaves without another frame",
       "8\x1b"
       "8",
       2},
      {"a turn key", "6", 2},
      {"an unknown key", "x", 2},
      {"no keys at all", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one frames directory, and a run refuses a directory that already holds
    // frames unless given --force.
    std::filesystem::remove_all(frames());
    ProgramRun run = Run({}, c.input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FrameCount(), c.frames);
  }
}

TEST_F(Viewer, KeysOptionTakesEscapes) {
  // The doubled backslashes leave the escapes for the program to decode. \x36 is the key 6 and \e
  // is Escape, so the keys 8, 8 and 6 make 1 + 3 = 4 frames and the last 8 is not reached.
  ProgramRun run = Run({"--keys", "88\\x36\\e8"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FrameCount(), 4);
  // The frames of the first run are still there, yet status 2 is expected and not the 1 of a
  // refused directory: the bad escape has to be reported ahead of that check.
  run = Run({"--keys", "\\q"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("unknown escape"), std::string::npos) << run.err;
}

// Frames of two runs never mix: a directory holding frames is refused, and
// --force removes those files (and only those) first.
TEST_F(Viewer, FramesOfAnEarlierRunAreRefusedOrWithForceRemoved) {
  ASSERT_EQ(Run({}, "88888").status, 0);
  ASSERT_EQ(FrameCount(), 6);
  // The name lacks the frame- prefix, so it leaves FrameCount at 6 and shows below that --force
  // spares files that are not frames.
  dir.Write("frames/notes.txt", "mine");
  ProgramRun refused = Run({}, "8");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("already holds 6 frame files of an earlier run"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(FrameCount(), 6);
  ProgramRun forced = Run({"--force"}, "8");
  EXPECT_EQ(forced.status, 0) << forced.err;
  // The first frame and one for the key. Had --force only overwritten, frames 2 to 5 of the
  // earlier run would still be counted.
  EXPECT_EQ(FrameCount(), 2);
  EXPECT_EQ(dir.Read("frames/notes.txt"), "mine");
}

TEST_F(Viewer, FirstFrameShowsTheWorkedColumn) {
  ASSERT_EQ(Run({}).status, 0);
  IndexedPicture frame = Frame(0);
  ASSERT_EQ(frame.width, 320);
  ASSERT_EQ(frame.height, 200);
  // Column 160 is the middle of the 320 and looks straight at the wall. From top to bottom it
  // holds ceiling colour 36 in rows 20 to 37, 124 rows of wall, then floor colour 215 in rows 162
  // to 180.
  for (int y = 20; y <= 37; ++y) EXPECT_EQ(frame.At(160, y), 36) << y;
  for (int y = 38; y <= 161; ++y) {
    int i = y - 38;
    // The 124 wall rows are spread over texel steps 0 to 63 as 64 * i / 124 rounded up, less one.
    // Row i = 1 gives 187 / 124 - 1 = 0, i = 2 gives 251 / 124 - 1 = 1, and the last, i = 123,
    // gives 7995 / 124 - 1 = 63. Row i = 0 would come out as -1 and so is set to 0.
    int step = i == 0 ? 0 : (64 * i + 123) / 124 - 1;
    EXPECT_EQ(frame.At(160, y), testing::PatternTexel(5, 31, step)) << y;
  }
  for (int y = 162; y <= 180; ++y) EXPECT_EQ(frame.At(160, y), 215) << y;
  // The palette of the file, widened from 6 bits.
  ASSERT_EQ(frame.palette.size(), 256u);
  // The low six bits of 70 are 6. Shifting left by two gives 24, and the top two of the six bits,
  // here 0, fill the bottom, so 24 is expected. The same rule turns 63 into 255, so full
  // brightness stays full.
  EXPECT_EQ(frame.palette[70][0], ((70 & 63) << 2) | ((70 & 63) >> 4));
  // The title lines stay above the view: some pixel of row 0..7 is lit.
  bool lit = false;
  for (int x = 0; x < 320; ++x) lit |= frame.At(x, 3) == 160;
  EXPECT_TRUE(lit);
}

TEST_F(Viewer, StepsShowTheWalk) {
  ASSERT_EQ(Run({}, "8866").status, 0);
  ASSERT_EQ(FrameCount(), 5);
  // Walking toward the wall makes it taller: its top row moves up.
  auto topOfWall = [](const IndexedPicture& frame) {
    // Starts at the first ceiling row and stops at the first pixel that is not ceiling colour. If
    // none is found down to row 100, the result is 101.
    int y = 20;
    while (y <= 100 && frame.At(160, y) == 36) ++y;
    return y;
  };
  EXPECT_EQ(topOfWall(Frame(0)), 38);
  // Frames 1 and 2 follow the two 8 keys. A smaller row number is higher on the screen, so each
  // step must give a smaller result than the one before.
  EXPECT_LT(topOfWall(Frame(2)), topOfWall(Frame(1)));
  EXPECT_LT(topOfWall(Frame(1)), topOfWall(Frame(0)));
}

// A directory where frame 3 would go: the run ends with status 1 and a
// message naming that frame, though the viewer drew on past it, and the
// frames before it are all there is.
TEST_F(Viewer, AFrameThatCannotBeWrittenEndsTheRunWithNoFrameAfterIt) {
  // This also creates the frames directory itself. A directory cannot be opened for writing as a
  // file, so the write of frame 3 fails with the system's "Is a directory".
  std::filesystem::create_directories(frames() + "/frame-00003.png");
  // Sixty turn keys ask for 61 frames, far more than the three that can be written, so there is
  // plenty left to draw when the failure comes.
  ProgramRun run = Run({"--keys", std::string(60, '6')});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("torveld: cannot write the frame " + frames() +
                         "/frame-00003.png: Is a directory\n"),
            std::string::npos)
      << run.err;
  // Directory order is not specified; a set makes the comparison exact whatever the order. The
  // frame-00003.png expected in it is the directory made above.
  std::set<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(frames())) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"frame-00000.png", "frame-00001.png", "frame-00002.png",
                                          "frame-00003.png"}));
  for (int n = 0; n < 3; ++n) EXPECT_EQ(Frame(n).width, 320) << n;
}

// The report of a run-time error, exact: the message, and the address of the
// failing step from the table of steps; the error's number is the exit
// status, and no frame is drawn.
TEST_F(Viewer, RunTimeErrorsReportTheirStepAndExitWithTheirNumber) {
  struct Case {
    const char* name;
    // Applied to a complete, valid world just before the run, so that the one change it makes is
    // the cause of the error.
    std::function<void(TempDir& world)> spoil;
    int status;
    std::string message;
    engine::Step step;
    std::string english;  // the start of the line on standard error
  };
  // Shared between the case that locks the map and the loop below. The descriptor has to stay open
  // during the run, because closing it gives up the lock; -1 means there is none.
  int lock = -1;
  // Map lines are 18 bytes with their line end, so substr(0, 15 * 18) keeps 15 of the 16. The
  // 6-byte texture file gives its length explicitly, since a string built from the literal alone
  // would stop at the first zero byte.
  const Case cases[] = {
      {"missing map", [](TempDir& world) { std::filesystem::remove(world.File("MAP.DAT")); }, 53,
       "Datei nicht gefunden", engine::Step::kMapOpen,
       "torveld: MAP.DAT: No such file or directory (looked in /"},
      {"15-line map",
       [](TempDir& world) { world.Write("MAP.DAT", ClosedMapText(8, 8).substr(0, 15 * 18)); }, 62,
       "Eingabe nach Dateiende", engine::Step::kMapShort,
       "torveld: MAP.DAT: the map ends after 15 lines; it needs 16"},
      {"1-line map",
       [](TempDir& world) { world.Write("MAP.DAT", ClosedMapText(8, 8).substr(0, 18)); }, 62,
       "Eingabe nach Dateiende", engine::Step::kMapShort,
       "torveld: MAP.DAT: the map ends after 1 line; it needs 16"},
      {"a directory in the map's place",
       [](TempDir& world) {
         // The file has to go first, as a directory cannot be created under a name that is in use
         // by a file.
         std::filesystem::remove(world.File("MAP.DAT"));
         std::filesystem::create_directory(world.File("MAP.DAT"));
       },
       75, "Pfad-/Datei-Zugriffsfehler", engine::Step::kMapOpen,
       "torveld: MAP.DAT: Is a directory (looked in /"},
      {"the map locked by another program",
       [&lock](TempDir& world) {
         lock = ::open(world.File("MAP.DAT").c_str(), O_RDONLY);
         // flock works on a descriptor opened read-only, and the lock belongs to this opening of
         // the file, so it conflicts with a lock sought through the program's own. A failed ASSERT
         // here leaves only the lambda, not the test.
         ASSERT_EQ(::flock(lock, LOCK_EX), 0);
       },
       70, "Zugriff nicht gestattet", engine::Step::kMapOpen,
       "torveld: MAP.DAT: locked by another program (looked in /"},
      {"6-byte texture file",
       [](TempDir& world) { world.Write("TEXTURE.DAT", std::string("\xFD\0\0\0\0\0", 6)); }, 54,
       "Falscher Dateimodus", engine::Step::kTextureHeaderShort,
       "torveld: TEXTURE.DAT: shorter than its 7-byte header (looked in /"},
      {"texture file shorter than its header says",
       [](TempDir& world) {
         // The 7-byte header stays whole and still announces L = 57344 bytes, of which 4000 are
         // left: 4007 bytes in the file against the promised 57351.
         world.Write("TEXTURE.DAT", testing::PatternTextureFile().substr(0, 7 + 4000));
       },
       54, "Falscher Dateimodus", engine::Step::kTextureShort,
       "torveld: TEXTURE.DAT: shorter than its header says: the file holds 4007 bytes, its header "
       "promises 7 + L = 57351 (looked in /"},
      {"missing texture file",
       [](TempDir& world) { std::filesystem::remove(world.File("TEXTURE.DAT")); }, 53,
       "Datei nicht gefunden", engine::Step::kTextureOpen,
       "torveld: TEXTURE.DAT: No such file or directory (looked in /"},
      {"a directory that is not there",
       [](TempDir& world) { std::filesystem::remove_all(world.path()); }, 76, "Pfad nicht gefunden",
       engine::Step::kPaletteDirectoryMissing,
       "torveld: TEXTURE.PAL: the directory does not exist (looked in /"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world for each case, apart from the fixture's. The frames go to the fixture's
    // directory, so FrameCount still has a place to look when the case removes its whole world.
    TempDir world;
    world.Write("MAP.DAT", ClosedMapText(8, 8));
    world.Write("TEXTURE.DAT", testing::PatternTextureFile());
    world.Write("TEXTURE.PAL", testing::TestPaletteFile());
    c.spoil(world);
    ProgramRun run = testing::RunProgram(TORVELD_BINARY, {"--headless", "-C", world.path().string(),
                                                          "--frames", frames(), "--keys", "88"});
    if (lock >= 0) ::close(lock);
    // Without the reset, later cases would close the same descriptor number again, by then
    // possibly in use for something else.
    lock = -1;
    const engine::StepEntry& step = engine::EntryOf(c.step);
    char location[16];
    // Module and offset are each printed as at least four uppercase hex digits: 0x12 and 0xAB
    // would give 0012:00AB.
    std::snprintf(location, sizeof location, "%04X:%04X", step.module, step.offset);
    EXPECT_EQ(run.status, c.status);
    // Compares the whole of standard output, so the report, with a CR LF on either side, must be
    // the only thing printed there.
    EXPECT_EQ(run.out, "\r\n" + c.message + " in Modul TORVELD2 an Adresse " + location + "\r\n");
    // rfind from position 0 can match only at the start, which makes this a prefix test. Several
    // messages go on with the path of the temporary directory, which differs from run to run.
    EXPECT_EQ(run.err.rfind(c.english, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(FrameCount(), 0);
  }
}

// The README's example report is the one the program gives for a missing map.
TEST_F(Viewer, TheReadmeShowsTheReportAsItIs) {
  std::filesystem::remove(dir.File("MAP.DAT"));
  const ProgramRun run = Run({});
  ASSERT_EQ(run.status, 53);
  // The size is unsigned: for an output shorter than 4 the subtraction below would wrap round to a
  // huge length.
  ASSERT_GT(run.out.size(), 4u);
  const std::string report = run.out.substr(2, run.out.size() - 4);  // without the CR LFs
  std::ifstream readme(std::string(TORVELD_SOURCE_DIR) + "/README.md");
  // The extra parentheses round the first argument keep this from being parsed as the declaration
  // of a function.
  const std::string text((std::istreambuf_iterator<char>(readme)),
                         std::istreambuf_iterator<char>());
  // The newlines on both sides demand that the report stand as a full line of its own in the
  // README. If the file cannot be opened, the text is empty and the check fails.
  EXPECT_NE(text.find("\n" + report + "\n"), std::string::npos)
      << "README.md should show: " << report;
}

TEST_F(Viewer, MissingPaletteIsCreatedEmptyAndTheKeysStillWork) {
  std::filesystem::remove(dir.File("TEXTURE.PAL"));
  ProgramRun run = Run({}, "86");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FrameCount(), 3);
  ASSERT_TRUE(std::filesystem::exists(dir.File("TEXTURE.PAL")));
  EXPECT_EQ(std::filesystem::file_size(dir.File("TEXTURE.PAL")), 0u);
  EXPECT_NE(run.err.find("TEXTURE.PAL was missing and has been created empty: everything will "
                         "show black"),
            std::string::npos)
      << run.err;
  // The frame after the second key, so the palette must still be black once keys have been
  // handled, not just at the start.
  IndexedPicture frame = Frame(2);
  for (const auto& colour : frame.palette) {
    ASSERT_EQ(colour, (std::array<uint8_t, 3>{0, 0, 0}));
  }
}

TEST_F(Viewer, WorldFilesAreNeverChanged) {
  struct stat before[3], after[3];
  const char* names[] = {"MAP.DAT", "TEXTURE.DAT", "TEXTURE.PAL"};
  std::string contents[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(::stat(dir.File(names[i]).c_str(), &before[i]), 0);
    contents[i] = dir.Read(names[i]);
  }
  // Steps and turns with four different keys, to give the program an ordinary session in which it
  // might write to the world.
  ASSERT_EQ(Run({}, "8888662244").status, 0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(::stat(dir.File(names[i]).c_str(), &after[i]), 0);
    EXPECT_EQ(dir.Read(names[i]), contents[i]) << names[i];
    EXPECT_EQ(before[i].st_mtim.tv_sec, after[i].st_mtim.tv_sec) << names[i];
    // Times are compared down to the nanosecond, so rewriting a file with the very same bytes
    // would show up too.
    EXPECT_EQ(before[i].st_mtim.tv_nsec, after[i].st_mtim.tv_nsec) << names[i];
  }
}

TEST_F(Viewer, HelpAndVersion) {
  // Called without -C or --frames, so both options have to work with no world named.
  ProgramRun help = testing::RunProgram(TORVELD_BINARY, {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* listed : {"--headless", "--arrow-keys", "--force", "Alt+Enter", "Print Screen",
                             "Exit status", "--gif-aspect[=N]", "--gif-aspect=N"}) {
    EXPECT_NE(help.out.find(listed), std::string::npos) << listed;
  }
  ProgramRun version = testing::RunProgram(TORVELD_BINARY, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("torveld ", 0), 0u) << version.out;
  // It names the arithmetic the build evaluates reals with.
  EXPECT_NE(version.out.find(std::string("(reals: ") + engine::kRealArithmetic + ")"),
            std::string::npos)
      << version.out;
}

// Every mistake on the command line ends with status 2 and says what was wrong.
TEST_F(Viewer, UsageErrorsAreStatusTwoWithTheMistakeNamed) {
  struct {
    std::vector<std::string> arguments;
    // The scale cases sit just outside 1 to 32, at 0 and 33. 99999999999 does not fit in 32 bits
    // and has a message of its own, as has a value that is not a number.
    std::string says;
  } cases[] = {
      {{"--scale", "abc"}, "--scale: abc: not a whole number"},
      {{"--scale", "0"}, "--scale: 0: not between 1 and 32"},
      {{"--scale", "33"}, "--scale: 33: not between 1 and 32"},
      {{"--no-such-option"}, "unknown option or stray argument: --no-such-option"},
      {{"stray"}, "unknown option or stray argument: stray"},
      {{"--scale", "99999999999"}, "--scale: 99999999999: out of range; the scale is 1 to 32"},
      {{"--scale"}, "--scale needs a value after it: --scale N"},
      {{"--frames"}, "--frames needs a value after it: --frames DIR"},
      {{"--keys", "\\q"}, "unknown escape"},
  };
  for (const auto& c : cases) {
    ProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments[0];
    EXPECT_EQ(run.err.rfind("torveld: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // No clearing is needed between these cases, as a usage error must stop the program before it
    // draws a frame.
    EXPECT_EQ(FrameCount(), 0) << c.arguments[0];
  }
}

// The window's options mean nothing headless: one note names those given,
// and the run goes on as without them.
TEST_F(Viewer, WindowOptionsWithHeadlessGetOneNote) {
  struct {
    std::vector<std::string> arguments;
    // The full text expected on standard error. One option takes "is" and "it does", several take
    // "are" and "they do", and --scale=2 is named without its value. The case with only --keys
    // expects no output at all.
    std::string note;
  } cases[] = {
      {{"--scale", "3"},
       "torveld: note: --scale is for the window; with --headless it does nothing\n"},
      {{"--fullscreen", "--square-pixels", "--scale=2"},
       "torveld: note: --fullscreen, --square-pixels and --scale are for the window; with "
       "--headless they do nothing\n"},
      {{"--keys", "\\e"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // Gives the cases without keys a step and an Escape, so the run ends by its own keys. The last
    // case already ends in Escape and is left alone.
    if (arguments.back() != "\\e") arguments.insert(arguments.end(), {"--keys", "8\\e"});
    ProgramRun run = Run(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.note);
    // The next case would otherwise be refused for the frames left here.
    std::filesystem::remove_all(frames());
  }
}

// What ./run does on a fresh clone: write the sample world, then view it.
TEST(SampleWorldRun, TheSampleWorldRendersAndWalks) {
  TempDir dir;
  std::string world = dir.File("world");
  // The tool writes the world and then has to accept its own work; ASSERT stops the test here,
  // since the frames below depend on both.
  ASSERT_EQ(testing::RunProgram(TORVELD_TOOL_BINARY, {"sample", world}).status, 0);
  ASSERT_EQ(testing::RunProgram(TORVELD_TOOL_BINARY, {"check", world}).status, 0);
  std::string frames = dir.File("frames");
  ProgramRun run = testing::RunProgram(
      TORVELD_BINARY, {"--headless", "-C", world, "--frames", frames, "--keys", "8866\\e"});
  ASSERT_EQ(run.status, 0) << run.err;
  IndexedPicture first, last;
  ASSERT_TRUE(testing::ReadIndexedPng(frames + "/frame-00000.png", first));
  ASSERT_TRUE(testing::ReadIndexedPng(frames + "/frame-00004.png", last));
  // Four keys after the first frame make frames 0 to 4; the Escape that ends the run must not add
  // a sixth.
  EXPECT_FALSE(std::filesystem::exists(frames + "/frame-00005.png"));
  EXPECT_EQ(first.At(160, 20), 36);    // ceiling
  EXPECT_EQ(first.At(160, 180), 215);  // floor
  // The walk changes the view, and the wall shows more than one texel value.
  EXPECT_NE(first.pixels, last.pixels);
  // Gathers the distinct values in rows 90 to 110, a band round the middle of the view, across the
  // full width. Flat ceiling and floor colours add only one value each, so more than 8 can only
  // come from textured walls.
  std::set<uint8_t> wall;
  for (int y = 90; y <= 110; ++y) {
    for (int x = 0; x < 320; ++x) wall.insert(first.At(x, y));
  }
  EXPECT_GT(wall.size(), 8u);
}

}  // namespace
}  // namespace torveld
