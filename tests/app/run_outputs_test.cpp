// A run's outputs as one object: the files claimed before the run (and the
// refusals), each frame through every frame sink and each key into the
// recording, and what Finish and a lost display leave on disk for each way
// a run ends.
#include "app/run_outputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program.h"
#include "display/display.h"
#include "support/gif_read.h"
#include "support/temp_dir.h"

namespace torveld::app {
namespace {

// An empty palette file, as start-up creates one that is missing.
world::CreatedFile CreateEmptyPalette(const torveld::testing::TempDir& dir) {
  const std::string path = dir.Write("TEXTURE.PAL", "");
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return world::CreatedFile{path, info.st_dev, info.st_ino};
}

std::vector<std::string> FramesIn(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct EndCase {
  const char* what;
  int frames;
  std::vector<std::string> keys;
  int status;         // given to Finish; -1: the display was lost instead
  int expected;       // what Finish returns
  bool paletteStays;  // the empty palette start-up created
  bool framesDirectoryStays;
  const char* recording;  // the recording's bytes, or null for no file
};

TEST(RunOutputs, EveryOutputIsPutInPlaceHoweverTheRunEnds) {
  const EndCase cases[] = {
      {"a run that ends well", 3, {"8", "4"}, 0, 0, true, true, "84\n"},
      {"a run-time error after a walk", 2, {"8"}, 53, 53, false, true, "8\n"},
      {"a failure before any frame or key", 0, {}, 1, 1, false, false, nullptr},
      {"a run that ends well at once", 0, {}, 0, 0, true, true, ""},
      {"the display lost mid-walk", 2, {"6", "\x1b"}, -1, 1, false, true, "6\\e\n"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    torveld::testing::TempDir dir;
    ProgramOptions options;
    options.directory = dir.path().string();
    options.gifPath = dir.File("walk.gif");
    options.recordKeysPath = dir.File("walk.keys");
    options.framesDirectory = dir.File("frames");
    RunOutputs outputs;
    ASSERT_EQ(outputs.Open(options), 0);
    ASSERT_TRUE(std::filesystem::is_directory(options.framesDirectory));
    display::Display screen;
    int shown = 0;
    outputs.StartFrames(screen, [&shown] { ++shown; });
    outputs.KeepCreatedPalette(CreateEmptyPalette(dir));
    const auto keySink = outputs.KeySink();
    ASSERT_TRUE(keySink);
    for (int i = 0; i < c.frames; ++i) {
      screen.FrameBuffer()[i] = static_cast<uint8_t>(i + 1);  // each frame its own
      outputs.FrameDrawn();
    }
    for (const std::string& key : c.keys) keySink(key);
    int status = 0;
    if (c.status < 0) {
      outputs.OnDisplayLost();
      status = 1;
    } else {
      status = outputs.Finish(c.status);
    }
    EXPECT_EQ(status, c.expected);
    EXPECT_EQ(shown, c.frames);
    EXPECT_EQ(std::filesystem::exists(dir.File("TEXTURE.PAL")), c.paletteStays);
    EXPECT_EQ(std::filesystem::exists(options.framesDirectory), c.framesDirectoryStays);
    std::vector<std::string> frames;
    for (int i = 0; i < c.frames; ++i) frames.push_back("frame-0000" + std::to_string(i) + ".png");
    EXPECT_EQ(FramesIn(options.framesDirectory), frames);
    // The animation holds every frame drawn; none drawn, none written.
    EXPECT_EQ(std::filesystem::exists(options.gifPath), c.frames > 0);
    if (c.frames > 0) {
      torveld::testing::DecodedGif gif;
      std::string error;
      ASSERT_TRUE(torveld::testing::ReadGif(options.gifPath, gif, &error)) << error;
      EXPECT_EQ(gif.images.size(), static_cast<size_t>(c.frames));
    }
    EXPECT_EQ(std::filesystem::exists(options.recordKeysPath), c.recording != nullptr);
    if (c.recording != nullptr) {
      EXPECT_EQ(dir.Read("walk.keys"), c.recording);
    }
    // Nothing temporary is left beside them.
    for (const std::string& name : dir.Names()) {
      EXPECT_TRUE(name == "TEXTURE.PAL" || name == "frames" || name == "walk.gif" ||
                  name == "walk.keys")
          << name;
    }
  }
}

struct OpenCase {
  const char* what;
  std::string gif, keys;  // names in the directory; empty for none
  std::vector<std::string> earlierFrames;
  bool force;
  int expected;
};

TEST(RunOutputs, OutputsAreClaimedOrRefusedBeforeTheRun) {
  const OpenCase cases[] = {
      {"a GIF and a recording of new names", "walk.gif", "walk.keys", {}, false, 0},
      {"the GIF over the map", "MAP.DAT", "", {}, true, kUsageError},
      {"the recording over the texture file", "", "TEXTURE.DAT", {}, true, kUsageError},
      {"the GIF and the recording one file", "same", "same", {}, true, kUsageError},
      {"the recording a frame's name", "", "frames/frame-00001.png", {}, true, kUsageError},
      {"an existing GIF without --force", "old.gif", "", {}, false, kUsageError},
      {"an existing GIF with --force", "old.gif", "", {}, true, 0},
      {"an earlier run's frames", "", "", {"frame-00000.png"}, false, 1},
      {"an earlier run's frames, --force", "", "", {"frame-00000.png", "frame-00001.png"}, true, 0},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    torveld::testing::TempDir dir;
    dir.Write("MAP.DAT", std::string(256, '\0'));
    dir.Write("TEXTURE.DAT", "textures");
    dir.Write("old.gif", "an earlier animation");
    std::filesystem::create_directory(dir.File("frames"));
    for (const std::string& name : c.earlierFrames) dir.Write("frames/" + name, "earlier");
    dir.Write("frames/notes.txt", "not a frame");
    ProgramOptions options;
    options.directory = dir.path().string();
    if (!c.gif.empty()) options.gifPath = dir.File(c.gif);
    if (!c.keys.empty()) options.recordKeysPath = dir.File(c.keys);
    options.framesDirectory = dir.File("frames");
    options.force = c.force;
    const std::vector<std::string> before = dir.Names();
    ::testing::internal::CaptureStderr();
    {
      RunOutputs outputs;
      EXPECT_EQ(outputs.Open(options), c.expected);
    }
    // A refusal is one line that says so; a claim says nothing.
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), c.expected != 0 ? 1 : 0) << said;
    if (c.expected != 0) {
      EXPECT_EQ(said.rfind("torveld: ", 0), 0u) << said;
    }
    // What was there stays as it was; a refused run made nothing.
    EXPECT_EQ(dir.Read("MAP.DAT"), std::string(256, '\0'));
    EXPECT_EQ(dir.Read("TEXTURE.DAT"), "textures");
    EXPECT_EQ(dir.Read("old.gif"), "an earlier animation");
    EXPECT_EQ(dir.Read("frames/notes.txt"), "not a frame");
    if (c.expected != 0) {
      EXPECT_EQ(dir.Names(), before);
    }
    // --force removes the earlier frames, and only those.
    const bool framesGone = c.expected == 0 && c.force;
    for (const std::string& name : c.earlierFrames) {
      EXPECT_EQ(std::filesystem::exists(dir.File("frames/" + name)), !framesGone) << name;
    }
  }
}

TEST(RunOutputs, AFrameThatCannotBeWrittenEndsTheRunAndIsSaidOnce) {
  torveld::testing::TempDir dir;
  ProgramOptions options;
  options.directory = dir.path().string();
  options.framesDirectory = dir.File("frames");
  RunOutputs outputs;
  ASSERT_EQ(outputs.Open(options), 0);
  display::Display screen;
  outputs.StartFrames(screen, nullptr);
  // The directory taken away under the run: the frames cannot be written.
  std::filesystem::remove_all(options.framesDirectory);
  dir.Write("frames", "a file where the frames went");
  // The frames are written by workers: the failure comes from a later frame
  // or from Finish, and is told once either way.
  ::testing::internal::CaptureStderr();
  std::string thrown;
  try {
    for (int i = 0; i < 50; ++i) outputs.FrameDrawn();
  } catch (const OutputWriteError& error) {
    thrown = error.what();
  }
  const int status = outputs.Finish(thrown.empty() ? 0 : 1);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  if (thrown.empty()) {
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("torveld: "), std::string::npos) << said;
    EXPECT_NE(said.find("frame-"), std::string::npos) << said;
  } else {
    EXPECT_NE(thrown.find("frame-"), std::string::npos) << thrown;
    EXPECT_EQ(said, "") << "told again at the end";
  }
}

}  // namespace
}  // namespace torveld::app
