// Two runs in one process share nothing: two sessions on two different
// worlds, stepped in turn key by key, each draw exactly the frames that the
// same run draws alone, and one leaving by Escape leaves the other walking.
#include "run/session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "display/display.h"
#include "run/main_loop.h"
#include "sample/sample_world.h"
#include "support/generators.h"
#include "support/temp_dir.h"
#include "support/world.h"

namespace torveld {
namespace {

using testing::TempDir;

// 64-bit FNV-1a of the frame buffer and the palette registers.
uint64_t FrameHash(const display::Display& screen) {
  testing::Fnv1a hash;
  hash.Add(screen.FrameBuffer(), display::kFrameBytes);
  for (const display::PaletteEntry& entry : screen.Registers()) {
    hash.Add(entry.red);
    hash.Add(entry.green);
    hash.Add(entry.blue);
  }
  return hash.value;
}

// Steps, turns and now and then a key that only redraws.
std::vector<std::string> WalkKeys(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::string> keys;
  for (char key : testing::RandomWalkKeys(count, random)) keys.emplace_back(1, key);
  return keys;
}

// One run: its screen, its session, the hash of every frame it drew.
struct WorldRun {
  explicit WorldRun(const std::string& directory) : directory(directory) {}
  void Start() { run::StartUp(session, directory); }
  // False once the run has left by Escape.
  bool Step(const std::string& key) { return run::Step(session, key); }

  std::string directory;
  display::Display screen;
  std::vector<uint64_t> frames;
  run::Session session{screen, nullptr, [this] { frames.push_back(FrameHash(screen)); }};
};

std::vector<uint64_t> Alone(const std::string& directory, const std::vector<std::string>& keys) {
  WorldRun run(directory);
  run.Start();
  for (const std::string& key : keys) {
    if (!run.Step(key)) break;
  }
  return run.frames;
}

class TwoSessions : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const sample::WorldFile& file : sample::SampleWorld())
      sampleWorld.Write(file.name, file.bytes);
    // A closed room with pillars, other textures and another palette, the
    // start in another corner.
    room.Write("MAP.DAT", testing::ClosedMapText(
                              13, 12, {{5, 5, 3}, {8, 10, 5}, {11, 6, 7}, {4, 11, 9}, {9, 3, 2}}));
    room.Write("TEXTURE.DAT", testing::PatternTextureFile());
    room.Write("TEXTURE.PAL", testing::TestPaletteFile());
  }
  TempDir sampleWorld, room;
};

TEST_F(TwoSessions, InterleavedKeyByKeyEachDrawsTheFramesOfItsRunAlone) {
  // The sample world's walk ends with Escape halfway through the room's.
  std::vector<std::string> sampleKeys = WalkKeys(200, 1);
  sampleKeys.push_back("\x1b");
  const std::vector<std::string> roomKeys = WalkKeys(400, 2);
  const std::vector<uint64_t> sampleAlone = Alone(sampleWorld.path().string(), sampleKeys);
  const std::vector<uint64_t> roomAlone = Alone(room.path().string(), roomKeys);
  ASSERT_EQ(sampleAlone.size(), 201u);  // the first frame and one per key before Escape
  ASSERT_EQ(roomAlone.size(), 401u);
  ASSERT_NE(sampleAlone, roomAlone);

  WorldRun first(sampleWorld.path().string());
  WorldRun second(room.path().string());
  first.Start();
  second.Start();
  bool firstWalking = true;
  for (size_t i = 0; i < roomKeys.size(); ++i) {
    if (firstWalking && i < sampleKeys.size()) firstWalking = first.Step(sampleKeys[i]);
    ASSERT_TRUE(second.Step(roomKeys[i]));
    ASSERT_EQ(second.frames.size(), i + 2) << "one frame per key, in its own session";
  }
  EXPECT_FALSE(firstWalking);
  EXPECT_EQ(first.frames, sampleAlone);
  EXPECT_EQ(second.frames, roomAlone);
}

// A session started while another has walked on starts as a program does:
// nothing of the other's world, player or palette carries over.
TEST_F(TwoSessions, ALaterSessionInheritsNothing) {
  const std::vector<std::string> keys = WalkKeys(60, 3);
  const std::vector<uint64_t> roomAlone = Alone(room.path().string(), keys);
  WorldRun walked(sampleWorld.path().string());
  walked.Start();
  for (const std::string& key : WalkKeys(50, 4)) walked.Step(key);
  WorldRun later(room.path().string());
  later.Start();
  for (const std::string& key : keys) later.Step(key);
  EXPECT_EQ(later.frames, roomAlone);
}

}  // namespace
}  // namespace torveld
