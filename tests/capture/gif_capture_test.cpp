// The animated GIF of a run, read back with giflib: the pictures it shows in
// turn are the frames handed in, indices and colours exactly, each shown for
// as long as it lasted; only what changed is stored; the file is put in place
// whole or not at all.
#include "capture/gif_capture.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "capture/png_capture.h"
#include "engine/angle_tables.h"
#include "engine/engine_state.h"
#include "render/column_code.h"
#include "render/ray_caster.h"
#include "support/engine_run.h"
#include "support/failure.h"
#include "support/gif_read.h"
#include "support/temp_dir.h"
#include "support/world.h"

namespace torveld::capture {
namespace {

using testing::DecodedGif;
using testing::GifImage;

struct Frame {
  std::vector<uint8_t> indices = std::vector<uint8_t>(display::kFrameBytes);
  display::Palette palette = display::DefaultPalette();
};

// Every index 0..255 in a pattern that differs from row to row.
Frame Patterned(int seed) {
  Frame frame;
  for (int i = 0; i < display::kFrameBytes; ++i) {
    frame.indices[i] = static_cast<uint8_t>(i * 7 + i / display::kScreenWidth * (3 + seed) + seed);
  }
  return frame;
}

// A palette unlike the default one.
display::Palette OtherPalette(int seed) {
  display::Palette palette;
  for (int e = 0; e < 256; ++e) {
    palette[e] =
        display::PaletteEntry{static_cast<uint8_t>((e + seed) % 64),
                              static_cast<uint8_t>(63 - e % 64), static_cast<uint8_t>(e / 4)};
  }
  return palette;
}

void Fill(Frame& frame, int left, int top, int width, int height, uint8_t colour) {
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) frame.indices[y * display::kScreenWidth + x] = colour;
  }
}

DecodedGif Decode(const std::string& path) {
  DecodedGif gif;
  std::string error;
  EXPECT_TRUE(testing::ReadGif(path, gif, &error)) << path << ": " << error;
  return gif;
}

std::vector<uint8_t> Shrunk(const GifImage& image, int width, int pw, int ph) {
  std::vector<uint8_t> pixels(display::kFrameBytes);
  for (int y = 0; y < display::kScreenHeight; ++y) {
    for (int x = 0; x < display::kScreenWidth; ++x) {
      pixels[y * display::kScreenWidth + x] = image.picture[(y * ph) * width + x * pw];
    }
  }
  return pixels;
}

// The animation, played at one frame time per `frameHundredths`, shows
// exactly `frames` in order: every index, and every colour as the PNG
// capture widens it. Each pixel of the animation is a pw x ph block.
void ExpectShows(const DecodedGif& gif, const std::vector<Frame>& frames, int frameHundredths,
                 int pw = 1, int ph = 1) {
  ASSERT_EQ(gif.width, display::kScreenWidth * pw);
  ASSERT_EQ(gif.height, display::kScreenHeight * ph);
  EXPECT_TRUE(gif.loops);
  EXPECT_EQ(gif.globalColours, 256);
  size_t shown = 0;
  for (size_t i = 0; i < gif.images.size(); ++i) {
    const GifImage& image = gif.images[i];
    EXPECT_EQ(image.disposal, DISPOSE_DO_NOT) << "image " << i;
    ASSERT_EQ(image.delay % frameHundredths, 0) << "image " << i;
    ASSERT_GT(image.delay, 0) << "image " << i;
    for (int y = 0; y < gif.height; ++y) {
      for (int x = 0; x < gif.width; ++x) {
        ASSERT_EQ(image.picture[y * gif.width + x],
                  image.picture[(y - y % ph) * gif.width + (x - x % pw)])
            << "image " << i << " at " << x << "," << y << ": not a whole block";
      }
    }
    std::vector<uint8_t> picture = Shrunk(image, gif.width, pw, ph);
    for (int repeat = 0; repeat < image.delay / frameHundredths; ++repeat, ++shown) {
      ASSERT_LT(shown, frames.size()) << "image " << i << " lasts too long";
      const Frame& frame = frames[shown];
      ASSERT_EQ(picture, frame.indices) << "frame " << shown;
      ASSERT_EQ(image.colours.size(), 256u);
      for (int e = 0; e < 256; ++e) {
        const display::PaletteEntry& entry = frame.palette[e];
        ASSERT_EQ(image.colours[e], (std::array<uint8_t, 3>{display::WidenComponent(entry.red),
                                                            display::WidenComponent(entry.green),
                                                            display::WidenComponent(entry.blue)}))
            << "frame " << shown << ", colour " << e;
      }
    }
  }
  EXPECT_EQ(shown, frames.size());
}

class GifCaptureTest : public ::testing::Test {
 protected:
  std::unique_ptr<capture::GifRecorder> Open(const capture::GifOptions& options = {}) {
    return capture::GifRecorder::Open(path, options);
  }
  void Record(const std::vector<Frame>& frames, const capture::GifOptions& options = {}) {
    std::unique_ptr<capture::GifRecorder> recorder = Open(options);
    ASSERT_NE(recorder, nullptr);
    for (const Frame& frame : frames)
      ASSERT_TRUE(recorder->AddFrame(frame.indices.data(), frame.palette));
    ASSERT_TRUE(recorder->Finish()) << recorder->Problem();
  }
  std::vector<std::string> Entries() const { return dir.Names(); }

  testing::TempDir dir;
  std::string path = dir.File("walk.gif");
};

// A run whose frames repeat, change in a corner, take a new palette, change
// under it and go back to the first palette.
TEST_F(GifCaptureTest, ShowsEveryFrameAndStoresOnlyWhatChanged) {
  std::vector<Frame> frames;
  frames.push_back(Patterned(0));
  frames.push_back(frames.back());  // merged
  frames.push_back(frames.back());  // merged
  frames.push_back(frames.back());
  Fill(frames.back(), 10, 20, 30, 40, 200);  // a rectangle changes
  frames.push_back(frames.back());
  frames.back().indices[199 * display::kScreenWidth + 319] = 1;  // one pixel, bottom right
  frames.back().indices[0] = 2;                                  // and top left
  frames.push_back(frames.back());
  frames.back().palette = OtherPalette(1);  // new colours, same indices
  frames.push_back(frames.back());          // merged
  frames.push_back(frames.back());
  Fill(frames.back(), 300, 190, 20, 10, 7);  // a change under the new palette
  frames.push_back(Patterned(5));            // back to the first palette
  Record(frames);

  DecodedGif gif = Decode(path);
  ExpectShows(gif, frames, 15);
  struct Expected {
    int left, top, width, height, delay;
    bool localTable;
  };
  const Expected expected[] = {
      {0, 0, 320, 200, 45, false},   // the first frame, whole, three frame times
      {10, 20, 30, 40, 15, false},   // the changed rectangle only
      {0, 0, 320, 200, 15, false},   // corner to corner
      {0, 0, 320, 200, 30, true},    // a new palette: whole, its own table
      {300, 190, 20, 10, 15, true},  // under that palette, just the change
      {0, 0, 320, 200, 15, false},   // the first palette again: whole, global table
  };
  ASSERT_EQ(gif.images.size(), std::size(expected));
  for (size_t i = 0; i < gif.images.size(); ++i) {
    const GifImage& image = gif.images[i];
    EXPECT_EQ(image.left, expected[i].left) << "image " << i;
    EXPECT_EQ(image.top, expected[i].top) << "image " << i;
    EXPECT_EQ(image.width, expected[i].width) << "image " << i;
    EXPECT_EQ(image.height, expected[i].height) << "image " << i;
    EXPECT_EQ(image.delay, expected[i].delay) << "image " << i;
    EXPECT_EQ(image.localTable, expected[i].localTable) << "image " << i;
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"walk.gif"});
}

TEST_F(GifCaptureTest, AspectScalingMakesEachPixelAWholeBlock) {
  std::vector<Frame> frames = {Patterned(1), Patterned(1)};
  Fill(frames.back(), 100, 50, 3, 2, 9);
  capture::GifOptions options;
  options.pixelWidth = 5;
  options.pixelHeight = 6;
  Record(frames, options);
  DecodedGif gif = Decode(path);
  ExpectShows(gif, frames, 15, 5, 6);
  ASSERT_EQ(gif.images.size(), 2u);
  EXPECT_EQ(gif.images[1].left, 500);
  EXPECT_EQ(gif.images[1].top, 300);
  EXPECT_EQ(gif.images[1].width, 15);
  EXPECT_EQ(gif.images[1].height, 12);
}

// The time each frame appears is rounded to the hundredth, not each delay,
// so the animation keeps time; a wait longer than one GIF delay can hold
// (655.35 s) continues in a one-pixel image.
TEST_F(GifCaptureTest, DelaysAddUpToTheFrameTimes) {
  struct Case {
    const char* name;
    int milliseconds;
    std::vector<int> runs;  // frames in each run of equal frames
    std::vector<int> delays;
  };
  const Case cases[] = {
      {"tenths", 100, {1, 4, 1}, {10, 40, 10}},
      {"quarter hundredths", 25, {1, 1, 1, 1, 3}, {3, 2, 3, 2, 8}},
      {"longer than a delay holds", 1000, {700, 1}, {65535, 4465, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    std::vector<Frame> frames;
    for (size_t run = 0; run < c.runs.size(); ++run) {
      for (int n = 0; n < c.runs[run]; ++n) frames.push_back(Patterned(static_cast<int>(run)));
    }
    capture::GifOptions options;
    options.frameMilliseconds = c.milliseconds;
    Record(frames, options);
    DecodedGif gif = Decode(path);
    std::vector<int> delays;
    for (const GifImage& image : gif.images) delays.push_back(image.delay);
    EXPECT_EQ(delays, c.delays);
  }
  // The one-pixel continuation changes nothing that is shown.
  DecodedGif gif = Decode(path);
  ASSERT_EQ(gif.images.size(), 3u);
  EXPECT_EQ(gif.images[1].width * gif.images[1].height, 1);
  EXPECT_EQ(gif.images[1].picture, gif.images[0].picture);
}

// The engine turning in place in a closed room: every frame is a new view,
// but only the wall band between ceiling and floor changes; keys that change
// nothing (a wall ahead, a key with no action) add only time.
TEST_F(GifCaptureTest, ATurnInPlaceStaysSmall) {
  testing::EngineRun run;
  testing::SetUpClosedWorld(*run.state, {{8, 10, 5}, {5, 5, 3}, {11, 6, 7}, {4, 11, 9}});
  testing::FillTexturePattern(run.world);
  display::Display& screen = run.screen;
  screen.EnterGraphicsMode();
  render::InstallColumnRoutine(run.state->columnCode);
  run.player.playerX = 8 * 64 + 32;
  run.player.playerY = 8 * 64 + 32;
  std::unique_ptr<capture::GifRecorder> recorder = Open();
  ASSERT_NE(recorder, nullptr);
  const int turns = engine::kAngleFull / engine::kTurnStep;  // one whole turn
  std::vector<uint8_t> first;
  for (int turn = 0; turn <= turns; ++turn) {
    run.player.viewAngle = static_cast<int16_t>(turn * engine::kTurnStep % engine::kAngleFull);
    render::RenderView(run.View(), run.player.viewAngle);
    if (turn == 0) first.assign(screen.FrameBuffer(), screen.FrameBuffer() + display::kFrameBytes);
    for (int still = 0; still < 3; ++still) ASSERT_TRUE(recorder->AddFrame(screen));
  }
  ASSERT_TRUE(recorder->Finish()) << recorder->Problem();
  EXPECT_EQ(recorder->FramesAdded(), 3u * (turns + 1));
  EXPECT_EQ(recorder->ImagesStored(), static_cast<uint64_t>(turns + 1));

  DecodedGif gif = Decode(path);
  ASSERT_EQ(gif.images.size(), static_cast<size_t>(turns + 1));
  EXPECT_EQ(gif.images.back().picture, first) << "a whole turn comes back to the first view";
  int64_t stored = 0;
  for (const GifImage& image : gif.images) {
    EXPECT_EQ(image.delay, 45);
    stored += int64_t{image.width} * image.height;
  }
  const int64_t whole = int64_t{display::kFrameBytes} * (turns + 1);
  EXPECT_LT(stored, whole * 3 / 4) << "only the wall band of each turn is stored";
  const auto bytes = std::filesystem::file_size(path);
  EXPECT_LT(bytes, static_cast<uintmax_t>(stored)) << "the stored pixels compress";
  RecordProperty("bytes", std::to_string(bytes));
}

TEST_F(GifCaptureTest, AnExistingFileIsReplacedOnlyWhenAskedKeepingItsMode) {
  dir.Write("walk.gif", "an earlier animation");
  ::chmod(path.c_str(), 0640);
  EXPECT_EQ(testing::FailureOf([&] { capture::GifRecorder::Open(path, {}); }),
            path + ": already exists; not overwritten (use --force to replace it)");
  EXPECT_EQ(dir.Read("walk.gif"), "an earlier animation");

  capture::GifOptions replace;
  replace.overwrite = true;
  Record({Patterned(2)}, replace);
  ExpectShows(Decode(path), {Patterned(2)}, 15);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // A symbolic link is followed: the file it names is replaced.
  std::filesystem::create_symlink("walk.gif", dir.File("link.gif"));
  path = dir.File("link.gif");
  Record({Patterned(3)}, replace);
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  ExpectShows(Decode(dir.File("walk.gif")), {Patterned(3)}, 15);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"link.gif", "walk.gif"}));
}

// A file that appears while the run goes on is not replaced either.
TEST_F(GifCaptureTest, AFileThatAppearsDuringTheRunIsKept) {
  std::unique_ptr<capture::GifRecorder> recorder = Open();
  ASSERT_NE(recorder, nullptr);
  ASSERT_TRUE(recorder->AddFrame(Patterned(0).indices.data(), display::DefaultPalette()));
  dir.Write("walk.gif", "someone else's");
  EXPECT_FALSE(recorder->Finish());
  EXPECT_EQ(recorder->Problem(),
            path + ": already exists; not overwritten (use --force to replace it)");
  EXPECT_EQ(dir.Read("walk.gif"), "someone else's");
  EXPECT_EQ(Entries(), std::vector<std::string>{"walk.gif"});
}

TEST_F(GifCaptureTest, UnwritableTargetsAreFoundAtOpenAndLeaveNothing) {
  std::filesystem::create_directory(dir.File("taken"));
  struct Case {
    std::string target;
    capture::GifOptions options;
    std::string message;
  };
  capture::GifOptions replace;
  replace.overwrite = true;
  // A pipe reached through the links of /proc, as /dev/stdout is in a pipeline.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string pipeEnd = "/dev/fd/" + std::to_string(ends[1]);
  const Case cases[] = {
      {dir.File("absent/walk.gif"), {}, ": cannot create a file there: No such file or directory"},
      {dir.File("taken"), replace, ": is a directory, not a regular file; not replaced"},
      {"/dev/null", replace, ": is a character device, not a regular file; not replaced"},
      {pipeEnd, {}, ": is a FIFO (named pipe), not a regular file; not replaced"},
      {pipeEnd, replace, ": is a FIFO (named pipe), not a regular file; not replaced"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::FailureOf([&] { capture::GifRecorder::Open(c.target, c.options); }),
              c.target + c.message);
  }
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_EQ(Entries(), std::vector<std::string>{"taken"});
}

TEST_F(GifCaptureTest, ARunThatStopsWithoutFinishingOrWithoutFramesLeavesNothing) {
  {
    std::unique_ptr<capture::GifRecorder> recorder = Open();
    ASSERT_NE(recorder, nullptr);
    ASSERT_TRUE(recorder->AddFrame(Patterned(0).indices.data(), display::DefaultPalette()));
    ASSERT_TRUE(recorder->AddFrame(Patterned(1).indices.data(), display::DefaultPalette()));
  }
  EXPECT_TRUE(Entries().empty());
  std::unique_ptr<capture::GifRecorder> recorder = Open();
  ASSERT_NE(recorder, nullptr);
  EXPECT_TRUE(recorder->Finish());
  EXPECT_TRUE(Entries().empty());
}

// A write that fails (here the file size limit, as a full disk would) ends
// the animation with the reason, and nothing is left behind.
TEST_F(GifCaptureTest, AFailedWriteLeavesNothing) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{20000, 20000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::unique_ptr<capture::GifRecorder> recorder;
    try {
      recorder = capture::GifRecorder::Open(path, {});
    } catch (const std::runtime_error&) {
      ::_exit(10);
    }
    bool added = true;
    for (int i = 0; i < 20 && added; ++i) {
      added = recorder->AddFrame(Patterned(i).indices.data(), display::DefaultPalette());
    }
    bool finished = added && recorder->Finish();
    bool reason = recorder->Problem() == path + ": cannot write: " + std::strerror(EFBIG);
    recorder.reset();
    ::_exit(finished ? 11 : reason ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no open, 11: no failure, 12: another message";
  EXPECT_TRUE(Entries().empty());
}

}  // namespace
}  // namespace torveld::capture
