// The frame sink: every frame handed in comes back from its file, read with
// libpng, as the same indices and widened palette, whatever the number of
// workers; a frame that cannot be written is the one reported, and no frame
// after it exists.
#include "capture/frame_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <vector>

#include "capture/png_capture.h"
#include "support/png_read.h"
#include "support/temp_dir.h"

namespace torveld::capture {
namespace {

struct Frame {
  std::vector<uint8_t> pixels;
  display::Palette palette;
};

// Bands of one index with a few scattered pixels, as a view is: runs for the
// encoder and rows that differ from the row above.
Frame MakeFrame(unsigned seed) {
  std::mt19937 random(seed);
  Frame frame{std::vector<uint8_t>(display::kFrameBytes), {}};
  for (int y = 0; y < display::kScreenHeight; ++y) {
    const uint8_t band = static_cast<uint8_t>(random() % 256);
    for (int x = 0; x < display::kScreenWidth; ++x) {
      frame.pixels[static_cast<size_t>(y * display::kScreenWidth + x)] =
          random() % 7 == 0 ? static_cast<uint8_t>(random()) : band;
    }
  }
  for (display::PaletteEntry& entry : frame.palette) {
    entry = {static_cast<uint8_t>(random() % 64), static_cast<uint8_t>(random() % 64),
             static_cast<uint8_t>(random() % 64)};
  }
  return frame;
}

// A run's worth of frames: new views, repeats of the view before (a step
// into a wall), a palette change over the same pixels, one changed pixel, a
// return to an earlier view.
std::vector<Frame> MixedRun(int count) {
  std::vector<Frame> frames;
  for (int i = 0; i < count; ++i) {
    switch (i % 6) {
      case 0:
        frames.push_back(MakeFrame(static_cast<unsigned>(i)));
        break;
      case 1:
      case 2:
        frames.push_back(frames.back());
        break;
      case 3:
        frames.push_back(frames.back());
        frames.back().palette[i % 256].green ^= 1;
        break;
      case 4:
        frames.push_back(frames.back());
        frames.back().pixels[static_cast<size_t>(i * 997 % display::kFrameBytes)] ^= 0x80;
        break;
      case 5:
        frames.push_back(frames[frames.size() - 5]);
        break;
    }
  }
  return frames;
}

std::string FramePath(const testing::TempDir& dir, int number) {
  return dir.File("frames/" + capture::FrameFileName(static_cast<unsigned long long>(number)));
}

void ExpectFrameFile(const std::string& path, const Frame& frame) {
  testing::IndexedPicture picture;
  ASSERT_TRUE(testing::ReadIndexedPng(path, picture)) << path;
  ASSERT_EQ(picture.width, display::kScreenWidth);
  ASSERT_EQ(picture.height, display::kScreenHeight);
  EXPECT_TRUE(picture.pixels == frame.pixels) << path << ": the indices differ";
  ASSERT_EQ(picture.palette.size(), 256u);
  for (int e = 0; e < 256; ++e) {
    const display::PaletteEntry& entry = frame.palette[static_cast<size_t>(e)];
    const std::array<uint8_t, 3> widened = {display::WidenComponent(entry.red),
                                            display::WidenComponent(entry.green),
                                            display::WidenComponent(entry.blue)};
    ASSERT_EQ(picture.palette[static_cast<size_t>(e)], widened) << path << ", entry " << e;
  }
}

std::set<std::string> Names(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(FrameFileNameTest, FiveDigitsAndMoreWhenNeeded) {
  EXPECT_EQ(capture::FrameFileName(0), "frame-00000.png");
  EXPECT_EQ(capture::FrameFileName(4321), "frame-04321.png");
  EXPECT_EQ(capture::FrameFileName(123456), "frame-123456.png");
}

TEST(PngFrameSinkTest, EveryFrameReadsBackAsHandedInWithOneOrManyWorkers) {
  const std::vector<Frame> frames = MixedRun(60);
  for (int workers : {1, 4}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    testing::TempDir dir;
    {
      capture::PngFrameSink sink(dir.File("frames"), workers);
      for (const Frame& frame : frames) sink.Add(frame.pixels.data(), frame.palette);
      EXPECT_EQ(sink.Frames(), frames.size());
      sink.Finish();
    }
    std::set<std::string> expected;
    for (size_t i = 0; i < frames.size(); ++i) {
      expected.insert(capture::FrameFileName(i));
      ExpectFrameFile(FramePath(dir, static_cast<int>(i)), frames[i]);
    }
    EXPECT_EQ(Names(dir.File("frames")), expected) << "exactly the frames, no temporary files";
  }
}

TEST(PngFrameSinkTest, TakesTheDisplaysScreen) {
  testing::TempDir dir;
  display::Display device;
  device.EnterGraphicsMode();
  for (int i = 0; i < display::kFrameBytes; ++i)
    device.FrameBuffer()[i] = static_cast<uint8_t>(i % 251);
  capture::PngFrameSink sink(dir.File("frames"));
  sink.Add(device);
  sink.Finish();
  ExpectFrameFile(
      FramePath(dir, 0),
      {std::vector<uint8_t>(device.FrameBuffer(), device.FrameBuffer() + display::kFrameBytes),
       device.Registers()});
}

// A frame's name that is taken (a file or a link put there while the run
// writes; the program clears an earlier run's frames before it starts) is
// neither replaced nor followed: that frame fails, and what is there stays.
TEST(PngFrameSinkTest, AFileOrLinkAtAFramesNameIsNeitherReplacedNorFollowed) {
  struct Case {
    const char* name;
    bool link;
    bool dangling;
    std::string reason;
  } cases[] = {
      {"a file", false, false, "a file of that name appeared during the run; not replaced"},
      {"a link to a file", true, false,
       "a file of that name appeared during the run; not replaced"},
      {"a link to nothing", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::filesystem::create_directory(dir.File("frames"));
    std::filesystem::create_directory(dir.File("victim"));
    std::string victim = dir.File(c.dangling ? "victim/new.txt" : "victim/file");
    if (!c.dangling) dir.Write("victim/file", "someone's");
    if (c.link) {
      ASSERT_EQ(::symlink(victim.c_str(), FramePath(dir, 1).c_str()), 0);
    } else {
      dir.Write("frames/" + FrameFileName(1), "someone's");
    }
    const Frame frame = MakeFrame(3);
    std::string message;
    {
      PngFrameSink sink(dir.File("frames"), 2);
      try {
        for (int i = 0; i < 3; ++i) sink.Add(frame.pixels.data(), frame.palette);
        sink.Finish();
      } catch (const FrameCaptureError& error) {
        message = error.what();
      }
    }
    std::string reason = c.dangling
                             ? "is a symbolic link to " + victim +
                                   ", which does not exist; nothing is created through a link"
                             : c.reason;
    EXPECT_EQ(message, "cannot write the frame " + FramePath(dir, 1) + ": " + reason);
    EXPECT_EQ(Names(dir.File("frames")),
              (std::set<std::string>{FrameFileName(0), FrameFileName(1)}));
    if (c.dangling) {
      EXPECT_TRUE(std::filesystem::is_empty(dir.File("victim")));
    } else {
      EXPECT_EQ(dir.Read(c.link ? "victim/file" : "frames/" + FrameFileName(1)), "someone's");
    }
  }
}

// Directories put where frames would go make renaming those frames fail,
// the same way on every run and for every user.
TEST(PngFrameSinkTest, TheFirstFrameThatFailsIsReportedAndNoLaterFrameIsWritten) {
  struct {
    const char* name;
    std::vector<int> blocked;
    int frames;
    int workers;
    bool allEqual;
  } cases[] = {
      {"the first frame", {0}, 20, 4, false},
      {"a frame in the middle", {17}, 60, 4, false},
      {"the earlier of two", {9, 12}, 60, 4, false},
      {"the later frames are equal ones", {30}, 60, 4, true},
      {"the last frame", {59}, 60, 4, false},
      {"one worker", {17}, 60, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::filesystem::create_directory(dir.File("frames"));
    for (int number : c.blocked) std::filesystem::create_directory(FramePath(dir, number));
    std::vector<Frame> frames =
        c.allEqual ? std::vector<Frame>(c.frames, MakeFrame(1)) : MixedRun(c.frames);
    const int first = c.blocked.front();
    std::string message;
    {
      capture::PngFrameSink sink(dir.File("frames"), c.workers);
      try {
        for (const Frame& frame : frames) sink.Add(frame.pixels.data(), frame.palette);
        sink.Finish();
      } catch (const FrameCaptureError& error) {
        message = error.what();
      }
    }
    EXPECT_EQ(message, "cannot write the frame " + FramePath(dir, first) + ": Is a directory");
    std::set<std::string> expected;
    for (int i = 0; i < first; ++i) {
      expected.insert(capture::FrameFileName(static_cast<unsigned long long>(i)));
      ExpectFrameFile(FramePath(dir, i), frames[static_cast<size_t>(i)]);
    }
    for (int number : c.blocked) {
      expected.insert(capture::FrameFileName(static_cast<unsigned long long>(number)));
      EXPECT_TRUE(std::filesystem::is_directory(FramePath(dir, number)));
    }
    EXPECT_EQ(Names(dir.File("frames")), expected)
        << "the frames before the failure, the directories, and nothing else";
  }
}

// The program learns of a failure while it is still drawing, not only at the
// end of a long run.
TEST(PngFrameSinkTest, AFailureStopsTheFramesHandedInAfterIt) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.File("frames"));
  std::filesystem::create_directory(FramePath(dir, 3));
  const Frame frame = MakeFrame(7);
  capture::PngFrameSink sink(dir.File("frames"), 2);
  std::string message;
  int handedIn = 0;
  try {
    for (; handedIn < 100000; ++handedIn) sink.Add(frame.pixels.data(), frame.palette);
  } catch (const FrameCaptureError& error) {
    message = error.what();
  }
  EXPECT_LT(handedIn, 100000);
  EXPECT_NE(message.find(capture::FrameFileName(3) + ": Is a directory"), std::string::npos)
      << message;
  // Told once: Finish has nothing more to say.
  EXPECT_NO_THROW(sink.Finish());
  EXPECT_FALSE(std::filesystem::exists(FramePath(dir, 4)));
}

TEST(PngFrameSinkTest, ADirectoryThatCannotBeMadeIsNamed) {
  testing::TempDir dir;
  dir.Write("file", "in the way");
  try {
    capture::PngFrameSink sink(dir.File("file/frames"));
    FAIL() << "no error";
  } catch (const FrameCaptureError& error) {
    EXPECT_EQ(std::string(error.what())
                  .rfind("cannot create the frames directory " + dir.File("file/frames"), 0),
              0u)
        << error.what();
  }
}

}  // namespace
}  // namespace torveld::capture
