// Where the screen goes in the window, the default window size, and the
// screenshot with the CRT's shape.
#include "display/scaling.h"

#include <gtest/gtest.h>

namespace torveld::display {
namespace {

struct PlacementCase {
  const char* name;
  int width;
  int height;
  bool integer;
  bool square;
  ScreenPlacement expected;
};

TEST(ScalingTest, PlacementsForTypicalWindows) {
  const PlacementCase cases[] = {
      // Integer scaling: whole blocks a x b, as tall as fits, shaped near 5 x 6.
      {"IntegerExactShape", 1600, 1200, true, false, {{0, 0, 1600, 1200}, {1600, 1200}, false}},
      {"IntegerSmallLetterboxed", 640, 480, true, false, {{0, 40, 640, 400}, {640, 400}, false}},
      {"IntegerThreeByThree", 960, 720, true, false, {{0, 60, 960, 600}, {960, 600}, false}},
      {"IntegerThreeByFour", 1280, 960, true, false, {{160, 80, 960, 800}, {960, 800}, false}},
      {"IntegerFullHd", 1920, 1080, true, false, {{320, 40, 1280, 1000}, {1280, 1000}, false}},
      // A narrow window limits the width; the height follows the shape down.
      {"IntegerNarrow", 640, 1200, true, false, {{0, 400, 640, 400}, {640, 400}, false}},
      {"IntegerSquare", 1920, 1080, true, true, {{160, 40, 1600, 1000}, {1600, 1000}, false}},
      // Too small for any whole multiple: scaled down smoothly instead.
      {"IntegerTooSmall", 300, 200, true, false, {{16, 0, 267, 200}, {320, 200}, true}},
      // Sharp smooth scaling: 4:3 letterboxed, whole multiples first.
      {"SmoothFullHd", 1920, 1080, false, false, {{240, 0, 1440, 1080}, {1280, 1000}, true}},
      {"SmoothWholeMultiple", 1280, 960, false, false, {{0, 0, 1280, 960}, {1280, 800}, true}},
      {"SmoothExact", 1600, 1200, false, false, {{0, 0, 1600, 1200}, {1600, 1200}, false}},
      {"SmoothTall", 1000, 1000, false, false, {{0, 125, 1000, 750}, {960, 600}, true}},
      {"SmoothSquare", 1920, 1080, false, true, {{96, 0, 1728, 1080}, {1600, 1000}, true}},
      {"SmoothTiny", 100, 100, false, false, {{0, 12, 100, 75}, {320, 200}, true}},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenPlacement got = PlaceScreen(c.width, c.height, c.integer, c.square);
    EXPECT_EQ(got.picture, c.expected.picture);
    EXPECT_EQ(got.intermediate, c.expected.intermediate);
    EXPECT_EQ(got.smooth, c.expected.smooth);
  }
}

// For every window size: the picture lies inside the window, centred, in the
// shape; the intermediate is the largest whole multiple inside the picture,
// so the smooth step enlarges by less than one whole factor more.
TEST(ScalingTest, SharpScalingHoldsForEverySize) {
  for (const bool square : {false, true}) {
    const double shape = square ? 1.6 : 4.0 / 3.0;
    for (int width = 320; width <= 3900; width += 37) {
      for (int height = 200; height <= 2200; height += 29) {
        const ScreenPlacement p = PlaceScreen(width, height, false, square);
        const PixelRect& r = p.picture;
        ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= width && r.y + r.height <= height)
            << width << "x" << height;
        ASSERT_LE(std::abs((width - r.width) - 2 * r.x), 1);
        ASSERT_LE(std::abs((height - r.height) - 2 * r.y), 1);
        ASSERT_TRUE(r.width == width || r.height == height);
        ASSERT_NEAR(r.width, r.height * shape, 1.0) << width << "x" << height;
        ASSERT_EQ(p.intermediate.width % 320, 0);
        ASSERT_EQ(p.intermediate.height % 200, 0);
        if (r.width >= 320) {
          ASSERT_LE(p.intermediate.width, r.width);
          ASSERT_GT(p.intermediate.width + 320, r.width);
        }
        if (r.height >= 200) {
          ASSERT_LE(p.intermediate.height, r.height);
          ASSERT_GT(p.intermediate.height + 200, r.height);
        }
      }
    }
  }
}

// Integer scaling: whole blocks, never taller than 1.5 or flatter than 1 for
// the CRT shape, the block as tall as the window allows.
TEST(ScalingTest, IntegerScalingUsesWholeBlocksNearTheShape) {
  for (int width = 320; width <= 3900; width += 41) {
    for (int height = 200; height <= 2200; height += 23) {
      const ScreenPlacement p = PlaceScreen(width, height, true, false);
      ASSERT_FALSE(p.smooth);
      ASSERT_EQ(p.picture.width % 320, 0);
      ASSERT_EQ(p.picture.height % 200, 0);
      ASSERT_LE(p.picture.width, width);
      ASSERT_LE(p.picture.height, height);
      const int a = p.picture.width / 320;
      const int b = p.picture.height / 200;
      const double shape = static_cast<double>(b) / a;
      ASSERT_GE(shape, 1.0) << width << "x" << height;
      ASSERT_LE(shape, 1.5) << width << "x" << height;
      // Unless the width holds it back, the block is as tall as fits.
      const int tallest = height / 200;
      if (width / 320 >= (10 * tallest + 6) / 12) {
        ASSERT_EQ(b, tallest) << width << "x" << height;
      }
    }
  }
}

TEST(ScalingTest, DefaultSizeIsTheLargestComfortableMultiple) {
  struct Case {
    int desktopWidth, desktopHeight;
    bool square;
    PixelSize expected;
  };
  const Case cases[] = {
      {1920, 1080, false, {1280, 960}},  {1920, 1040, false, {960, 720}},
      {1366, 728, false, {640, 480}},    {3840, 2160, false, {2560, 1920}},
      {2560, 1400, false, {1600, 1200}}, {640, 480, false, {320, 240}},
      {200, 100, false, {320, 240}},     {1920, 1080, true, {1280, 800}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultWindowSize(c.desktopWidth, c.desktopHeight, c.square), c.expected)
        << c.desktopWidth << "x" << c.desktopHeight;
  }
  EXPECT_EQ(WholeMultiple(3, false), (PixelSize{960, 720}));
  EXPECT_EQ(WholeMultiple(3, true), (PixelSize{960, 600}));
}

// --scale is capped to the largest multiple that fits the whole desktop.
TEST(ScalingTest, ScaleIsCappedToTheDesktop) {
  struct Case {
    int desktopWidth, desktopHeight;
    bool square;
    int largest;
  } cases[] = {
      {1920, 1080, false, 4}, {1920, 1200, false, 5}, {1920, 1280, false, 5},
      {1920, 1080, true, 5},  {3840, 2160, false, 9}, {300, 200, false, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LargestFittingScale(c.desktopWidth, c.desktopHeight, c.square), c.largest)
        << c.desktopWidth << "x" << c.desktopHeight << (c.square ? " square" : "");
  }
}

TEST(ScalingTest, AspectScreenshotMakesEachPixelFiveBySix) {
  std::vector<uint8_t> frame(320 * 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) frame[y * 320 + x] = static_cast<uint8_t>(x * 7 + y * 13);
  }
  const std::vector<uint8_t> shot = AspectScreenshot(frame.data());
  ASSERT_EQ(shot.size(), 1600u * 1200u);
  for (int y = 0; y < 1200; ++y) {
    for (int x = 0; x < 1600; ++x) {
      ASSERT_EQ(shot[y * 1600 + x], frame[(y / 6) * 320 + x / 5]) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace torveld::display
