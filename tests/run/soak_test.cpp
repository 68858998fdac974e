// Long runs of random keys through start-up and the main loop, on the in-memory
// display: one frame at the start and one per key, and no run-time error, on
// the sample world and on random maps whose borders are open, with no start
// marker (the player starts in the open frame at row 0, column 0) and with
// walls of value 9 (whose side faces show texture 15, the one that runs past
// the store).
//
// TORVELD_SOAK_KEYS sets the sample world's key count. The everyday run
// takes 100,000 keys (a few seconds); scripts/ci/soak.sh runs the full
// million and the sanitizer build fewer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "display/display.h"
#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#include "input/key_source.h"
#include "input/keyboard.h"
#include "run/main_loop.h"
#include "run/session.h"
#include "sample/sample_world.h"
#include "support/generators.h"
#include "support/temp_dir.h"
#include "support/world.h"

namespace torveld {
namespace {

using testing::TempDir;

size_t SampleWorldKeys() {
  const char* text = std::getenv("TORVELD_SOAK_KEYS");
  if (text == nullptr || *text == '\0') return 100000;
  return static_cast<size_t>(std::strtoull(text, nullptr, 10));
}

// Mostly steps and turns, so the player covers ground, with a share of other
// key texts that only redraw. Never Escape.
std::string RandomKeys(size_t count, std::mt19937& random) {
  return testing::RandomWalkKeys(count, random, 232, testing::OtherKeys::kAnyButEscape);
}

struct SoakRun {
  size_t frames = 0;
  bool endOfInput = false;
  std::string failure;  // the run-time error, when one ended the run
};

// The program's own sequence on the world in `directory`, the keys from a
// text, every frame counted.
SoakRun Soak(const std::string& directory, const std::string& keys) {
  display::Display screen;
  auto keyboard = input::TextKeys(keys);
  SoakRun run;
  run::Session session(screen, keyboard.get(), [&run] { ++run.frames; });
  try {
    run::StartUp(session, directory);
    run.endOfInput = run::MainLoop(session) == run::LoopEnd::kEndOfInput;
  } catch (const engine::RunTimeError& error) {
    run.failure = error.Describe() + " after " + std::to_string(run.frames) + " frames";
  }
  return run;
}

void WriteSampleWorld(const TempDir& dir) {
  for (const sample::WorldFile& file : sample::SampleWorld()) dir.Write(file.name, file.bytes);
}

TEST(Soak, RandomKeysOnTheSampleWorld) {
  TempDir dir;
  WriteSampleWorld(dir);
  std::mt19937 random(20240611);
  const std::string keys = RandomKeys(SampleWorldKeys(), random);
  SoakRun run = Soak(dir.path().string(), keys);
  EXPECT_EQ(run.failure, "");
  EXPECT_TRUE(run.endOfInput);
  EXPECT_EQ(run.frames, keys.size() + 1);
}

TEST(Soak, RandomKeysOnRandomOpenMapsWithoutMarker) {
  constexpr int kMaps = 20;
  constexpr size_t kKeysPerMap = 200;
  std::mt19937 random(19900427);
  TempDir dir;
  dir.Write("TEXTURE.DAT", testing::PatternTextureFile());
  dir.Write("TEXTURE.PAL", testing::TestPaletteFile());
  for (int m = 0; m < kMaps; ++m) {
    const std::string map = testing::RandomOpenMapText(random);
    dir.Write("MAP.DAT", map);
    const std::string keys = RandomKeys(kKeysPerMap, random);
    SoakRun run = Soak(dir.path().string(), keys);
    EXPECT_EQ(run.failure, "") << map;
    EXPECT_TRUE(run.endOfInput) << map;
    EXPECT_EQ(run.frames, keys.size() + 1) << map;
  }
}

}  // namespace
}  // namespace torveld
