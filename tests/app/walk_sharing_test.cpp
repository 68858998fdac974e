// Recording a walk, playing it back and sharing it, with the built program:
// a recorded walk played back draws the very frames of the run it recorded;
// the GIF of a run shows its frames exactly; files that are refused are
// refused before the run, with one message and status 2, and nothing left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/gif_read.h"
#include "support/png_read.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/world.h"

namespace torveld {
namespace {

using testing::ProgramRun;

class WalkSharing : public ::testing::Test {
 protected:
  void SetUp() override {
    world = dir.File("world");
    std::filesystem::create_directory(world);
    dir.Write("world/MAP.DAT", testing::ClosedMapText(8, 8, {{8, 12, 5}, {5, 6, 3}, {12, 9, 7}}));
    dir.Write("world/TEXTURE.DAT", testing::PatternTextureFile());
    dir.Write("world/TEXTURE.PAL", testing::TestPaletteFile());
  }

  ProgramRun Run(std::vector<std::string> arguments, const std::string& input = "") {
    arguments.insert(arguments.begin(), {"--headless", "-C", world});
    return testing::RunProgram(TORVELD_BINARY, arguments, input);
  }

  // The frames of a --frames directory, file by file, as bytes.
  std::vector<std::string> FrameFiles(const std::string& name) const {
    std::vector<std::string> files;
    for (int n = 0;; ++n) {
      char file[32];
      std::snprintf(file, sizeof file, "/frame-%05d.png", n);
      if (!std::filesystem::exists(dir.File(name) + file)) break;
      files.push_back(dir.Read(name + file));
    }
    return files;
  }

  std::vector<std::string> Entries() const { return dir.Names(); }

  testing::TempDir dir;
  std::string world;
};

// Keys from every source a headless run has are recorded as they are taken,
// unusual ones too, and a recording played back draws the same frames.
TEST_F(WalkSharing, ARecordedWalkPlaysBackToTheSameFrames) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // --keys, or none: standard input
    std::string input;
    std::string recorded;
    size_t frames;
  };
  const Case cases[] = {
      {"--keys with an arrow, a backslash and a 0 key",
       {"--keys", "886\\x00\\x48\\\\\\0\\xE9x44\\e8"},
       "",
       "886\\x00\\x48\\\\\\0\\xE9x44\\e\n",
       11},
      {"standard input, one byte a key",
       {},
       std::string("8\0H6\r\n\x7f", 7) + "22",
       "8\\0H6\\r\\n\\x7F22\n",
       10},
      {"a walk longer than a line, to its end without Escape",
       {"--keys", std::string(70, '6')},
       "",
       std::string(64, '6') + "\n" + std::string(6, '6') + "\n",
       71},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.File("recorded"));
    std::filesystem::remove_all(dir.File("played"));
    std::filesystem::remove(dir.File("walk.keys"));
    std::vector<std::string> arguments = c.keys;
    arguments.insert(arguments.end(),
                     {"--record-keys", dir.File("walk.keys"), "--frames", dir.File("recorded")});
    ProgramRun run = Run(arguments, c.input);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.Read("walk.keys"), c.recorded);
    run = Run({"--keys-file", dir.File("walk.keys"), "--frames", dir.File("played")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> recorded = FrameFiles("recorded");
    EXPECT_EQ(recorded.size(), c.frames);
    EXPECT_TRUE(FrameFiles("played") == recorded) << "the played-back frames differ";
  }
}

// The GIF of a run holds the frames --frames writes, index for index and
// colour for colour; keys that change nothing lengthen the frame before.
TEST_F(WalkSharing, TheGifShowsTheRunsFrames) {
  ProgramRun run = Run({"--keys", "8855x6x4\\e", "--gif", dir.File("walk.gif"), "--gif-delay",
                        "100", "--frames", dir.File("frames")});
  ASSERT_EQ(run.status, 0) << run.err;
  testing::DecodedGif gif;
  std::string error;
  ASSERT_TRUE(testing::ReadGif(dir.File("walk.gif"), gif, &error)) << error;
  EXPECT_TRUE(gif.loops);
  ASSERT_EQ(gif.width, 320);
  ASSERT_EQ(gif.height, 200);
  std::vector<int> delays;
  for (const auto& image : gif.images) delays.push_back(image.delay);
  // The start, 8, 8 with 5 5 x (no change), 6 with x, 4 (the view of 8 8
  // again, but not the frame before it).
  EXPECT_EQ(delays, (std::vector<int>{10, 10, 40, 20, 10}));
  size_t frame = 0;
  for (size_t i = 0; i < gif.images.size(); ++i) {
    for (int repeat = 0; repeat < gif.images[i].delay / 10; ++repeat, ++frame) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%05zu.png", frame);
      testing::IndexedPicture png;
      ASSERT_TRUE(testing::ReadIndexedPng(dir.File("frames") + name, png)) << name;
      EXPECT_EQ(gif.images[i].picture, png.pixels) << name;
      EXPECT_EQ(gif.images[i].colours, png.palette) << name;
    }
  }
  EXPECT_EQ(frame, 9u);
  EXPECT_FALSE(std::filesystem::exists(dir.File("frames/frame-00009.png")));

  // --gif-aspect: the same frames, each pixel 5 x 6.
  run = Run({"--keys", "86", "--gif", dir.File("big.gif"), "--gif-aspect"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(testing::ReadGif(dir.File("big.gif"), gif, &error)) << error;
  EXPECT_EQ(gif.width, 1600);
  EXPECT_EQ(gif.height, 1200);
  EXPECT_EQ(gif.images.size(), 3u);
}

TEST_F(WalkSharing, RefusedFilesStopTheRunBeforeItStartsAndLeaveNothing) {
  dir.Write("old.keys", "66");
  dir.Write("old.gif", "GIF89a...");
  dir.Write("bad.keys", "88\n6\\y6");
  std::filesystem::create_directory(dir.File("folder"));
  const std::string frames = dir.File("frames");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {"a malformed key file",
       {"--keys-file", dir.File("bad.keys"), "--gif", dir.File("new.gif")},
       "torveld: --keys-file: " + dir.File("bad.keys") +
           ":2:2: unknown escape \\y (known: \\e \\r \\n \\t \\\\ \\0 \\xNN)\n"},
      {"a missing key file",
       {"--keys-file", dir.File("absent.keys")},
       "torveld: --keys-file: " + dir.File("absent.keys") +
           ": cannot open the key file: No such file or directory\n"},
      {"a directory as the key file",
       {"--keys-file", dir.File("folder")},
       "torveld: --keys-file: " + dir.File("folder") + ": is a directory, not a key file\n"},
      {"a GIF where it cannot be created",
       {"--keys", "8", "--gif", dir.File("absent/walk.gif"), "--record-keys", dir.File("new.keys")},
       "torveld: --gif: " + dir.File("absent/walk.gif") +
           ": cannot create a file there: No such file or directory\n"},
      {"an existing GIF",
       {"--keys", "8", "--gif", dir.File("old.gif"), "--record-keys", dir.File("new.keys")},
       "torveld: --gif: " + dir.File("old.gif") +
           ": already exists; not overwritten (use --force to replace it)\n"},
      {"an existing recording",
       {"--keys", "8", "--record-keys", dir.File("old.keys"), "--gif", dir.File("new.gif")},
       "torveld: --record-keys: " + dir.File("old.keys") +
           ": already exists; not overwritten (use --force to replace it)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--frames", frames});
    ProgramRun run = Run(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(frames)) << "the run did not start";
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{"bad.keys", "folder", "old.gif", "old.keys", "world"}));
  }
  EXPECT_EQ(dir.Read("old.keys"), "66");
  EXPECT_EQ(dir.Read("old.gif"), "GIF89a...");

  // With --force both are replaced.
  ProgramRun run = Run({"--keys", "8", "--record-keys", dir.File("old.keys"), "--gif",
                        dir.File("old.gif"), "--force"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.Read("old.keys"), "8\n");
  testing::DecodedGif gif;
  std::string error;
  EXPECT_TRUE(testing::ReadGif(dir.File("old.gif"), gif, &error)) << error;
}

// A run killed in the middle of its walk (keys from a pipe that is still
// open, then a signal) leaves the keys it had taken, each whole, and no
// temporary file: SIGTERM and SIGINT end the recording's line and finish
// the animation of what was drawn; SIGKILL leaves the keys too, and as the
// GIF is staged unnamed, nothing of it, though no handler runs.
TEST_F(WalkSharing, AKilledRunKeepsTheKeysItTookAndNoTemporaryFile) {
  const std::string recording = dir.File("walk.keys");
  for (int signal : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(signal);
    std::filesystem::remove(recording);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const std::string gif = dir.File("walk.gif");
    std::filesystem::remove(gif);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(pipeEnds[0], 0);
      ::close(pipeEnds[1]);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(TORVELD_BINARY, TORVELD_BINARY, "--headless", "-C", world.c_str(), "--record-keys",
              recording.c_str(), "--gif", gif.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipeEnds[0]);
    const std::string keys("88\0H6", 5);
    ASSERT_EQ(::write(pipeEnds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    const std::string expected = "88\\0H6";
    for (int wait = 0; wait < 1000; ++wait) {
      std::error_code missing;
      auto size = std::filesystem::file_size(recording, missing);
      if (!missing && size >= expected.size()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeEnds[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    EXPECT_EQ(dir.Read("walk.keys"), signal == SIGKILL ? expected : expected + "\n");
    ProgramRun run = Run({"--keys-file", recording, "--frames", dir.File("played")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FrameFiles("played").size(), 6u);
    std::filesystem::remove_all(dir.File("played"));
    if (signal != SIGKILL) {
      EXPECT_EQ(Entries(), (std::vector<std::string>{"walk.gif", "walk.keys", "world"}));
      testing::DecodedGif animation;
      std::string error;
      EXPECT_TRUE(testing::ReadGif(gif, animation, &error)) << error;
    } else {
      EXPECT_EQ(Entries(), (std::vector<std::string>{"walk.keys", "world"}));
    }
  }
}

// The README's animation is what its command makes of the sample world,
// and stays small.
TEST_F(WalkSharing, TheReadmesAnimationIsWhatItsCommandMakes) {
  const std::string sample = dir.File("sample");
  ASSERT_EQ(testing::RunProgram(TORVELD_TOOL_BINARY, {"sample", sample}).status, 0);
  const std::string docs = std::string(TORVELD_SOURCE_DIR) + "/docs/";
  ProgramRun run =
      testing::RunProgram(TORVELD_BINARY, {"--headless", "-C", sample, "--keys-file",
                                           docs + "walk.keys", "--gif", dir.File("walk.gif")});
  ASSERT_EQ(run.status, 0) << run.err;
  std::ifstream committed(docs + "walk.gif", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(committed)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(dir.Read("walk.gif") == bytes) << "docs/walk.gif is not what the command makes";
  EXPECT_LT(bytes.size(), 400u * 1024);
}

// A run that fails at start-up, before its first frame and key, leaves
// neither an animation nor a recording.
TEST_F(WalkSharing, ARunThatFailsAtStartUpLeavesNoFiles) {
  std::filesystem::remove(dir.File("world/MAP.DAT"));
  ProgramRun run =
      Run({"--gif", dir.File("walk.gif"), "--record-keys", dir.File("walk.keys")}, "88");
  EXPECT_EQ(run.status, 53);
  EXPECT_EQ(Entries(), std::vector<std::string>{"world"});
}

}  // namespace
}  // namespace torveld
