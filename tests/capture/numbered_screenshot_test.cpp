// Screenshots under the next free number, never over an existing file.
#include "capture/numbered_screenshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/failure.h"
#include "support/png_read.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace torveld::capture {
namespace {

// Saves numbered screenshots into temporary directories that already hold taken numbers, links or
// nothing usable, then checks the returned path, the files on disk and the failure text. The
// counter passed by pointer carries from one save to the next, so the order of calls decides which
// number is expected. The saves share one grey palette, whose components stay within six bits.
display::Palette GreyPalette() {
  display::Palette palette{};
  for (int i = 0; i < 256; ++i) {
    // Dividing by 4 maps 0..255 onto 0..63, so four neighbouring indices share a grey: 252 to 255
    // all give 63.
    palette[i] = {static_cast<uint8_t>(i / 4), static_cast<uint8_t>(i / 4),
                  static_cast<uint8_t>(i / 4)};
  }
  return palette;
}

TEST(ScreenshotTest, TakesTheNextFreeNumberAndReplacesNothing) {
  testing::TempDir dir;
  dir.Write("torveld-0000.png", "someone else's picture");
  dir.Write("torveld-0002.png", "another");
  std::vector<uint8_t> pixels(320 * 200);
  // 251 does not divide the width of 320, so rows start differently: row 1 begins at 320 % 251 =
  // 69. A shifted or swapped row would show.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 251);
  int next = 0;
  EXPECT_EQ(capture::SaveNumberedScreenshot(dir.path().string(), pixels.data(), 320, 200,
                                            GreyPalette(), &next),
            dir.File("torveld-0001.png"));
  // Number 0 is taken, so 1 is used and the counter moves past it. The second save finds 2 taken,
  // uses 3 and leaves 4.
  EXPECT_EQ(next, 2);
  EXPECT_EQ(capture::SaveNumberedScreenshot(dir.path().string(), pixels.data(), 320, 200,
                                            GreyPalette(), &next),
            dir.File("torveld-0003.png"));
  EXPECT_EQ(next, 4);
  EXPECT_EQ(dir.Read("torveld-0000.png"), "someone else's picture");
  EXPECT_EQ(dir.Read("torveld-0002.png"), "another");

  testing::IndexedPicture picture;
  ASSERT_TRUE(testing::ReadIndexedPng(dir.File("torveld-0003.png"), picture));
  EXPECT_EQ(picture.width, 320);
  EXPECT_EQ(picture.height, 200);
  EXPECT_EQ(picture.pixels, pixels);
  ASSERT_EQ(picture.palette.size(), 256u);
  EXPECT_EQ(picture.palette[255], (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}));

  // Nothing but the numbered pictures is left behind.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  // Two files written beforehand plus two screenshots.
  EXPECT_EQ(files, 4);
}

// A link at a screenshot's name that is not followed (one to nothing, one
// another user put there) refuses the screenshot, naming it: nothing is
// created where it points, and the link stays.
TEST(ScreenshotTest, ALinkAtANumberIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's links need the tests to run as root";
  testing::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  std::filesystem::create_directory(dir.File("pub"));
  // Anyone may create entries here, but the sticky bit limits who may remove them, as in a shared
  // temporary directory.
  ASSERT_EQ(::chmod(dir.File("pub").c_str(), 01777), 0);
  const std::string secret = dir.Write("secret", "root's own");
  struct Case {
    const char* name;
    std::string to;
    bool planted;
    std::string reason;
  } cases[] = {
      {"a link to nothing", dir.File("nonexistent"), false, "No such file or directory"},
      {"another user's link", secret, true, "Operation not permitted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string link = dir.File("pub/torveld-0000.png");
    // Clears the link of the previous case, since symlink fails on an existing name. It removes
    // the link itself, not its target.
    std::filesystem::remove(link);
    auto plant = [&] { return ::symlink(c.to.c_str(), link.c_str()); };
    ASSERT_EQ(c.planted ? testing::RunAsUnprivilegedUser(plant) : plant(), 0);
    std::vector<uint8_t> pixels(320 * 200, 7);
    int next = 0;
    EXPECT_EQ(testing::FailureOf([&] {
                SaveNumberedScreenshot(dir.File("pub"), pixels.data(), 320, 200, GreyPalette(),
                                       &next);
              }),
              "cannot create " + link + ": " + c.reason);
    EXPECT_FALSE(std::filesystem::exists(dir.File("nonexistent")));
    EXPECT_EQ(dir.Read("secret"), "root's own");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // A refused link ends the save; unlike an ordinary file at number 0, it does not pass on to
    // number 1.
    EXPECT_FALSE(std::filesystem::exists(dir.File("pub/torveld-0001.png")));
  }
}

TEST(ScreenshotTest, AnUnwritableDirectoryFailsWithAReason) {
  int next = 0;
  std::vector<uint8_t> pixels(320 * 200);
  EXPECT_EQ(testing::FailureOf([&] {
              capture::SaveNumberedScreenshot("/nonexistent/torveld", pixels.data(), 320, 200,
                                              GreyPalette(), &next);
            }),
            "cannot create /nonexistent/torveld/torveld-0000.png: No such file or directory");
  // A failed save leaves the counter where it was.
  EXPECT_EQ(next, 0);
  EXPECT_EQ(capture::ScreenshotName(7), "torveld-0007.png");
  // Four digits are a minimum width: 7 is padded with zeros, 12345 keeps all five digits.
  EXPECT_EQ(capture::ScreenshotName(12345), "torveld-12345.png");
}

}  // namespace
}  // namespace torveld::capture
