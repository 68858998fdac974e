// torveld-tool: the sample world, the checker, the conversions and their
// round trips, and the program's refusal to overwrite.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "display/png_capture.h"
#include "engine/engine_state.h"
#include "map_fix.h"
#include "map_grid.h"
#include "map_render.h"
#include "palette_convert.h"
#include "png_io.h"
#include "sample_world.h"
#include "support/temp_dir.h"
#include "texture_sheet.h"
#include "tool_error.h"
#include "world/map_file.h"
#include "world/texture_file.h"
#include "world_check.h"

namespace torveld::tool {
namespace {

using torveld::testing::TempDir;

struct ToolRun {
  // Stays -1 when the shell could not be started or the run ended by a signal, so it cannot be
  // mistaken for an exit status, which is 0 to 255.
  int status = -1;
  std::string output;  // stdout and stderr together
};

// Run torveld-tool with `arguments` (already quoted where needed), in
// `directory` when one is given.
ToolRun Tool(const std::string& arguments, const std::string& directory = "") {
  // The shell parses this line, hence the quotes round the program's path. 2>&1 sends errors into
  // the same pipe, since popen reads standard output alone.
  std::string command = std::string("'") + TORVELD_TOOL_BINARY + "' " + arguments + " 2>&1";
  // With && the program does not run at all when the directory cannot be entered; the shell's own
  // failure status comes back instead.
  if (!directory.empty()) command = "cd '" + directory + "' && " + command;
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char block[4096];
  // The loop reads to the end of the output before pclose waits for the child; a child blocked on
  // a full pipe would never exit. append takes the count, so zero bytes survive.
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) run.output.append(block, n);
  // pclose returns a wait status, not the exit code: it has to be tested with WIFEXITED and
  // unpacked with WEXITSTATUS before a test can compare it with 0, 1 or 2.
  int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Within single quotes the shell takes spaces and dollar signs literally. The path itself must not
// contain a single quote, which would end the quoting.
std::string Quote(const std::string& path) {
  return "'" + path + "'";
}

// Sixteen CR LF lines: a closed room with the marker at (2, 2), then `edit`
// applied to single characters: {line, column, character}.
struct Edit {
  // Both count from 1, as the report's positions do, and must lie in 1 to 16; Room() uses them as
  // indexes without a check.
  int line, column;
  char ch;
};
std::string Room(std::vector<Edit> edits = {}) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 16; ++row) {
    std::string line;
    for (int col = 1; col <= 16; ++col) {
      bool border = row == 1 || row == 16 || col == 1 || col == 16;
      line += border ? '1' : (row == 2 && col == 2) ? 'A' : '0';
    }
    rows.push_back(line);
  }
  // {3, 5, 'A'} sets rows[2][4]. The edits come after the walls and the marker are drawn, so they
  // can open the border or remove the marker; of two edits to one cell the later wins.
  for (const Edit& e : edits) rows[e.line - 1][e.column - 1] = e.ch;
  std::string map;
  // The line ends are added after the edits, so an edit cannot touch them. The last line gets one
  // too, which makes 16 * 18 = 288 bytes.
  for (const std::string& row : rows) map += row + "\r\n";
  return map;
}

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: an empty text is found at each position and the loop would not
// end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A texture file: header with `length`, then `dataBytes` bytes.
std::string TextureFile(unsigned length, size_t dataBytes) {
  // The length is stored low byte first: 60000 is 0xEA60 and gives 0x60, 0xEA. It is independent
  // of dataBytes, so a test can make a header that promises more or less than follows. Lengths
  // above 65535 lose their upper bits.
  std::string file = {
      '\xFD', 0, 0, 0, 0, static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)};
  // 7 is odd, so the bytes take all 256 values before they repeat, and neighbours differ.
  for (size_t i = 0; i < dataBytes; ++i) file += static_cast<char>((i * 7) & 0xFF);
  return file;
}

// A complete texture file of arbitrary bytes: another header's segment and
// offset, texels everywhere, and seven non-zero bytes after the last texture.
std::string ArbitraryTextures() {
  std::string file = TextureHeader(0x1234, 0xBEEF);
  // The loop starts behind the header and ends at the full file size, 7 + 57344 = 57351. Textures
  // are counted from the file's first byte, so the fourteenth ends at 57344 and seven bytes are
  // left over.
  for (size_t i = kTextureHeaderBytes; i < kTextureFileBytes; ++i) {
    // The product is formed before the shift; its bits 13 to 20 make the byte. The result looks
    // irregular but is the same on each run, so a failure can be repeated.
    file += static_cast<char>((i * 2654435761u >> 13) & 0xFF);
  }
  return file;
}

// A palette whose components run through every value 0..63.
std::string EveryComponentPalette() {
  std::string palette;
  // 37 is odd, so 64 consecutive steps hit each value from 0 to 63 once; i / 64 shifts the next
  // block by one, so that the blocks are not copies of each other.
  for (size_t i = 0; i < kPaletteBytes; ++i) palette += static_cast<char>((i * 37 + i / 64) % 64);
  return palette;
}

// ---------------------------------------------------------------------------

TEST(SampleWorld, MapIsSixteenClosedCrLfLinesWithOneStartAndNoUnreachableFloor) {
  std::string map = SampleMap();
  std::vector<std::string> lines = engine::SplitMapLines(map, 100);
  ASSERT_EQ(lines.size(), 16u);
  // Sixteen characters and CR LF on each line, the last included; a missing final line end would
  // make the size 286.
  EXPECT_EQ(map.size(), 16u * 18u);
  EXPECT_EQ(BareLineFeeds(map), 0);
  for (const std::string& line : lines) {
    ASSERT_EQ(line.size(), 16u);
    // The set stops at 8 and has no lowercase a, the two cell contents for which check gives a
    // warning.
    EXPECT_EQ(line.find_first_not_of("012345678A"), std::string::npos) << line;
  }
  MapGridView grid = GridFromLines(lines);
  // An ASSERT, because the walk below starts from markers[0].
  ASSERT_EQ(grid.markers.size(), 1u);
  // One pass covers the four edges. The walk below has no range check of its own and relies on
  // this closed border to keep its neighbours within 1 to 16.
  for (int i = 1; i <= 16; ++i) {
    EXPECT_TRUE(grid.IsWall(1, i) && grid.IsWall(16, i) && grid.IsWall(i, 1) && grid.IsWall(i, 16));
  }
  // Every open cell can be walked to from the start, and there is room to walk.
  std::set<std::pair<int, int>> reached = {grid.markers[0]};
  // Holds the cells whose neighbours are still to be looked at. A cell enters it just once, when
  // it is first put into `reached`, so the loop ends.
  std::vector<std::pair<int, int>> frontier = {grid.markers[0]};
  while (!frontier.empty()) {
    auto [row, col] = frontier.back();
    frontier.pop_back();
    // No diagonal steps: two open areas that touch at a corner count as separate.
    for (auto [dr, dc] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      // The wall test comes first, so no wall cell gets into `reached`; insert().second is true on
      // the first visit and so serves as the visited mark.
      if (!grid.IsWall(row + dr, col + dc) && reached.insert({row + dr, col + dc}).second) {
        frontier.push_back({row + dr, col + dc});
      }
    }
  }
  int open = 0;
  for (int r = 1; r <= 16; ++r) {
    for (int c = 1; c <= 16; ++c) open += !grid.IsWall(r, c);
  }
  // The walk adds nothing but open cells, so equal counts mean equal sets; one closed-off cell
  // would make `open` the larger number.
  EXPECT_EQ(static_cast<int>(reached.size()), open);
  // Inside the border there are 14 * 14 = 196 cells, so more than two fifths of them must be
  // floor.
  EXPECT_GT(open, 80);
  // Every wall value with textures on both faces is used.
  std::set<int> values;
  for (int r = 1; r <= 16; ++r) {
    for (int c = 1; c <= 16; ++c) values.insert(grid.value[r][c]);
  }
  // The comparison works both ways: a value left out fails, and so does a 9, whose face along y
  // would need texture 9 + 6 = 15 when the file holds 14.
  EXPECT_EQ(values, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// Checks each 7 and 8 on the map for a fitting neighbour in the line above or below. One side is
// enough, so a feature may stand at the end of a run.
TEST(SampleWorld, TorchesAndWindowsSitInNorthSouthRunsOfTheirStoneAndBrick) {
  // Their faces along y (13, 14) are the feature walls; set into a run of
  // 1s or 2s along y (or at its end), their neighbours show 7 and 8, the
  // same shaded base.
  MapGridView grid = GridFromLines(engine::SplitMapLines(SampleMap(), 16));
  for (int r = 1; r <= 16; ++r) {
    for (int c = 1; c <= 16; ++c) {
      int v = grid.value[r][c];
      if (v != 7 && v != 8) continue;
      // 7 belongs to 1 and 8 to 2. A base wall shows texture base + 6 along y, which is v itself:
      // next to a 7 stands a wall of 1s showing texture 7.
      int base = v - 6;
      bool above = r > 1 && (grid.value[r - 1][c] == base || grid.value[r - 1][c] == v);
      bool below = r < 16 && (grid.value[r + 1][c] == base || grid.value[r + 1][c] == v);
      EXPECT_TRUE(above || below) << "value " << v << " at line " << r << " column " << c;
    }
  }
}

TEST(SampleWorld, PaletteGivesTheViewerItsColours) {
  std::string palette = SamplePalette();
  ASSERT_EQ(palette.size(), 768u);
  // Without the cast a byte above 127 would be negative where char is signed, and would pass as
  // small.
  for (char component : palette) EXPECT_LE(static_cast<uint8_t>(component), 63);
  auto entry = [&](int e) {
    return std::array<int, 3>{palette[3 * e], palette[3 * e + 1], palette[3 * e + 2]};
  };
  EXPECT_EQ(entry(0), (std::array<int, 3>{0, 0, 0}));
  // The text colours stand out on black: bright enough to read.
  for (int e : {160, 120, 161}) {
    auto c = entry(e);
    // The largest sum a colour can reach is 3 * 63 = 189.
    EXPECT_GT(c[0] + c[1] + c[2], 120) << "colour " << e;
  }
  // 36 is the ceiling and 215 the floor. The three comparisons together demand that ceiling, floor
  // and black differ pairwise, so the horizon and the floor can be seen.
  EXPECT_NE(entry(36), entry(215));
  EXPECT_NE(entry(36), entry(0));
  EXPECT_NE(entry(215), entry(0));
}

TEST(SampleWorld, TextureFileIsCompleteAndItsHeaderReadsAsJointColours) {
  std::string textures = SampleTextures();
  ASSERT_EQ(textures.size(), kTextureFileBytes);
  // The two words are stored low byte first, so as texels the seven bytes are 0xFD, 0xE1, 0xE2,
  // 0xE3, 0xE4, 0x00 and 0xE0. The palette has to make these indexes dark.
  EXPECT_EQ(textures.substr(0, 7), TextureHeader(0xE2E1, 0xE4E3));
  std::string palette = SamplePalette();
  // Texels (1, 0, 0..6) are the header bytes: all of them dark joint colours,
  // like the rest of the joint they lie in (column 0, steps 7..15).
  for (int step = 0; step < 16; ++step) {
    // Indexes such as 0xFD need the unsigned cast; as a signed char they would address bytes
    // before the palette.
    uint8_t index = static_cast<uint8_t>(textures[step]);
    for (int k = 0; k < 3; ++k) EXPECT_LE(palette[3 * index + k], 12) << "step " << step;
  }
  // The viewer's own loader takes it whole.
  TempDir dir;
  // LoadTextures returns nothing the test uses and TexelAt reads shared engine state, so the reset
  // must come before the load.
  engine::ResetEngine();
  render::LoadTextures(dir.Write("TEXTURE.DAT", textures));
  // Texture 14, column 63, step 63 lies at 13 * 4096 + 63 * 64 + 63 = 57343. The header is not
  // skipped in this count, which is why texel (1, 0, 0) below is the type byte.
  EXPECT_EQ(render::TexelAt(14, 63, 63), static_cast<uint8_t>(textures[57343]));
  EXPECT_EQ(render::TexelAt(1, 0, 0), 0xFD);
}

TEST(SampleWorld, ShadedFacesAreDarkerThanLitOnes) {
  // Faces along y (v + 6) are the shaded side of the same wall.
  std::string textures = SampleTextures();
  std::string palette = SamplePalette();
  // Adds the three palette components of each texel of texture t, counted from 1. Textures have
  // the same number of texels, so the sums can be compared without taking a mean.
  auto brightness = [&](int t) {
    long sum = 0;
    for (size_t i = 0; i < kTextureBytes; ++i) {
      uint8_t index = static_cast<uint8_t>(textures[(t - 1) * kTextureBytes + i]);
      sum += palette[3 * index] + palette[3 * index + 1] + palette[3 * index + 2];
    }
    return sum;
  };
  // Texture 7 is held against 1, 8 against 2, up to 12 against 6, and must be at least 15 percent
  // darker. Textures 13 and 14 are left out, being feature walls and not shaded copies.
  for (int v = 1; v <= 6; ++v) EXPECT_LT(brightness(v + 6), brightness(v) * 0.85) << "value " << v;
}

// Both runs are compared with SampleWorld() in this process, which also proves them equal to each
// other. The two directories do not exist beforehand, so the command has to create them.
TEST(SampleWorld, TheProgramWritesTheSameBytesOnEveryRunAndChecksClean) {
  TempDir dir;
  std::string first = dir.File("first"), second = dir.File("second");
  ASSERT_EQ(Tool("sample " + Quote(first)).status, 0);
  ASSERT_EQ(Tool("sample " + Quote(second)).status, 0);
  for (const WorldFile& file : SampleWorld()) {
    EXPECT_EQ(dir.Read("first/" + file.name), file.bytes) << file.name;
    EXPECT_EQ(dir.Read("second/" + file.name), file.bytes) << file.name;
  }
  CheckReport report = CheckWorld(first);
  // Stricter than exit status 0, which a world with warnings also gets: the sample must give no
  // finding of any kind.
  EXPECT_TRUE(report.diagnostics.empty())
      << (report.diagnostics.empty() ? "" : FormatDiagnostic(report.diagnostics[0]));
  ToolRun check = Tool("check " + Quote(first));
  EXPECT_EQ(check.status, 0);
  EXPECT_NE(check.output.find("the viewer will run on this world"), std::string::npos);
}

// One of the three files is in the way. The refusal has to come before the first write, or the
// directory would end up with a mixture of two worlds.
TEST(SampleWorld, RefusesToOverwriteAndWritesNothingUnlessForced) {
  TempDir dir;
  dir.Write("MAP.DAT", "mine");
  ToolRun refused = Tool("sample " + Quote(dir.path().string()));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("MAP.DAT"), std::string::npos) << refused.output;
  EXPECT_NE(refused.output.find("--force"), std::string::npos) << refused.output;
  EXPECT_EQ(dir.Read("MAP.DAT"), "mine");
  // These two were not in the way, so their absence shows that the command did not write the files
  // it could.
  EXPECT_FALSE(std::filesystem::exists(dir.File("TEXTURE.PAL")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("TEXTURE.DAT")));

  EXPECT_EQ(Tool("sample --force " + Quote(dir.path().string())).status, 0);
  EXPECT_EQ(dir.Read("MAP.DAT"), SampleMap());
  // No temporary files are left behind.
  int entries = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  // The map, the palette and the textures; a fourth entry would be something left over from
  // writing.
  EXPECT_EQ(entries, 3);
}

// ---------------------------------------------------------------------------
// check: a table of broken worlds. Each starts from the sample world, replaces
// or removes files, and names what the report must say and the exit status.

struct BrokenWorld {
  // INSTANTIATE_TEST_SUITE_P builds the test's name from this, so two rows must not share one, and
  // gtest rejects spaces and punctuation in it.
  const char* name;
  const char* file;                   // the file replaced or removed
  // A value that holds an empty string still writes a file, of zero bytes. EmptyMap and MissingMap
  // differ in just this.
  std::optional<std::string> bytes;   // nullopt: the file is removed
  std::vector<std::string> expected;  // substrings of the report
  // Also stands for the viewer: the test expects ViewerRuns() exactly when this is 0.
  int status;
};

// Test listings name a case by its name, not by its bytes.
void PrintTo(const BrokenWorld& world, std::ostream* out) {
  *out << world.name;
}

// Each line loses one byte, so a Room() shrinks from 288 to 272.
std::string LfOnly(const std::string& map) {
  return Replace(map, "\r\n", "\n");
}

// Cuts at 15 * 18 = 270, a line boundary, so the fault is a missing line and not a broken one.
std::string FifteenLines() {
  std::string map = Room();
  return map.substr(0, 15 * 18);
}

std::vector<BrokenWorld> BrokenWorlds() {
  std::string palette = SamplePalette();
  std::string highGreen = palette;
  // Byte 4 is 3 * 1 + 1, the green of entry 1. The lowest six bits of 200 are 8, the value the
  // report must name as shown.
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

// Adds nothing to the gtest base; it exists so that TEST_P can hand one row to each test through
// GetParam().
class CheckTable : public ::testing::TestWithParam<BrokenWorld> {};

TEST_P(CheckTable, GivesTheDiagnosisAndTheStatus) {
  const BrokenWorld& world = GetParam();
  TempDir dir;
  // A complete world first, then the single change. Whatever the report finds therefore comes from
  // the file named in the row.
  for (const WorldFile& file : SampleWorld()) dir.Write(file.name, file.bytes);
  if (world.bytes)
    dir.Write(world.file, *world.bytes);
  else
    std::filesystem::remove(dir.File(world.file));

  // The program, run in the world's directory, names the files as the viewer does.
  ToolRun run = Tool("check", dir.path().string());
  // The report may say more than the row asks for, and in any order. The whole output goes with
  // each missing text, so a changed wording can be seen at once.
  for (const std::string& text : world.expected) {
    EXPECT_NE(run.output.find(text), std::string::npos) << "missing: " << text << "\n"
                                                        << run.output;
  }
  EXPECT_EQ(run.status, world.status) << run.output;
  // Runs the library on the directory the program has just checked and ties its verdict to the
  // exit status.
  EXPECT_EQ(CheckWorld(dir.path().string()).ViewerRuns(), world.status == 0);
}

// The lambda names the instances, for example
// BrokenWorlds/CheckTable.GivesTheDiagnosisAndTheStatus/EmptyMap; without it gtest would number
// them.
INSTANTIATE_TEST_SUITE_P(BrokenWorlds, CheckTable, ::testing::ValuesIn(BrokenWorlds()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Check, AnLfOnlyMapIsCheckedAsItWillReadAfterTheFix) {
  // The findings after the line-end error use the lines an editor shows.
  std::vector<Diagnostic> findings = CheckMap(LfOnly(Room({{7, 3, '9'}})), "MAP.DAT");
  // Both the line-end error and the 9 must be there, and findings[0] must exist before it is read.
  ASSERT_GE(findings.size(), 2u);
  EXPECT_EQ(findings[0].severity, Severity::kError);
  bool nine = false;
  for (const Diagnostic& d : findings) nine |= d.line == 7 && d.column == 3;
  EXPECT_TRUE(nine);
}

TEST(Check, AMissingDirectoryIsAnError) {
  TempDir dir;
  // The path is named but not created, and goes in as an argument; Tool's own directory parameter
  // would fail in cd before the program ran.
  ToolRun run = Tool("check " + Quote(dir.File("nowhere")));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("no such directory"), std::string::npos);
}

// ---------------------------------------------------------------------------

TEST(TextureSheet, ExportPlacesEveryTextureUprightOnTheSheet) {
  std::string file = ArbitraryTextures();
  std::vector<std::string> warnings;
  PngImage sheet = DecodePng(ExportTextureSheet(file, SamplePalette(), "T", "P", warnings), "S");
  // Fourteen textures of 64 by 64 in two rows of seven: 7 * 64 = 448 and 2 * 64 = 128.
  ASSERT_EQ(sheet.width, 448);
  ASSERT_EQ(sheet.height, 128);
  // The lookups below count one byte a pixel, which holds for an indexed picture and not for an
  // RGB one.
  ASSERT_TRUE(sheet.indexed);
  EXPECT_TRUE(warnings.empty());
  // A texel's place is x = 64 * ((t - 1) % 7) + c and y = 64 * ((t - 1) / 7) + r. For texture 9,
  // column 5, step 60 that gives 64 + 5 = 69 and 64 + 60 = 124.
  struct Texel {
    int t, c, r, x, y;
  } cases[] = {{1, 0, 0, 0, 0},  {1, 0, 6, 0, 6},     {1, 63, 63, 63, 63},   {7, 5, 9, 389, 9},
               {8, 0, 0, 0, 64}, {9, 5, 60, 69, 124}, {14, 63, 63, 447, 127}};
  for (const Texel& k : cases) {
    // The file stores a texture column by column, the picture row by row, so steps along the file
    // become steps down the sheet. Texture 9, column 5, step 60 is file byte 32768 + 320 + 60 =
    // 33148.
    EXPECT_EQ(sheet.pixels[k.y * 448 + k.x],
              static_cast<uint8_t>(file[(k.t - 1) * 4096 + 64 * k.c + k.r]))
        << "texture " << k.t << " column " << k.c << " step " << k.r;
  }
  // The header shows as texture 1, column 0, steps 0..6.
  EXPECT_EQ(sheet.pixels[0], 0xFD);
  // Steps 5 and 6 are the length 57344, or 0xE000, low byte first.
  EXPECT_EQ(sheet.pixels[5 * 448], 0x00);
  EXPECT_EQ(sheet.pixels[6 * 448], 0xE0);
  EXPECT_EQ(sheet.palette.size(), 256u);
  // Entry 160 starts at byte 480. The PNG's palette has eight-bit components, so the file's
  // six-bit ones must arrive widened.
  EXPECT_EQ(sheet.palette[160], (Rgb{display::WidenComponent(SamplePalette()[480]),
                                     display::WidenComponent(SamplePalette()[481]),
                                     display::WidenComponent(SamplePalette()[482])}));
}

// The sheet has 448 * 128 = 57344 pixels for a file of 57351 bytes. ArbitraryTextures() ends in
// seven non-zero bytes, so the PNG has to carry these outside its pixels or the comparison fails.
TEST(TextureSheet, ExportThenImportGivesTheSameFileBack) {
  for (const std::string& file : {SampleTextures(), ArbitraryTextures()}) {
    std::vector<std::string> warnings;
    std::string png = ExportTextureSheet(file, SamplePalette(), "T", "P", warnings);
    std::string back = ImportTextureSheet(png, SamplePalette(), "S", "P", warnings);
    // EXPECT_TRUE with == keeps a failure from printing two files of 57 KB.
    EXPECT_TRUE(back == file) << "the file changed in the round trip";
    EXPECT_TRUE(warnings.empty()) << warnings[0];
  }
}

TEST(TextureSheet, AnRgbSheetMapsToTheNearestPaletteColours) {
  std::string palette = SamplePalette();
  std::vector<std::string> warnings;
  // Eight-bit colours in palette order, so an index from the sheet gives the colour its pixel
  // shows.
  std::vector<Rgb> colours = WidenPalette(PaletteAsShown(palette, "P", warnings));
  std::string file = SampleTextures();
  PngImage indexed = DecodePng(ExportTextureSheet(file, palette, "T", "P", warnings), "S");
  // The same sheet as an RGB picture, every pixel nudged off its colour a little.
  PngImage rgb;
  rgb.width = indexed.width;
  rgb.height = indexed.height;
  for (uint8_t index : indexed.pixels) {
    Rgb c = colours[index];
    // Red moves by one on each pixel: down where it can, up from 0, because 0 - 1 would wrap to
    // 255 and be a different colour altogether.
    rgb.pixels.push_back(static_cast<uint8_t>(c.r > 0 ? c.r - 1 : 1));
    rgb.pixels.push_back(c.g);
    rgb.pixels.push_back(c.b);
  }
  std::string back = ImportTextureSheet(EncodePng(rgb), palette, "S", "P", warnings);
  // A set needs an order, which the lambda supplies by red, then green, then blue. Equal colours
  // fall together, so 256 members mean that no index shares its colour with another.
  std::set<Rgb, bool (*)(const Rgb&, const Rgb&)> seen(
      [](const Rgb& a, const Rgb& b) { return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b); });
  for (const Rgb& c : colours) seen.insert(c);
  // Checked before the result: of two equal colours the lower index would win, and the texels of
  // the other could not return.
  ASSERT_EQ(seen.size(), 256u) << "the sample palette has two equal colours";
  // The sample's colours lie more than one step apart, so every texel returns.
  EXPECT_TRUE(back == file);
}

// In squared distance (90, 95, 110) is 225 from entries 1 and 2 alike, and 1 wins. (160, 10, 0) is
// 1700 from entry 3 and 21700 from entry 1.
TEST(TextureSheet, NearestColourTakesTheLeastDistanceAndTheLowestIndexAmongEquals) {
  std::vector<Rgb> palette = {{0, 0, 0}, {100, 100, 100}, {100, 100, 100}, {200, 0, 0}};
  EXPECT_EQ(NearestPaletteIndex(palette, {90, 95, 110}), 1);
  EXPECT_EQ(NearestPaletteIndex(palette, {160, 10, 0}), 3);
  EXPECT_EQ(NearestPaletteIndex(palette, {10, 10, 10}), 0);
}

TEST(TextureSheet, ImportWritesTheFixedHeaderBytesOverPaintedPixels) {
  std::vector<std::string> warnings;
  PngImage sheet =
      DecodePng(ExportTextureSheet(SampleTextures(), SamplePalette(), "T", "P", warnings), "S");
  // Steps 0 to 6 of texture 1 lie at the left edge, one picture row apart. They are painted 10 to
  // 16, so steps 1 to 4 hold 0x0B to 0x0E, the words 0x0C0B and 0x0E0D.
  for (int step = 0; step < 7; ++step) sheet.pixels[step * 448] = static_cast<uint8_t>(10 + step);
  std::string file = ImportTextureSheet(EncodePng(sheet), SamplePalette(), "S", "P", warnings);
  ASSERT_EQ(file.size(), kTextureFileBytes);
  // Type byte and length fixed; segment and offset as painted.
  EXPECT_EQ(file.substr(0, 7), TextureHeader(0x0C0B, 0x0E0D));
  // One warning covers the three painted bytes that were replaced, 10, 15 and 16.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("steps 0, 5 and 6"), std::string::npos);
}

TEST(TextureSheet, RefusesSheetsOfAnotherSizeAndFilesTheViewerRefuses) {
  PngImage small;
  small.width = 64;
  small.height = 64;
  // Three bytes a pixel, so the picture itself is valid and its size alone is the reason for the
  // refusal.
  small.pixels.resize(64 * 64 * 3);
  std::vector<std::string> warnings;
  EXPECT_THROW(ImportTextureSheet(EncodePng(small), SamplePalette(), "S", "P", warnings),
               ToolError);
  EXPECT_THROW(ImportTextureSheet("not a png", SamplePalette(), "S", "P", warnings), ToolError);
  // The header promises 100 bytes and 50 follow, a file for which check reports an error, so it
  // must not be exported either.
  EXPECT_THROW(ExportTextureSheet(TextureFile(100, 50), SamplePalette(), "T", "P", warnings),
               ToolError);
}

TEST(TextureSheet, AShortFileExportsAsTheViewerShowsIt) {
  // L = 4096: texel bytes past 7 + L are not loaded and show colour 0.
  std::string file = TextureFile(4096, 5000);
  std::vector<std::string> warnings;
  PngImage sheet = DecodePng(ExportTextureSheet(file, SamplePalette(), "T", "P", warnings), "S");
  // The last loaded byte is 7 + 4096 - 1 = 4102, which is step 6 in column 0 of texture 2. That
  // texture starts at x = 64, so the texel is in row 6 there, and row 7 is the first without data.
  EXPECT_EQ(sheet.pixels[6 * 448 + 64], static_cast<uint8_t>(file[4096 + 6]));  // texture 2, step 6
  EXPECT_EQ(sheet.pixels[7 * 448 + 64], 0);                                     // texture 2, step 7
  EXPECT_FALSE(warnings.empty());
}

// ---------------------------------------------------------------------------

TEST(Palette, NarrowingUndoesWideningForEverySixBitValue) {
  // Running through all 64 values shows that no two of them widen to results that narrow to the
  // same value, which the lossless round trips below depend on.
  for (int v = 0; v < 64; ++v) {
    EXPECT_EQ(NarrowComponent(display::WidenComponent(static_cast<uint8_t>(v))), v);
  }
  EXPECT_EQ(NarrowComponent(255), 63);
  EXPECT_EQ(NarrowComponent(0), 0);
  EXPECT_EQ(NarrowComponent(129), 32);  // 32 widens to 130, 31 to 125
}

TEST(Palette, GplAndSwatchRoundTripsGiveTheSameBytes) {
  for (const std::string& palette : {SamplePalette(), EveryComponentPalette()}) {
    std::vector<std::string> warnings;
    // Neither palette has a component above 63, so the conversion to what is shown changes nothing
    // and gives no warning.
    auto shown = PaletteAsShown(palette, "P", warnings);
    EXPECT_EQ(GplToPalette(PaletteToGpl(shown, "P"), "G", warnings), palette);
    EXPECT_EQ(SwatchPngToPalette(PaletteToSwatchPng(shown), "S"), palette);
    EXPECT_TRUE(warnings.empty());
  }
}

TEST(Palette, TheProgramRoundTripsBothFormats) {
  TempDir dir;
  std::string palette = EveryComponentPalette();
  dir.Write("TEXTURE.PAL", palette);
  // No option names the format, so the export has to choose it by the target's name.
  for (const char* name : {"colours.gpl", "swatches.png"}) {
    std::string exported = dir.File(name), imported = dir.File(std::string(name) + ".PAL");
    // ASSERT, because the import reads the file this export writes.
    ASSERT_EQ(
        Tool("palette export " + Quote(dir.File("TEXTURE.PAL")) + " " + Quote(exported)).status, 0);
    ASSERT_EQ(Tool("palette import " + Quote(exported) + " " + Quote(imported)).status, 0);
    EXPECT_EQ(dir.Read(std::string(name) + ".PAL"), palette) << name;
  }
}

TEST(Palette, ASwatchPictureOfAnySizeIsReadAtTheSwatchCentres) {
  PngImage picture;
  picture.width = picture.height = 16 * 3;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      // Pixel (13, 19) gives 19 / 3 = 6 and 13 / 3 = 4, so entry 6 * 16 + 4 = 100, the one looked
      // at below.
      int e = (y / 3) * 16 + x / 3;
      bool centre = x % 3 == 1 && y % 3 == 1;
      picture.pixels.push_back(centre ? static_cast<uint8_t>(e) : 255);
      picture.pixels.push_back(centre ? 0 : 255);
      picture.pixels.push_back(centre ? 255 : 0);
    }
  }
  std::string palette = SwatchPngToPalette(EncodePng(picture), "S");
  EXPECT_EQ(palette[3 * 100], NarrowComponent(100));
  // The blue of a centre is 255 and narrows to 63; a pixel of the rim has blue 0 and would give 0.
  EXPECT_EQ(palette[3 * 100 + 2], 63);
  picture.width = 40;  // not 16 swatches across
  EXPECT_THROW(SwatchPngToPalette(EncodePng(picture), "S"), ToolError);
}

TEST(Palette, MalformedGplNamesTheLine) {
  std::vector<std::string> warnings;
  try {
    GplToPalette("GIMP Palette\nName: x\n  1 2 3 one\n 4 five 6\n", "bad.gpl", warnings);
    FAIL() << "accepted a malformed line";
  } catch (const ToolError& error) {
    EXPECT_NE(std::string(error.what()).find("bad.gpl:4:"), std::string::npos) << error.what();
  }
  EXPECT_THROW(GplToPalette("JASC-PAL\n", "x.gpl", warnings), ToolError);
  // 300 is outside the eight-bit range and must be refused, not cut down to fit.
  EXPECT_THROW(GplToPalette("GIMP Palette\n300 0 0\n", "x.gpl", warnings), ToolError);
  // A short palette: the rest black, with a warning.
  std::string palette = GplToPalette("GIMP Palette\n255 255 255\n", "x.gpl", warnings);
  // Entry 0 is 255 narrowed to 63, or 0x3F, three times; the fourth byte already belongs to the
  // black rest. The explicit length keeps that zero in the expected string.
  EXPECT_EQ(palette.substr(0, 4), std::string("\x3F\x3F\x3F\x00", 4));
  EXPECT_EQ(palette.size(), 768u);
  EXPECT_EQ(warnings.size(), 1u);
}

// ---------------------------------------------------------------------------

TEST(MapFix, RewritesLfOnlyLineEndsAndKeepsTheOriginal) {
  TempDir dir;
  std::string broken = LfOnly(Room());
  std::string map = dir.Write("MAP.DAT", broken);
  ToolRun fixed = Tool("map fix " + Quote(map));
  EXPECT_EQ(fixed.status, 0) << fixed.output;
  EXPECT_EQ(dir.Read("MAP.DAT"), Room());
  // The backup must hold the bytes from before the fix, which is why `broken` is kept for the
  // comparison.
  EXPECT_EQ(dir.Read("MAP.DAT.bak"), broken);
  EXPECT_TRUE(CheckMap(dir.Read("MAP.DAT"), "MAP.DAT").empty());

  // Nothing more to fix: nothing changes.
  ToolRun again = Tool("map fix " + Quote(map));
  // MAP.DAT.bak still exists from the first fix, and the command succeeds all the same: a map with
  // nothing to fix needs no backup, so none is in the way.
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.output.find("nothing to fix"), std::string::npos);

  // A backup in the way is kept unless --force.
  dir.Write("MAP.DAT", broken);
  // The text differs from the broken map, so an overwritten backup would show.
  dir.Write("MAP.DAT.bak", "older backup");
  ToolRun refused = Tool("map fix " + Quote(map));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("MAP.DAT.bak"), std::string::npos);
  // A refusal must leave the map as it was too; mending it without a new backup would lose the
  // original.
  EXPECT_EQ(dir.Read("MAP.DAT"), broken);
  EXPECT_EQ(dir.Read("MAP.DAT.bak"), "older backup");
  EXPECT_EQ(Tool("map fix --force " + Quote(map)).status, 0);
  EXPECT_EQ(dir.Read("MAP.DAT"), Room());
}

TEST(MapFix, OnlyBareLineFeedsChange) {
  // An existing CR LF gets no second CR, and a lone CR, as between 56 and 78, stays alone.
  EXPECT_EQ(WithCrLfLineEnds("12\r\n34\n56\r78\n"), "12\r\n34\r\n56\r78\r\n");
  // Of two LFs in a row each gets its own CR; the second follows an LF, not a CR.
  EXPECT_EQ(WithCrLfLineEnds("\n\n"), "\r\n\r\n");
  EXPECT_EQ(BareLineFeeds("a\r\nb\nc\n"), 2);
}

// ---------------------------------------------------------------------------

TEST(MapRender, DrawsTheGridAndMarksTheStart) {
  std::string map = SampleMap();
  // Draws the map twice, first with textures and palette absent, which gives the fixed colours,
  // then with the sample's files.
  for (bool textured : {false, true}) {
    std::optional<std::string> textures, palette;
    if (textured) {
      textures = SampleTextures();
      palette = SamplePalette();
    }
    PngImage picture = DecodePng(RenderMap(map, "MAP.DAT", textures, "T", palette, "P"), "R");
    // The 8 are a margin of 4 pixels on either side, hence the 4 + in the positions below.
    ASSERT_EQ(picture.width, 16 * kRenderCell + 8);
    ASSERT_FALSE(picture.indexed);
    auto pixel = [&](int x, int y) {
      // Three bytes a pixel, row by row; this is why the picture must not be indexed.
      size_t at = (static_cast<size_t>(y) * picture.width + x) * 3;
      return Rgb{picture.pixels[at], picture.pixels[at + 1], picture.pixels[at + 2]};
    };
    // The marker at line 2, column 2, in gold at its cell's centre.
    EXPECT_EQ(pixel(4 + kRenderCell + 16, 4 + kRenderCell + 13), (Rgb{255, 204, 64}));
    // An open cell away from the marker shows the floor; a wall cell does not.
    Rgb floor = textured ? Rgb{display::WidenComponent(SamplePalette()[645]),
                               display::WidenComponent(SamplePalette()[646]),
                               display::WidenComponent(SamplePalette()[647])}
                         : Rgb{92, 80, 66};
    EXPECT_EQ(pixel(4 + 2 * kRenderCell + 16, 4 + 5 * kRenderCell + 16),
              floor);                         // line 6, column 3
    // The corner belongs to the closed border and so is a wall in the sample map.
    EXPECT_NE(pixel(4 + 16, 4 + 16), floor);  // line 1, column 1
  }
  // A map with LF-only line ends is refused, not drawn from wrongly split lines.
  EXPECT_THROW(RenderMap(LfOnly(map), "MAP.DAT", std::nullopt, "", std::nullopt, ""), ToolError);
}

// ---------------------------------------------------------------------------

TEST(ToolProgram, EveryWritingCommandRefusesToOverwrite) {
  TempDir dir;
  for (const WorldFile& file : SampleWorld()) dir.Write(file.name, file.bytes);
  std::string d = dir.path().string() + "/";
  struct Command {
    // `output` is the bare file name; the loop adds the directory and puts it behind the arguments
    // as the last operand.
    std::string arguments, output;
  } commands[] = {
      {"textures export " + Quote(d + "TEXTURE.DAT") + " " + Quote(d + "TEXTURE.PAL"), "sheet.png"},
      {"palette export " + Quote(d + "TEXTURE.PAL"), "colours.gpl"},
      {"map render " + Quote(d + "MAP.DAT"), "map.png"},
      {"map render " + Quote(d + "MAP.DAT") + " " + Quote(d + "TEXTURE.DAT") + " " +
           Quote(d + "TEXTURE.PAL"),
       "map2.png"},
  };
  // The forced runs leave real exports in sheet.png and colours.gpl, which the imports after the
  // loop read, so the loop must come first.
  for (const Command& command : commands) {
    dir.Write(command.output, "keep me");
    ToolRun refused = Tool(command.arguments + " " + Quote(d + command.output));
    EXPECT_EQ(refused.status, 1) << command.arguments;
    EXPECT_NE(refused.output.find("already exists"), std::string::npos) << refused.output;
    EXPECT_EQ(dir.Read(command.output), "keep me");
    // --force stands between the operands here, so the program must accept it there and not just
    // in front.
    EXPECT_EQ(Tool(command.arguments + " --force " + Quote(d + command.output)).status, 0)
        << command.arguments;
    EXPECT_NE(dir.Read(command.output), "keep me");
  }
  // Import into an existing texture or palette file, and the round trip
  // through the program, byte for byte.
  ToolRun refused = Tool("textures import " + Quote(d + "sheet.png") + " " +
                         Quote(d + "TEXTURE.PAL") + " " + Quote(d + "TEXTURE.DAT"));
  // TEXTURE.DAT exists from the start of the test, so the import meets the same refusal as the
  // exports.
  EXPECT_EQ(refused.status, 1);
  ASSERT_EQ(Tool("textures import " + Quote(d + "sheet.png") + " " + Quote(d + "TEXTURE.PAL") +
                 " " + Quote(d + "BACK.DAT"))
                .status,
            0);
  // The bytes went through the program twice, out to sheet.png and back to a new file, and must
  // equal the sample's.
  EXPECT_TRUE(dir.Read("BACK.DAT") == SampleTextures());
  EXPECT_EQ(
      Tool("palette import " + Quote(d + "colours.gpl") + " " + Quote(d + "TEXTURE.PAL")).status,
      1);
}

TEST(ToolProgram, VersionHelpAndUsageErrors) {
  ToolRun version = Tool("--version");
  EXPECT_EQ(version.status, 0);
  // The output holds both streams, so an exact match also shows that nothing was written to
  // standard error.
  EXPECT_EQ(version.output, std::string("torveld-tool ") + TORVELD_VERSION + "\n");
  for (const char* command : {"sample", "check", "textures export", "textures import",
                              "palette export", "palette import", "map render", "map fix"}) {
    ToolRun help = Tool(std::string(command) + " --help");
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_NE(help.output.find("Usage"), std::string::npos) << command;
  }
  // Status 2 is for a missing or unknown command; a known command that fails gives 1, as the cases
  // below show.
  EXPECT_EQ(Tool("").status, 2);
  EXPECT_EQ(Tool("frobnicate").status, 2);
  // map render is used above with two operands, a map and an output, or with four, adding textures
  // and palette. Three fits neither, and the command itself says so.
  ToolRun three = Tool("map render a b c");
  EXPECT_EQ(three.status, 1);
  EXPECT_NE(three.output.find("map render takes"), std::string::npos);
  ToolRun missing = Tool("textures export /nonexistent/T.DAT /nonexistent/T.PAL out.png");
  EXPECT_EQ(missing.status, 1);
  // The message must name the file that could not be read, not just the command that failed.
  EXPECT_NE(missing.output.find("/nonexistent/T.DAT"), std::string::npos);
}

}  // namespace
}  // namespace torveld::tool
