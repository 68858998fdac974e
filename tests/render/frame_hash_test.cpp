// One hash over 12,000 frames of random walks: the sample world, and random
// maps with open borders, no start marker and walls of value 9. Every pixel
// of every frame goes into it, and so does the run-time error that ends a
// walk, if one does. The pinned value was taken from a build whose frames
// were checked against the column routine's machine code; any change to the
// code that moves one pixel of one frame, or one error, changes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "display/display.h"
#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#include "run/main_loop.h"
#include "run/session.h"
#include "sample/sample_world.h"
#include "support/generators.h"
#include "support/temp_dir.h"
#include "support/world.h"

namespace torveld {
namespace {

using testing::TempDir;

using testing::Fnv1a;

// The program's sequence on one world, a step per key; returns the frames it
// drew.
size_t HashWalk(const std::string& directory, const std::string& keys, Fnv1a& hash) {
  display::Display screen;
  size_t frames = 0;
  run::Session session(screen, nullptr, [&] {
    hash.Add(screen.FrameBuffer(), display::kFrameBytes);
    ++frames;
  });
  try {
    run::StartUp(session, directory);
    for (char key : keys) run::Step(session, std::string(1, key));
  } catch (const engine::RunTimeError& error) {
    hash.Add(error.Describe());
  }
  return frames;
}

TEST(FrameHash, TwelveThousandFramesOfRandomWalks) {
  std::mt19937 random(12000);
  Fnv1a hash;
  size_t frames = 0;
  TempDir sample;
  for (const sample::WorldFile& file : sample::SampleWorld()) sample.Write(file.name, file.bytes);
  frames += HashWalk(sample.path().string(), testing::RandomWalkKeys(5999, random), hash);
  TempDir open;
  open.Write("TEXTURE.DAT", testing::PatternTextureFile());
  open.Write("TEXTURE.PAL", testing::TestPaletteFile());
  for (int m = 0; m < 30; ++m) {
    open.Write("MAP.DAT", testing::RandomOpenMapText(random));
    frames += HashWalk(open.path().string(), testing::RandomWalkKeys(199, random), hash);
  }
  EXPECT_EQ(frames, 12000u);
  EXPECT_EQ(hash.value, 0x34708dc79fff657bull) << std::hex << hash.value;
}

}  // namespace
}  // namespace torveld
