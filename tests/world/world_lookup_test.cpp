// The world's three files found as DOS found them: a name missing in the
// directory stands for the one file whose name is that in another case, in
// the viewer and in torveld-tool check alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/tool_fixtures.h"
#include "support/world.h"
#include "world/file_access.h"

namespace torveld {
namespace {

using testing::ProgramRun;
using testing::TempDir;

// One directory of a world and what the viewer and check make of it.
struct LookupCase {
  const char* name;
  std::vector<std::string> files;  // names, each holding the file its name says
  int viewerStatus;
  std::vector<std::string> viewerSays;  // on standard error, with the directory as DIR
  int checkStatus;
  std::vector<std::string> checkSays;  // on standard output and error, DIR as above
  std::vector<std::string> afterRun;   // the directory's names after the viewer's run
  std::string linkedMap = {};          // MAP.DAT a link to this name (which is absent)
};

// The file of the world that `name` (in any case) is.
std::string ContentFor(const std::string& name) {
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "MAP.DAT") return testing::ClosedMapText(8, 8);
  if (upper == "TEXTURE.DAT") return testing::PatternTextureFile();
  return testing::TestPaletteFile();
}

std::string WithDirectory(std::string text, const std::string& directory) {
  return testing::Replace(std::move(text), "DIR", directory);
}

const LookupCase kCases[] = {
    {"the exact names",
     {"MAP.DAT", "TEXTURE.DAT", "TEXTURE.PAL"},
     0,
     {},
     0,
     {"will run"},
     {"MAP.DAT", "TEXTURE.DAT", "TEXTURE.PAL"}},
    {"the exact name before one in another case",
     {"MAP.DAT", "map.dat", "TEXTURE.DAT", "TEXTURE.PAL"},
     0,
     {},
     0,
     {"will run"},
     {"MAP.DAT", "TEXTURE.DAT", "TEXTURE.PAL", "map.dat"}},
    {"each name in another case",
     {"map.dat", "Texture.Dat", "texture.pal"},
     0,
     {"no MAP.DAT; using DIR/map.dat, which has the name in another case",
      "no TEXTURE.DAT; using DIR/Texture.Dat", "no TEXTURE.PAL; using DIR/texture.pal"},
     0,
     {"check: no MAP.DAT; checking DIR/map.dat", "checking DIR/Texture.Dat",
      "checking DIR/texture.pal", "will run"},
     {"Texture.Dat", "map.dat", "texture.pal"}},
    {"two maps in other cases",
     {"map.dat", "Map.Dat", "TEXTURE.DAT", "TEXTURE.PAL"},
     53,
     {"MAP.DAT: missing, and 2 files match the name in another case (Map.Dat and map.dat); "
      "rename the one to use to this name (looked in DIR)"},
     1,
     {"DIR/MAP.DAT: error: missing, and 2 files match the name in another case (Map.Dat and "
      "map.dat)",
      "run-time error 53"},
     {"Map.Dat", "TEXTURE.DAT", "TEXTURE.PAL", "map.dat"}},
    {"two palettes in other cases: none is created",
     {"MAP.DAT", "TEXTURE.DAT", "texture.pal", "Texture.pal"},
     75,
     {"TEXTURE.PAL: missing, and 2 files match the name in another case (Texture.pal and "
      "texture.pal)"},
     1,
     {"(Texture.pal and texture.pal)", "run-time error 75"},
     {"MAP.DAT", "TEXTURE.DAT", "Texture.pal", "texture.pal"}},
    {"no map in any case",
     {"TEXTURE.DAT", "TEXTURE.PAL"},
     53,
     {"MAP.DAT: No such file or directory"},
     1,
     {"DIR/MAP.DAT: error: no such file"},
     {"TEXTURE.DAT", "TEXTURE.PAL"}},
    {"no palette in any case: TEXTURE.PAL is created",
     {"MAP.DAT", "TEXTURE.DAT", "texture.pa"},
     0,
     {"DIR/TEXTURE.PAL was missing and has been created empty"},
     0,
     {"DIR/TEXTURE.PAL: warning: no palette file"},
     {"MAP.DAT", "TEXTURE.DAT", "TEXTURE.PAL", "texture.pa"}},
    {"a map that is a link to nothing",
     {"TEXTURE.DAT", "TEXTURE.PAL", "map.dat"},
     53,
     {"MAP.DAT: a link to gone.dat, which does not exist (looked in DIR)"},
     1,
     {"DIR/MAP.DAT: error: is a link to gone.dat, which does not exist"},
     {"MAP.DAT", "TEXTURE.DAT", "TEXTURE.PAL", "map.dat"},
     "gone.dat"},
};

TEST(WorldLookup, TheViewerAndCheckFindEachNameInAnyCase) {
  for (const LookupCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string directory = dir.path().string();
    for (const std::string& file : c.files) dir.Write(file, ContentFor(file));
    if (!c.linkedMap.empty()) {
      ASSERT_EQ(::symlink(c.linkedMap.c_str(), dir.File("MAP.DAT").c_str()), 0);
    }

    ProgramRun check = testing::Tool({"check", directory});
    EXPECT_EQ(check.status, c.checkStatus) << check.output();
    for (const std::string& words : c.checkSays) {
      EXPECT_NE(check.output().find(WithDirectory(words, directory)), std::string::npos)
          << "check does not say: " << WithDirectory(words, directory) << "\n"
          << check.output();
    }
    EXPECT_EQ(dir.Names().size(), c.files.size() + (c.linkedMap.empty() ? 0 : 1))
        << "check created a file";

    ProgramRun viewer = testing::RunProgram(TORVELD_BINARY, {"--headless", "-C", directory});
    EXPECT_EQ(viewer.status, c.viewerStatus) << viewer.err;
    for (const std::string& words : c.viewerSays) {
      EXPECT_NE(viewer.err.find(WithDirectory(words, directory)), std::string::npos)
          << "the viewer does not say: " << WithDirectory(words, directory) << "\n"
          << viewer.err;
    }
    if (c.viewerSays.empty()) {
      EXPECT_EQ(viewer.err, "");
    }
    EXPECT_EQ(dir.Names(), c.afterRun);
  }
}

// The lookup itself, for the corners the programs do not reach: a name that
// differs beyond ASCII letters is not the same name, and the current
// directory gives bare names.
TEST(WorldLookup, OnlyAsciiLettersFoldAndTheCurrentDirectoryGivesBareNames) {
  TempDir dir;
  dir.Write("map.dat", "");
  dir.Write("TEXTURE.DAT\xC3\xA9", "");
  world::FoundWorldFile map = world::FindWorldFile(dir.path().string(), "MAP.DAT");
  EXPECT_EQ(map.path, dir.File("map.dat"));
  EXPECT_EQ(map.matchedName, "map.dat");
  world::FoundWorldFile textures = world::FindWorldFile(dir.path().string(), "TEXTURE.DAT");
  EXPECT_EQ(textures.path, dir.File("TEXTURE.DAT"));
  EXPECT_EQ(textures.matchedName, "");
  EXPECT_TRUE(textures.matches.empty());
  EXPECT_EQ(world::FindWorldFile(".", "NO-SUCH.DAT").path, "NO-SUCH.DAT");
  EXPECT_EQ(world::InWorldDirectory(dir.path().string() + "/", "MAP.DAT"), dir.File("MAP.DAT"));
  // A directory that cannot be listed leaves the name as it is; its open says why.
  EXPECT_EQ(world::FindWorldFile(dir.File("missing"), "MAP.DAT").path,
            dir.File("missing") + "/MAP.DAT");
}

}  // namespace
}  // namespace torveld

namespace torveld {
namespace {

#ifdef TORVELD_TESTS_EMULATED
constexpr bool kEmulated = true;
#else
constexpr bool kEmulated = false;
#endif

// A world file renamed from one case to another over and over while the
// viewer starts: every run finds it (never error 53), no palette is created
// beside the user's, and the directory ends with its three files whole.
// Bounded: at most 60 runs and 15 seconds for each file.
TEST(WorldLookup, AFileRenamedInCaseWhileTheViewerStartsIsFoundAndNeverDoubled) {
  for (const std::string& file : {std::string("TEXTURE.PAL"), std::string("MAP.DAT")}) {
    SCOPED_TRACE(file);
    TempDir dir;
    std::string lower = file, mixed = file;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    mixed = lower;
    mixed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[0])));
    for (const char* name : {"MAP.DAT", "TEXTURE.DAT", "TEXTURE.PAL"}) {
      dir.Write(name == file ? lower : std::string(name), ContentFor(name));
    }
    std::atomic<bool> stop{false};
    std::thread renamer([&] {
      const std::string a = dir.File(lower), b = dir.File(mixed);
      // As a careful user renames (mv -n): one name at a time, held for a
      // moment, and never over a file that has appeared at the other name.
      // Under an emulator the program runs many times slower than the
      // renames, so each name is held longer there.
      const auto hold = std::chrono::microseconds(kEmulated ? 3000 : 300);
      while (!stop.load()) {
        ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE);
        std::this_thread::sleep_for(hold);
        ::renameat2(AT_FDCWD, b.c_str(), AT_FDCWD, a.c_str(), RENAME_NOREPLACE);
        std::this_thread::sleep_for(hold);
      }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    int failed = 0, runs = 0;
    std::string firstFailure;
    for (; runs < 60 && std::chrono::steady_clock::now() < deadline; ++runs) {
      ProgramRun run = testing::RunProgram(
          TORVELD_BINARY, {"--headless", "-C", dir.path().string(), "--keys", "8"});
      if (run.status != 0) {
        if (failed++ == 0) firstFailure = run.output();
      }
    }
    stop.store(true);
    renamer.join();
    EXPECT_EQ(failed, 0) << "of " << runs << " runs; the first said:\n" << firstFailure;
    std::vector<std::string> names = dir.Names();
    EXPECT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
    const std::string found = std::filesystem::exists(dir.File(lower)) ? lower : mixed;
    EXPECT_EQ(dir.Read(found), ContentFor(file));
  }
}

}  // namespace
}  // namespace torveld
