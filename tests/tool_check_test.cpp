// torveld-tool check: a table of broken worlds and what the report says of
// each, and the exit status that tells whether the viewer will run.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sample_world.h"
#include "support/tool_fixtures.h"
#include "world_check.h"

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
  // Becomes the last part of the gtest name, as in EmptyMap, so it must be unique in the table and
  // hold nothing but letters, digits and underscores.
  const char* name;
  const char* file;                   // the file replaced or removed
  // An empty string is not nullopt: EmptyMap leaves a file of zero bytes, MissingMap leaves no
  // file, and the report must tell the two apart.
  std::optional<std::string> bytes;   // nullopt: the file is removed
  std::vector<std::string> expected;  // substrings of the report
  // Warnings leave this at 0; an error makes it 1.
  int status;
};

// Test listings name a case by its name, not by its bytes.
void PrintTo(const BrokenWorld& world, std::ostream* out) {
  *out << world.name;
}

// Sixteen cells and CR LF make 18 bytes a line, so the cut at 270 falls just after a line end and
// the fifteenth line stays whole.
std::string FifteenLines() {
  std::string map = Room();
  return map.substr(0, 15 * 18);
}

std::vector<BrokenWorld> BrokenWorlds() {
  std::string palette = SamplePalette();
  std::string highGreen = palette;
  // Entry 1 starts at byte 3, so byte 4 is its green. 200 is 3 * 64 + 8, which is why the report
  // has to say that it shows 8.
  highGreen[4] = static_cast<char>(200);
  std::string room = Room();
  return {
      {"LfOnlyLineEnds",
       "MAP.DAT",
       LfOnly(room),
       {"MAP.DAT:1: error: the line ends are LF only", "Eingabe nach Dateiende",
        "torveld-tool map fix MAP.DAT"},
       1},
      {"FifteenLines",
       "MAP.DAT",
       FifteenLines(),
       {"MAP.DAT:15: error: the map has 15 lines", "run-time error 62"},
       1},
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
       {"L = 100 but only 50 bytes follow", "run-time error 54"},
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
       {"767 bytes instead of 768: entry 255 lacks 1 component"},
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
  // The sample goes in first and the one change after it; the other way round the sample would
  // overwrite the broken file.
  testing::WriteSample(dir);
  if (world.bytes)
    dir.Write(world.file, *world.bytes);
  else
    std::filesystem::remove(dir.File(world.file));

  // The program, run in the world's directory, names the files as the viewer does.
  ProgramRun run = Tool({"check"}, dir.path().string());
  // The texts may come in any order and beside other findings. EXPECT rather than ASSERT lets one
  // run list each text that is missing.
  for (const std::string& text : world.expected) {
    EXPECT_NE(run.out.find(text), std::string::npos) << "missing: " << text << "\n" << run.out;
  }
  EXPECT_EQ(run.status, world.status) << run.output();
  // The library is asked about the same directory, so the program's exit status and ViewerRuns()
  // cannot drift apart unnoticed.
  EXPECT_EQ(CheckWorld(dir.path().string()).ViewerRuns(), world.status == 0);
}

INSTANTIATE_TEST_SUITE_P(BrokenWorlds, CheckTable, ::testing::ValuesIn(BrokenWorlds()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Check, AnLfOnlyMapIsCheckedAsItWillReadAfterTheFix) {
  // The findings after the line-end error use the lines an editor shows.
  std::vector<Diagnostic> findings = CheckMap(LfOnly(Room({{7, 3, '9'}})), "MAP.DAT");
  // Stops the test before findings[0] is read from an empty list; two are needed, the line-end
  // error and the 9.
  ASSERT_GE(findings.size(), 2u);
  EXPECT_EQ(findings[0].severity, Severity::kError);
  bool nine = false;
  // Looks for the position, not for an index, since other findings may stand between the error and
  // the 9.
  for (const Diagnostic& d : findings) nine |= d.line == 7 && d.column == 3;
  EXPECT_TRUE(nine);
}

TEST(Check, AMissingDirectoryIsAnError) {
  TempDir dir;
  // File() gives just the path; nothing creates the directory, so the program has to report it.
  ProgramRun run = Tool({"check", dir.File("nowhere")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("no such directory"), std::string::npos) << run.output();
}

}  // namespace
}  // namespace torveld::tool
