// Where the 320 x 200 screen goes in the window, and how it gets there.
//
// A CRT showed the 320 x 200 mode at 4:3, each pixel 1.2 times as tall as
// wide. The window keeps that shape (or 16:10 with square pixels) and
// letterboxes the rest in black. Scaling is sharp but even: the screen is first
// blown up by whole factors, nearest neighbour, to the largest size that fits
// inside the picture's rectangle, and only that is scaled smoothly the rest of
// the way. Every source pixel thus covers the same number of whole pixels
// before the last step, and that step, enlarging by less than one whole
// factor, softens an edge by at most one pixel.
//
// With integer scaling there is no smooth step: each screen pixel becomes a
// block of a x b window pixels, whole numbers chosen as tall as the window
// allows and as near the CRT's shape as whole numbers get.
//
// Pure geometry, in the renderer's real pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace torveld::display {

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

struct ScreenPlacement {
  PixelRect picture;       // where the screen goes; the rest is black
  PixelSize intermediate;  // the whole-multiple enlargement drawn first
  bool smooth = true;      // false: the intermediate is the picture itself
  bool operator==(const ScreenPlacement&) const = default;
};

// The placement for an output of `width` x `height` real pixels.
ScreenPlacement PlaceScreen(int width, int height, bool integerScaling, bool squarePixels);

// The shape of one whole multiple: 320 x 240, or 320 x 200 with square pixels.
PixelSize WholeMultiple(int factor, bool squarePixels);

// The default window size: the largest whole multiple of the shape that fits
// comfortably (within nine tenths of each side) into the usable desktop; at
// least one multiple.
PixelSize DefaultWindowSize(int desktopWidth, int desktopHeight, bool squarePixels);

// The largest whole multiple (at least 1) whose window fits the usable
// desktop: where --scale is capped.
int LargestFittingScale(int desktopWidth, int desktopHeight, bool squarePixels);

// The screen as a 1600 x 1200 picture of palette indices, each pixel 5 wide
// and 6 tall: the smallest whole enlargement with the 4:3 shape.
inline constexpr int kAspectShotWidth = 1600;
inline constexpr int kAspectShotHeight = 1200;
std::vector<uint8_t> AspectScreenshot(const uint8_t* frame);

}  // namespace torveld::display
