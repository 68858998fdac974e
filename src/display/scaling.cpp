#include "display/scaling.h"

#include <algorithm>

#include "display/display.h"

namespace torveld::display {
namespace {

// The picture's shape as width : height.
struct Shape {
  int across;
  int down;
};

Shape PictureShape(bool squarePixels) {
  return squarePixels ? Shape{16, 10} : Shape{4, 3};
}

// The largest rectangle of the shape inside width x height, centred.
PixelRect Letterbox(int width, int height, Shape shape) {
  PixelRect rect;
  if (static_cast<int64_t>(width) * shape.down <= static_cast<int64_t>(height) * shape.across) {
    rect.width = width;
    rect.height = static_cast<int>((static_cast<int64_t>(width) * shape.down * 2 + shape.across) /
                                   (2 * shape.across));
  } else {
    rect.height = height;
    rect.width = static_cast<int>((static_cast<int64_t>(height) * shape.across * 2 + shape.down) /
                                  (2 * shape.down));
  }
  rect.width = std::clamp(rect.width, 1, std::max(width, 1));
  rect.height = std::clamp(rect.height, 1, std::max(height, 1));
  rect.x = (width - rect.width) / 2;
  rect.y = (height - rect.height) / 2;
  return rect;
}

// Whole factors for integer scaling: the tallest vertical factor that fits,
// then the horizontal one nearest to the pixel shape (ties to the wider),
// within the width; where the width cuts it, the vertical factor follows it
// down again so the pixels do not get taller than the shape.
PixelSize WholeFactors(int width, int height, bool squarePixels) {
  const int across = width / kScreenWidth;
  int down = height / kScreenHeight;
  if (across < 1 || down < 1) return {0, 0};
  if (squarePixels) {
    const int k = std::min(across, down);
    return {k, k};
  }
  // Pixels 1.2 times as tall as wide: a = b / 1.2 = 5b / 6, rounded.
  int a = (5 * down * 2 + 6) / 12;
  a = std::max(a, 1);
  if (a > across) {
    a = across;
    // b = 1.2 a rounded; 6a/5 is never half-way.
    down = std::min(down, std::max(1, (12 * a + 5) / 10));
  }
  return {a, down};
}

}  // namespace

ScreenPlacement PlaceScreen(int width, int height, bool integerScaling, bool squarePixels) {
  ScreenPlacement placement;
  if (integerScaling) {
    const PixelSize factors = WholeFactors(width, height, squarePixels);
    if (factors.width > 0) {
      const int w = factors.width * kScreenWidth;
      const int h = factors.height * kScreenHeight;
      placement.picture = {(width - w) / 2, (height - h) / 2, w, h};
      placement.intermediate = {w, h};
      placement.smooth = false;
      return placement;
    }
    // A window smaller than the screen itself has no whole multiple: it is
    // scaled down smoothly like any other.
  }
  placement.picture = Letterbox(width, height, PictureShape(squarePixels));
  placement.intermediate = {
      std::max(1, placement.picture.width / kScreenWidth) * kScreenWidth,
      std::max(1, placement.picture.height / kScreenHeight) * kScreenHeight,
  };
  placement.smooth = placement.intermediate.width != placement.picture.width ||
                     placement.intermediate.height != placement.picture.height;
  return placement;
}

PixelSize WholeMultiple(int factor, bool squarePixels) {
  return {factor * kScreenWidth, factor * (squarePixels ? kScreenHeight : 240)};
}

PixelSize DefaultWindowSize(int desktopWidth, int desktopHeight, bool squarePixels) {
  int factor = 1;
  for (;;) {
    const PixelSize next = WholeMultiple(factor + 1, squarePixels);
    if (static_cast<int64_t>(next.width) * 10 > static_cast<int64_t>(desktopWidth) * 9 ||
        static_cast<int64_t>(next.height) * 10 > static_cast<int64_t>(desktopHeight) * 9) {
      break;
    }
    ++factor;
  }
  return WholeMultiple(factor, squarePixels);
}

int LargestFittingScale(int desktopWidth, int desktopHeight, bool squarePixels) {
  int factor = 1;
  for (;;) {
    const PixelSize next = WholeMultiple(factor + 1, squarePixels);
    if (next.width > desktopWidth || next.height > desktopHeight) return factor;
    ++factor;
  }
}

std::vector<uint8_t> AspectScreenshot(const uint8_t* frame) {
  std::vector<uint8_t> picture(static_cast<size_t>(kAspectShotWidth) * kAspectShotHeight);
  for (int y = 0; y < kAspectShotHeight; ++y) {
    const uint8_t* source = frame + (y / 6) * kScreenWidth;
    uint8_t* row = picture.data() + static_cast<size_t>(y) * kAspectShotWidth;
    for (int x = 0; x < kAspectShotWidth; ++x) row[x] = source[x / 5];
  }
  return picture;
}

}  // namespace torveld::display
