// torveld-tool check: a table of broken worlds and what the report says of
// each, and the exit status that tells whether the viewer will run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sample/sample_world.h"
#include "support/tool_fixtures.h"
#include "tool/world_probe.h"

namespace torveld::tool {
namespace {

using testing::LfOnly;
using testing::ProgramRun;
using testing::Replace;
using testing::Room;
using testing::TempDir;
using testing::TextureFile;
using testing::Tool;

// check: a table of broken worlds. Each starts from the sample world, replaces
// or removes files, and names what the report must say and the exit status.

struct BrokenWorld {
  const char* name;
  const char* file;                   // the file replaced or removed
  std::optional<std::string> bytes;   // nullopt: the file is removed
  std::vector<std::string> expected;  // substrings of the report
  int status;
  std::vector<std::string> absent = {};  // what the report must not say
};

// Test listings name a case by its name, not by its bytes.
void PrintTo(const BrokenWorld& world, std::ostream* out) {
  *out << world.name;
}

std::string FifteenLines() {
  std::string map = Room();
  return map.substr(0, 15 * 18);
}

// `text` as UTF-16, little- or big-endian, with or without the byte order mark.
std::string Utf16(const std::string& text, bool littleEndian, bool mark) {
  std::string wide = mark ? (littleEndian ? "\xFF\xFE" : "\xFE\xFF") : "";
  for (char c : text) {
    wide += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return wide;
}

std::vector<BrokenWorld> BrokenWorlds() {
  std::string palette = sample::SamplePalette();
  std::string highGreen = palette;
  highGreen[4] = static_cast<char>(200);
  std::string room = Room();
  return {
      {"LfOnlyLineEnds",
       "MAP.DAT",
       LfOnly(room),
       {"MAP.DAT:1: error: the line ends are LF only", "Eingabe nach Dateiende",
        "torveld-tool map fix MAP.DAT"},
       1,
       // Read with CR LF, the room is clean: no findings to promise.
       {"findings below"}},
      {"LfOnlyLineEndsAndAValueNine",
       "MAP.DAT",
       LfOnly(Room({{7, 3, '9'}})),
       {"the findings below read the map with CR LF line ends",
        "MAP.DAT:7:3: warning: wall value 9"},
       1},
      {"FifteenLines",
       "MAP.DAT",
       FifteenLines(),
       {"MAP.DAT:15: error: the map has 15 lines", "run-time error 62"},
       1,
       // Nothing is said of a sixteenth line the file does not have.
       {"MAP.DAT:16"}},
      {"FifteenCharacterLine",
       "MAP.DAT",
       std::string(room).erase(2 * 18 + 14, 1),
       {"MAP.DAT:3:16: warning: line has 15 characters; cell 16 of this row is open floor"},
       0,
       {"16 to 16"}},
      {"ByteOrderMark",
       "MAP.DAT",
       "\xEF\xBB\xBF" + room,
       {"MAP.DAT:1:1: warning: the file begins with a UTF-8 byte order mark (bytes EF BB BF)",
        "cells 1 to 3 of that row are open floor", "(torveld-tool map fix MAP.DAT removes it)"},
       0,
       {"0xEF", "0xBB", "0xBF", "line has 19 characters"}},
      {"Utf16Map",
       "MAP.DAT",
       Utf16(room, true, true),
       {"MAP.DAT:1:1: warning: the file is UTF-16 (little-endian, byte order mark FF FE) text, "
        "not the 8-bit text the viewer reads: it drops the 0 bytes and reads the mark as two "
        "characters of line 1; save the map as plain text (ASCII, or \"ANSI\"), not as UTF-16 "
        "or \"Unicode\""},
       0,
       {"NUL", "0xFF", "0xFE", "line has 18 characters"}},
      {"Utf16MapBigEndian",
       "MAP.DAT",
       Utf16(room, false, true),
       {"MAP.DAT:1:1: warning: the file is UTF-16 (big-endian, byte order mark FE FF) text"},
       0,
       {"NUL"}},
      {"Utf16MapWithoutMark",
       "MAP.DAT",
       Utf16(room, true, false),
       {"MAP.DAT:1:1: warning: the file is UTF-16 (without a byte order mark) text, not the "
        "8-bit text the viewer reads: it drops the 0 bytes; save"},
       0,
       {"NUL", "reads the mark"}},
      {"BlanksAfterEveryLine",
       "MAP.DAT",
       Replace(room, "\r\n", "   \r\n"),
       {"MAP.DAT: note: 16 lines (1 to 16) end in blanks after character 16; they are not read"},
       0,
       {"line 1 ends", "line 2 ends", "MAP.DAT:2:17"}},
      {"BlanksAfterOneLine",
       "MAP.DAT",
       Replace(room, "0000000000001\r\n1111", "0000000000001 \t\r\n1111"),
       {"MAP.DAT:15:17: note: line 15 ends in blanks after character 16; they are not read"},
       0,
       {"lines ("}},
      {"EmptyMap", "MAP.DAT", std::string(), {"error: the map is empty"}, 1},
      {"EndOfTextMark",
       "MAP.DAT",
       room.substr(0, 18 * 10) + "\x1A" + room.substr(18 * 10),
       {"the map has 10 lines", "0x1A"},
       1},
      {"MissingMap",
       "MAP.DAT",
       std::nullopt,
       {"MAP.DAT: error: no such file", "Datei nicht gefunden"},
       1},
      {"NoStartMarker",
       "MAP.DAT",
       Room({{2, 2, '0'}}),
       {"MAP.DAT: warning: no start marker 'A'"},
       0},
      {"TwoStartMarkers",
       "MAP.DAT",
       Room({{2, 2, '0'}, {3, 5, 'A'}, {9, 2, 'A'}}),
       {"MAP.DAT:3:5: warning: start marker overridden", "line 9 column 2",
        "MAP.DAT:9:2: note: the player starts here"},
       0},
      {"OpenBorder",
       "MAP.DAT",
       Room({{1, 5, '0'}}),
       {"MAP.DAT:1:5: warning: the border is open here"},
       0},
      {"ValueNine",
       "MAP.DAT",
       Room({{4, 6, '9'}}),
       {"MAP.DAT:4:6: warning: wall value 9", "texture 15"},
       0},
      {"LowercaseMarker",
       "MAP.DAT",
       Room({{5, 5, 'a'}}),
       {"MAP.DAT:5:5: warning: lowercase 'a' is not the start marker"},
       0},
      {"LongLine",
       "MAP.DAT",
       std::string(room).insert(2 * 18 + 16, "1111"),
       {"MAP.DAT:3:17: warning: line has 20 characters"},
       0},
      {"OneLfAmongCrLf",
       "MAP.DAT",
       Replace(room, "A00000000000001\r\n", "A00000000000001\n") + "0\r\n",
       {"MAP.DAT:2:17: warning: an LF without CR"},
       0},
      {"TexturesShorterThanHeader",
       "TEXTURE.DAT",
       std::string(6, '\0'),
       {"TEXTURE.DAT: error: 6 bytes, shorter than the 7-byte header", "Falscher Dateimodus"},
       1},
      {"TexturesShorterThanL",
       "TEXTURE.DAT",
       TextureFile(100, 50),
       {"TEXTURE.DAT: error: the file holds 57 bytes, but its header promises 7 + L = 107 (the "
        "data length L = 100, and only 50 bytes follow)",
        "run-time error 54"},
       1},
      {"TexturesMissing", "TEXTURE.DAT", std::nullopt, {"TEXTURE.DAT: error: no such file"}, 1},
      {"TexturesLongerThanTheStore",
       "TEXTURE.DAT",
       TextureFile(60000, 60000),
       {"TEXTURE.DAT: warning: L = 60000 is more than the 57344 bytes"},
       0},
      {"TexturesEndEarly",
       "TEXTURE.DAT",
       TextureFile(4096, 4096),
       {"from texture 2, column 0, step 7 on"},
       0},
      {"PaletteMissing",
       "TEXTURE.PAL",
       std::nullopt,
       {"TEXTURE.PAL: warning: no palette file", "black"},
       0},
      {"PaletteShort",
       "TEXTURE.PAL",
       palette.substr(0, 767),
       {"767 bytes instead of 768: entry 255 lacks 1 component (they are 0)"},
       0,
       {"entries 256"}},
      {"PaletteOneEntryShort",
       "TEXTURE.PAL",
       palette.substr(0, 765),
       {"765 bytes instead of 768: entry 255 is black"},
       0},
      {"PaletteComponentAbove63",
       "TEXTURE.PAL",
       highGreen,
       {"entry 1 green is 200, above 63", "shows 8"},
       0},
      {"PaletteAllBlack",
       "TEXTURE.PAL",
       std::string(768, '\0'),
       {"text colour 160 is the same as colour 0", "ceiling (colour 36) and the floor"},
       0},
  };
}

class CheckTable : public ::testing::TestWithParam<BrokenWorld> {};

TEST_P(CheckTable, GivesTheDiagnosisAndTheStatus) {
  const BrokenWorld& world = GetParam();
  TempDir dir;
  testing::WriteSample(dir);
  if (world.bytes)
    dir.Write(world.file, *world.bytes);
  else
    std::filesystem::remove(dir.File(world.file));

  // The program, run in the world's directory, names the files as the viewer does.
  ProgramRun run = Tool({"check"}, dir.path().string());
  for (const std::string& text : world.expected) {
    EXPECT_NE(run.out.find(text), std::string::npos) << "missing: " << text << "\n" << run.out;
  }
  for (const std::string& text : world.absent) {
    EXPECT_EQ(run.out.find(text), std::string::npos) << "says: " << text << "\n" << run.out;
  }
  EXPECT_EQ(run.status, world.status) << run.output();
  EXPECT_EQ(CheckWorld(dir.path().string()).ViewerRuns(), world.status == 0);
}

INSTANTIATE_TEST_SUITE_P(BrokenWorlds, CheckTable, ::testing::ValuesIn(BrokenWorlds()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Check, AnLfOnlyMapIsCheckedAsItWillReadAfterTheFix) {
  // The findings after the line-end error use the lines an editor shows.
  std::vector<check::Diagnostic> findings = check::CheckMap(LfOnly(Room({{7, 3, '9'}})), "MAP.DAT");
  ASSERT_GE(findings.size(), 2u);
  EXPECT_EQ(findings[0].severity, check::Severity::kError);
  bool nine = false;
  for (const check::Diagnostic& d : findings) nine |= d.line == 7 && d.column == 3;
  EXPECT_TRUE(nine);
}

// A directory that is not there, and names the system cannot take: each
// told for what it is.
TEST(Check, AMissingDirectoryOrANameTooLongIsAnError) {
  TempDir dir;
  struct Case {
    std::string directory;
    std::string reason;
  } cases[] = {
      {dir.File("nowhere"), "no such directory"},
      {dir.File(std::string(300, 'd')), "the name is too long"},  // one part over 255
      {[&] {  // short parts, over 4,096 characters in all
         std::string path = dir.path().string();
         while (path.size() <= 4200) path += "/a";
         return path;
       }(),
       "the name is too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory.size());
    ProgramRun run = Tool({"check", c.directory});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(": error: " + c.reason), std::string::npos) << run.output();
    if (c.reason != "no such directory") {
      EXPECT_EQ(run.out.find("no such directory"), std::string::npos) << run.output();
    }
  }
}

TEST(Check, AFileGivenForTheDirectoryIsNamedAsSuch) {
  TempDir dir;
  testing::WriteSample(dir);
  ProgramRun run = Tool({"check", dir.File("MAP.DAT")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("MAP.DAT: error: is a regular file, not a directory; check takes the "
                         "directory that holds the world's three files: torveld-tool check " +
                         dir.path().string()),
            std::string::npos)
      << run.out;
}

// A FIFO in a file's place: said at once, never waited on.
TEST(Check, AFifoInPlaceOfAFileIsAnErrorToldAtOnce) {
  for (const char* name : {"MAP.DAT", "TEXTURE.DAT", "TEXTURE.PAL"}) {
    TempDir dir;
    testing::WriteSample(dir);
    std::filesystem::remove(dir.File(name));
    ASSERT_EQ(::mkfifo(dir.File(name).c_str(), 0644), 0);
    testing::RunOptions options;
    options.workingDirectory = dir.path().string();
    options.timeoutSeconds = 20;
    ProgramRun run = Tool({"check"}, options);
    EXPECT_FALSE(run.timedOut) << name;
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_NE(
        run.out.find(std::string(name) + ": error: is a FIFO (named pipe), not a regular file"),
        std::string::npos)
        << run.out;
  }
}

// A device in a file's place: the viewer reads what it gives (an empty
// palette from /dev/null, say) and runs; check says so without reading it.
TEST(Check, ADeviceInPlaceOfTheFileIsAWarning) {
  TempDir dir;
  testing::WriteSample(dir);
  std::filesystem::remove(dir.File("TEXTURE.PAL"));
  ASSERT_EQ(::symlink("/dev/null", dir.File("TEXTURE.PAL").c_str()), 0);
  ProgramRun check = Tool({"check", dir.path().string()});
  ProgramRun viewer =
      testing::RunProgram(TORVELD_BINARY, {"--headless", "-C", dir.path().string()});
  EXPECT_EQ(viewer.status, 0) << viewer.output();
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("TEXTURE.PAL: warning: is a character device, not a regular file"),
            std::string::npos)
      << check.out;
}

// Files of 2 GiB (sparse): checked within an address space far smaller, and
// what lies beyond the part the viewer reads is counted from the size.
TEST(Check, HugeFilesAreCheckedInBoundedMemory) {
  if (testing::BuiltWithSanitizer()) GTEST_SKIP() << "the sanitizers need the address space";
  TempDir dir;
  testing::WriteSample(dir);
  for (const char* name : {"TEXTURE.DAT", "TEXTURE.PAL"})
    ASSERT_EQ(::truncate(dir.File(name).c_str(), off_t{2} << 30), 0);
  testing::RunOptions options;
  options.workingDirectory = dir.path().string();
  options.addressSpaceLimit = size_t{512} << 20;
  ProgramRun run = Tool({"check"}, options);
  EXPECT_EQ(run.status, 0) << run.output();
  EXPECT_NE(run.out.find("TEXTURE.DAT: note: 2147426297 bytes after the data are not read"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("TEXTURE.PAL: note: 2147483648 bytes; the viewer reads the first 768"),
            std::string::npos)
      << run.out;

  // A map of 2 GiB: the part read is checked, and check says it read no further.
  ASSERT_EQ(::truncate(dir.File("MAP.DAT").c_str(), off_t{2} << 30), 0);
  run = Tool({"check"}, options);
  EXPECT_NE(run.out.find("MAP.DAT: warning: 2147483648 bytes, far more than a map of 16 lines "
                         "needs; check reads the first 1048576"),
            std::string::npos)
      << run.output();
}

// check against the viewer itself: worlds the viewer's start-up meets as an
// unprivileged user (root's opens ignore file modes), set up by mode, link,
// directory or lock. check, run by the same user, must say whether the
// viewer runs and name the run-time error it ends with. The modes are chosen
// to mean the same to the files' owner and to anyone else.
struct StartUpCase {
  const char* name;
  std::function<void(const TempDir&)> setUp;
  int viewerStatus;  // 0, or the run-time error the viewer ends with
};

void PrintTo(const StartUpCase& world, std::ostream* out) {
  *out << world.name;
}

void Chmod(const std::string& path, mode_t mode) {
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

std::vector<StartUpCase> StartUpCases() {
  auto dirMode = [](mode_t mode) {
    return [mode](const TempDir& dir) { Chmod(dir.path().string(), mode); };
  };
  auto fileMode = [](const char* name, mode_t mode) {
    return [name, mode](const TempDir& dir) { Chmod(dir.File(name), mode); };
  };
  auto without = [](const char* name, mode_t directoryMode) {
    return [name, directoryMode](const TempDir& dir) {
      std::filesystem::remove(dir.File(name));
      Chmod(dir.path().string(), directoryMode);
    };
  };
  auto directoryFor = [](const char* name) {
    return [name](const TempDir& dir) {
      std::filesystem::remove(dir.File(name));
      std::filesystem::create_directory(dir.File(name));
    };
  };
  auto linkTo = [](const char* name, const char* target) {
    return [name, target](const TempDir& dir) {
      std::filesystem::remove(dir.File(name));
      ASSERT_EQ(::symlink(target, dir.File(name).c_str()), 0);
    };
  };
  auto fifoFor = [](const char* name) {
    return [name](const TempDir& dir) {
      std::filesystem::remove(dir.File(name));
      ASSERT_EQ(::mkfifo(dir.File(name).c_str(), 0644), 0);
      Chmod(dir.File(name), 0644);
    };
  };
  return {
      {"AReadableWorld", [](const TempDir&) {}, 0},
      {"PaletteMissingInAWritableDirectory", without("TEXTURE.PAL", 0777), 0},
      {"PaletteMissingInAReadOnlyDirectory", without("TEXTURE.PAL", 0555), 75},
      {"PaletteReadOnly", fileMode("TEXTURE.PAL", 0444), 0},
      {"PaletteWriteOnly", fileMode("TEXTURE.PAL", 0222), 75},
      {"PaletteWithoutAnyAccess", fileMode("TEXTURE.PAL", 0), 75},
      {"PaletteALinkToNothing",
       [](const TempDir& dir) {
         std::filesystem::remove(dir.File("TEXTURE.PAL"));
         ASSERT_EQ(::symlink("nowhere.pal", dir.File("TEXTURE.PAL").c_str()), 0);
         Chmod(dir.path().string(), 0777);
       },
       75},
      {"PaletteIsADirectory", directoryFor("TEXTURE.PAL"), 75},
      // Opened for reading and writing, a FIFO's read fails; for reading
      // only, it ends with nothing read.
      {"PaletteIsAFifoThisUserMayWrite",
       [](const TempDir& dir) {
         std::filesystem::remove(dir.File("TEXTURE.PAL"));
         ASSERT_EQ(::mkfifo(dir.File("TEXTURE.PAL").c_str(), 0666), 0);
         Chmod(dir.File("TEXTURE.PAL"), 0666);
       },
       75},
      {"PaletteIsAFifoThisUserMayOnlyRead",
       [](const TempDir& dir) {
         std::filesystem::remove(dir.File("TEXTURE.PAL"));
         ASSERT_EQ(::mkfifo(dir.File("TEXTURE.PAL").c_str(), 0444), 0);
         Chmod(dir.File("TEXTURE.PAL"), 0444);
       },
       0},
      {"MapWithoutReadPermission", fileMode("MAP.DAT", 0), 75},
      {"MapIsADirectory", directoryFor("MAP.DAT"), 75},
      {"TexturesWithoutReadPermission", fileMode("TEXTURE.DAT", 0), 75},
      {"TexturesMissing", without("TEXTURE.DAT", 0755), 53},
      // A device gives what it gives, read without waiting and no more than
      // a map can use; a FIFO is not waited on.
      {"MapIsALinkToDevZero", linkTo("MAP.DAT", "/dev/zero"), 62},
      {"MapIsALinkToDevNull", linkTo("MAP.DAT", "/dev/null"), 62},
      {"MapIsAFifo", fifoFor("MAP.DAT"), 75},
      {"TexturesIsAFifo", fifoFor("TEXTURE.DAT"), 75},
      {"DirectoryNotSearchable", dirMode(0666), 75},
  };
}

class StartUpTable : public ::testing::TestWithParam<StartUpCase> {};

TEST_P(StartUpTable, CheckPredictsTheViewersStartUp) {
  const StartUpCase& world = GetParam();
  TempDir dir;
  testing::WriteSample(dir);
  for (const char* name : {"MAP.DAT", "TEXTURE.DAT", "TEXTURE.PAL"}) Chmod(dir.File(name), 0644);
  Chmod(dir.path().string(), 0755);
  world.setUp(dir);
  testing::RunOptions asUser;
  asUser.unprivileged = true;
  asUser.timeoutSeconds = 60;

  // check first: the viewer may create the palette.
  ProgramRun check = Tool({"check", dir.path().string()}, asUser);
  if (check.status == testing::kCannotRunUnprivileged) GTEST_SKIP() << "cannot run as nobody";
  ProgramRun viewer =
      testing::RunProgram(TORVELD_BINARY, {"--headless", "-C", dir.path().string()}, asUser);
  ASSERT_EQ(viewer.status, world.viewerStatus) << "the case does not set up what it says\n"
                                               << viewer.output();
  EXPECT_EQ(check.status, world.viewerStatus == 0 ? 0 : 1) << check.out;
  if (world.viewerStatus != 0) {
    EXPECT_NE(check.out.find("error: "), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("run-time error " + std::to_string(world.viewerStatus)),
              std::string::npos)
        << check.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Worlds, StartUpTable, ::testing::ValuesIn(StartUpCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A file another program holds locked for writing: the viewer stops with 70.
TEST(Check, AFileLockedForWritingIsPredictedAsTheViewersError70) {
  for (const char* name : {"MAP.DAT", "TEXTURE.PAL"}) {
    TempDir dir;
    testing::WriteSample(dir);
    int fd = ::open(dir.File(name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    ProgramRun check = Tool({"check", dir.path().string()});
    ProgramRun viewer =
        testing::RunProgram(TORVELD_BINARY, {"--headless", "-C", dir.path().string()});
    ::close(fd);
    EXPECT_EQ(viewer.status, 70) << name;
    EXPECT_EQ(check.status, 1) << name;
    EXPECT_NE(
        check.out.find(std::string(name) + ": error: another program holds it locked for "
                                           "writing: the viewer stops with run-time error 70"),
        std::string::npos)
        << check.out;
  }
}

}  // namespace
}  // namespace torveld::tool
