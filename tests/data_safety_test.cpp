// A run never changes the world it is shown: not when the world is read-only
// to the user who runs it (the palette then opens for reading only and is read
// normally), and not when the run ends with a run-time error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/world.h"

namespace torveld {
namespace {

using testing::TempDir;

// Name to bytes and modification time of every entry of a directory.
struct Entry {
  std::string bytes;
  timespec modified{};
};
std::map<std::string, Entry> Snapshot(const TempDir& dir) {
  std::map<std::string, Entry> entries;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    struct stat info {};
    ::stat(entry.path().c_str(), &info);
    entries[name] = {dir.Read(name), info.st_mtim};
  }
  return entries;
}

void ExpectUnchanged(const std::map<std::string, Entry>& before,
                     const std::map<std::string, Entry>& after) {
  ASSERT_EQ(before.size(), after.size()) << "a file was created or removed";
  for (const auto& [name, entry] : before) {
    ASSERT_TRUE(after.count(name)) << name;
    EXPECT_EQ(after.at(name).bytes, entry.bytes) << name;
    EXPECT_EQ(after.at(name).modified.tv_sec, entry.modified.tv_sec) << name;
    EXPECT_EQ(after.at(name).modified.tv_nsec, entry.modified.tv_nsec) << name;
  }
}

// The three files, dated a year back so any write shows in the times.
void WriteWorld(const TempDir& dir, const std::string& map, const std::string& textures,
                const std::string& palette) {
  const std::pair<const char*, const std::string*> files[] = {
      {"MAP.DAT", &map}, {"TEXTURE.DAT", &textures}, {"TEXTURE.PAL", &palette}};
  const timespec past[2] = {{::time(nullptr) - 365 * 86400, 0}, {::time(nullptr) - 365 * 86400, 0}};
  for (const auto& [name, bytes] : files) {
    std::string path = dir.Write(name, *bytes);
    ::utimensat(AT_FDCWD, path.c_str(), past, 0);
  }
}

std::map<std::string, std::string> Frames(const std::string& directory) {
  std::map<std::string, std::string> frames;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::ifstream in(entry.path(), std::ios::binary);
    frames[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
  }
  return frames;
}

// torveld --headless on `world` with `keys`, frames into `frames`, as an
// unprivileged user when the tests run as root (root's opens ignore file
// modes). Returns the exit status, or testing::kCannotRunUnprivileged.
int RunAsUser(const std::string& world, const std::string& frames, const std::string& keys) {
  testing::RunOptions options;
  options.unprivileged = true;
  return testing::RunProgram(TORVELD_BINARY,
                             {"--headless", "-C", world, "--frames", frames, "--keys", keys},
                             options)
      .status;
}

TEST(DataSafety, ReadOnlyWorldShowsTheSameFramesAndStaysUntouched) {
  const std::string map = testing::ClosedMapText(8, 8, {{8, 10, 5}, {6, 5, 9}});
  const std::string textures = testing::PatternTextureFile();
  const std::string palette = testing::TestPaletteFile();
  const std::string keys = "8866442288";

  // The same world, writable, run by the tests' own user: the reference.
  TempDir writable, reference;
  WriteWorld(writable, map, textures, palette);
  ASSERT_EQ(
      testing::RunProgram(TORVELD_BINARY, {"--headless", "-C", writable.path().string(), "--frames",
                                           reference.path().string(), "--keys", keys})
          .status,
      0);

  TempDir world, frames;
  WriteWorld(world, map, textures, palette);
  for (const char* name : {"MAP.DAT", "TEXTURE.DAT", "TEXTURE.PAL"}) {
    ASSERT_EQ(::chmod(world.File(name).c_str(), 0444), 0);
  }
  ASSERT_EQ(::chmod(world.path().c_str(), 0555), 0);
  ASSERT_EQ(::chmod(frames.path().c_str(), 0777), 0);
  const auto before = Snapshot(world);

  int status = RunAsUser(world.path().string(), frames.path().string(), keys);
  if (status == testing::kCannotRunUnprivileged) GTEST_SKIP() << "the build cannot be run as an unprivileged user";
  EXPECT_EQ(status, 0);
  ExpectUnchanged(before, Snapshot(world));
  auto shown = Frames(frames.path().string());
  EXPECT_EQ(shown.size(), keys.size() + 1);
  EXPECT_TRUE(shown == Frames(reference.path().string()))
      << "the read-only world's frames differ from the writable one's";
}

// Runs that end with a run-time error, at each loader: the world stays as it
// was, and nothing is created beside it (not even the empty palette that
// start-up creates for a missing one).
TEST(DataSafety, RunEndingWithARunTimeErrorLeavesTheWorldUntouched) {
  const std::string map = testing::ClosedMapText(8, 8);
  const std::string textures = testing::PatternTextureFile();
  const std::string palette = testing::TestPaletteFile();
  struct Case {
    const char* what;
    std::string map, textures, palette;
    int status;
    std::vector<const char*> absent = {};
  } cases[] = {
      {"map of three lines", "1111\r\n1A01\r\n1111\r\n", textures, palette, 62},
      {"texture file one byte short", map, textures.substr(0, textures.size() - 1), palette, 54},
      {"texture file of six bytes", map, textures.substr(0, 6), palette, 54},
      {"palette of 1,000 bytes, map without lines", "", textures, palette + palette.substr(0, 232),
       62},
      {"no palette and no map", map, textures, palette, 53, {"TEXTURE.PAL", "MAP.DAT"}},
      {"nothing at all", map, textures, palette, 53, {"TEXTURE.PAL", "MAP.DAT", "TEXTURE.DAT"}},
      {"no palette, texture file short",
       map,
       textures.substr(0, 100),
       palette,
       54,
       {"TEXTURE.PAL"}},
  };
  for (const Case& c : cases) {
    TempDir world, frames;
    WriteWorld(world, c.map, c.textures, c.palette);
    for (const char* name : c.absent) std::filesystem::remove(world.File(name));
    const auto before = Snapshot(world);
    testing::ProgramRun run = testing::RunProgram(
        TORVELD_BINARY,
        {"--headless", "-C", world.path().string(), "--frames", frames.path().string()}, "8866");
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.out << run.err;
    ExpectUnchanged(before, Snapshot(world));
  }
}

}  // namespace
}  // namespace torveld
