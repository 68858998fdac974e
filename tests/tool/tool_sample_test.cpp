// torveld-tool sample: the sample world's map, palette and textures, and the
// program that writes them.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "check/map_grid.h"
#include "engine/engine_state.h"
#include "format/texture_header.h"
#include "format/world_format.h"
#include "sample/sample_world.h"
#include "support/tool_fixtures.h"
#include "tool/map_fix.h"
#include "tool/texture_sheet.h"
#include "tool/world_probe.h"
#include "world/map_file.h"
#include "world/texture_file.h"

namespace torveld::tool {
namespace {

using testing::ProgramRun;
using testing::TempDir;
using testing::Tool;

TEST(SampleWorld, MapIsSixteenClosedCrLfLinesWithOneStartAndNoUnreachableFloor) {
  std::string map = sample::SampleMap();
  std::vector<std::string> lines = world::SplitMapLines(map, 100);
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(map.size(), 16u * 18u);
  EXPECT_EQ(check::BareLineFeeds(map), 0);
  for (const std::string& line : lines) {
    ASSERT_EQ(line.size(), 16u);
    EXPECT_EQ(line.find_first_not_of("012345678A"), std::string::npos) << line;
  }
  check::MapGridView grid = check::GridFromLines(lines);
  ASSERT_EQ(grid.markers.size(), 1u);
  for (int i = 1; i <= 16; ++i) {
    EXPECT_TRUE(grid.IsWall(1, i) && grid.IsWall(16, i) && grid.IsWall(i, 1) && grid.IsWall(i, 16));
  }
  // Every open cell can be walked to from the start, and there is room to walk.
  std::set<std::pair<int, int>> reached = {grid.markers[0]};
  std::vector<std::pair<int, int>> frontier = {grid.markers[0]};
  while (!frontier.empty()) {
    auto [row, col] = frontier.back();
    frontier.pop_back();
    for (auto [dr, dc] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      if (!grid.IsWall(row + dr, col + dc) && reached.insert({row + dr, col + dc}).second) {
        frontier.push_back({row + dr, col + dc});
      }
    }
  }
  int open = 0;
  for (int r = 1; r <= 16; ++r) {
    for (int c = 1; c <= 16; ++c) open += !grid.IsWall(r, c);
  }
  EXPECT_EQ(static_cast<int>(reached.size()), open);
  EXPECT_GT(open, 80);
  // Every wall value with textures on both faces is used.
  std::set<int> values;
  for (int r = 1; r <= 16; ++r) {
    for (int c = 1; c <= 16; ++c) values.insert(grid.value[r][c]);
  }
  EXPECT_EQ(values, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(SampleWorld, TorchesAndWindowsSitInNorthSouthRunsOfTheirStoneAndBrick) {
  // Their faces along y (13, 14) are the feature walls; set into a run of
  // 1s or 2s along y (or at its end), their neighbours show 7 and 8, the
  // same shaded base.
  check::MapGridView grid = check::GridFromLines(world::SplitMapLines(sample::SampleMap(), 16));
  for (int r = 1; r <= 16; ++r) {
    for (int c = 1; c <= 16; ++c) {
      int v = grid.value[r][c];
      if (v != 7 && v != 8) continue;
      int base = v - 6;
      bool above = r > 1 && (grid.value[r - 1][c] == base || grid.value[r - 1][c] == v);
      bool below = r < 16 && (grid.value[r + 1][c] == base || grid.value[r + 1][c] == v);
      EXPECT_TRUE(above || below) << "value " << v << " at line " << r << " column " << c;
    }
  }
}

TEST(SampleWorld, PaletteGivesTheViewerItsColours) {
  std::string palette = sample::SamplePalette();
  ASSERT_EQ(palette.size(), 768u);
  for (char component : palette) EXPECT_LE(static_cast<uint8_t>(component), 63);
  auto entry = [&](int e) {
    return std::array<int, 3>{palette[3 * e], palette[3 * e + 1], palette[3 * e + 2]};
  };
  EXPECT_EQ(entry(0), (std::array<int, 3>{0, 0, 0}));
  // The text colours stand out on black: bright enough to read.
  for (int e : {160, 120, 161}) {
    auto c = entry(e);
    EXPECT_GT(c[0] + c[1] + c[2], 120) << "colour " << e;
  }
  EXPECT_NE(entry(36), entry(215));
  EXPECT_NE(entry(36), entry(0));
  EXPECT_NE(entry(215), entry(0));
}

TEST(SampleWorld, TextureFileIsCompleteAndItsHeaderReadsAsJointColours) {
  std::string textures = sample::SampleTextures();
  ASSERT_EQ(textures.size(), format::kTextureFileBytes);
  EXPECT_EQ(textures.substr(0, 7), format::TextureHeader(0xE2E1, 0xE4E3));
  std::string palette = sample::SamplePalette();
  // Texels (1, 0, 0..6) are the header bytes: all of them dark joint colours,
  // like the rest of the joint they lie in (column 0, steps 7..15).
  for (int step = 0; step < 16; ++step) {
    uint8_t index = static_cast<uint8_t>(textures[step]);
    for (int k = 0; k < 3; ++k) EXPECT_LE(palette[3 * index + k], 12) << "step " << step;
  }
  // The viewer's own loader takes it whole.
  TempDir dir;
  auto world = std::make_unique<engine::World>();
  world::LoadTextures(dir.Write("TEXTURE.DAT", textures), *world);
  EXPECT_EQ(world::TexelAt(*world, 14, 63, 63), static_cast<uint8_t>(textures[57343]));
  EXPECT_EQ(world::TexelAt(*world, 1, 0, 0), 0xFD);
}

TEST(SampleWorld, ShadedFacesAreDarkerThanLitOnes) {
  // Faces along y (v + 6) are the shaded side of the same wall.
  std::string textures = sample::SampleTextures();
  std::string palette = sample::SamplePalette();
  auto brightness = [&](int t) {
    long sum = 0;
    for (size_t i = 0; i < format::kTextureBytes; ++i) {
      uint8_t index = static_cast<uint8_t>(textures[(t - 1) * format::kTextureBytes + i]);
      sum += palette[3 * index] + palette[3 * index + 1] + palette[3 * index + 2];
    }
    return sum;
  };
  for (int v = 1; v <= 6; ++v) EXPECT_LT(brightness(v + 6), brightness(v) * 0.85) << "value " << v;
}

TEST(SampleWorld, TheProgramWritesTheSameBytesOnEveryRunAndChecksClean) {
  TempDir dir;
  std::string first = dir.File("first"), second = dir.File("second");
  ASSERT_EQ(Tool({"sample", first}).status, 0);
  ASSERT_EQ(Tool({"sample", second}).status, 0);
  for (const sample::WorldFile& file : sample::SampleWorld()) {
    EXPECT_EQ(dir.Read("first/" + file.name), file.bytes) << file.name;
    EXPECT_EQ(dir.Read("second/" + file.name), file.bytes) << file.name;
  }
  check::CheckReport report = CheckWorld(first);
  EXPECT_TRUE(report.diagnostics.empty())
      << (report.diagnostics.empty() ? "" : check::FormatDiagnostic(report.diagnostics[0]));
  ProgramRun check = Tool({"check", first});
  EXPECT_EQ(check.status, 0);
  EXPECT_NE(check.out.find("the viewer will run on this world"), std::string::npos);
}

TEST(SampleWorld, RefusesToOverwriteAndWritesNothingUnlessForcedThenKeepsABackup) {
  TempDir dir;
  dir.Write("MAP.DAT", "mine");
  ProgramRun refused = Tool({"sample", dir.path().string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("MAP.DAT"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_EQ(dir.Read("MAP.DAT"), "mine");
  EXPECT_FALSE(std::filesystem::exists(dir.File("TEXTURE.PAL")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("TEXTURE.DAT")));

  ProgramRun forced = Tool({"sample", "--force", dir.path().string()});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(dir.Read("MAP.DAT"), sample::SampleMap());
  // The map it replaced is kept, and said so; no temporary files are left behind.
  EXPECT_EQ(dir.Read("MAP.DAT.bak"), "mine");
  EXPECT_NE(forced.out.find("MAP.DAT.bak"), std::string::npos) << forced.out;
  std::set<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"MAP.DAT", "MAP.DAT.bak", "TEXTURE.DAT", "TEXTURE.PAL"}));

  // A second --force keeps the first backup: the user's map is still there.
  ProgramRun again = Tool({"sample", "--force", dir.path().string()});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(dir.Read("MAP.DAT.bak"), "mine");
  EXPECT_EQ(dir.Read("MAP.DAT.bak.1"), sample::SampleMap());
  EXPECT_EQ(dir.Read("TEXTURE.DAT.bak"), sample::SampleTextures());
  EXPECT_NE(again.out.find("MAP.DAT.bak.1"), std::string::npos) << again.out;
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"MAP.DAT", "MAP.DAT.bak", "MAP.DAT.bak.1", "TEXTURE.DAT",
                                      "TEXTURE.DAT.bak", "TEXTURE.PAL", "TEXTURE.PAL.bak"}));
}

// A disk that fills while the world is written (here the file size limit,
// which the texture file is over): nothing of the new world is left, the
// old one is as it was, and once there is room a run without --force
// writes the world.
TEST(SampleWorld, AWorldThatCannotBeWrittenWholeLeavesNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("mine"));
  dir.Write("mine/MAP.DAT", "my map");
  dir.Write("mine/TEXTURE.DAT", "my textures");
  dir.Write("mine/TEXTURE.PAL", "my palette");
  std::filesystem::create_directory(dir.File("empty"));
  struct Case {
    const char* name;
    std::string directory;
    bool force;
    std::vector<std::string> before;
  } cases[] = {
      {"a new directory", "new/world", false, {}},
      {"an empty directory", "empty", false, {}},
      {"an existing world, with --force", "mine", true, {"MAP.DAT", "TEXTURE.DAT", "TEXTURE.PAL"}},
  };
  testing::RunOptions full;
  full.fileSizeLimit = 20000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"sample", dir.File(c.directory)};
    if (c.force) arguments.push_back("--force");
    ProgramRun run = Tool(arguments, full);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("TEXTURE.DAT"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::strerror(EFBIG)), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"empty", "mine"}))
      << "no new directory, no hidden one beside it";
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("empty")));
  EXPECT_EQ(dir.Read("mine/MAP.DAT"), "my map");
  EXPECT_EQ(dir.Read("mine/TEXTURE.DAT"), "my textures");
  EXPECT_EQ(dir.Read("mine/TEXTURE.PAL"), "my palette");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("mine")), {}), 3);
  for (const char* directory : {"new/world", "empty"}) {
    EXPECT_EQ(Tool({"sample", dir.File(directory)}).status, 0) << directory;
    EXPECT_EQ(dir.Read(std::string(directory) + "/TEXTURE.DAT"), sample::SampleTextures());
  }
}

}  // namespace
}  // namespace torveld::tool
