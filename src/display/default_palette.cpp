// The palette the graphics mode starts with, before a palette file is loaded.
//
//   0..15    the sixteen text colours (0 black, 7 light grey, 15 white)
//   16..31   a grey ramp from black to white in sixteen even steps
//   32..247  nine rings of 24 hues (red, yellow, green, cyan, blue, magenta and
//            back), each ring one brightness and saturation: bright, medium
//            and dark, each at full, half and quarter saturation
//   248..255 black
#include <array>

#include "display/display.h"

namespace torveld::display {

namespace {

constexpr int kHues = 24;
constexpr int kHuesPerSector = kHues / 6;

constexpr PaletteEntry Rgb(int r, int g, int b) {
  return PaletteEntry{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
}

// Hue h (0..23) at brightness `value` (0..63) with the lowest component
// `floor`: around the ring one component rises or falls linearly between
// floor and value while the other two hold.
constexpr PaletteEntry Hue(int h, int value, int floor) {
  int sector = h / kHuesPerSector;
  int span = value - floor;
  int rising = floor + span * (h % kHuesPerSector) / kHuesPerSector;
  int falling = value - span * (h % kHuesPerSector) / kHuesPerSector;
  switch (sector) {
    case 0:
      return Rgb(value, rising, floor);  // red to yellow
    case 1:
      return Rgb(falling, value, floor);  // yellow to green
    case 2:
      return Rgb(floor, value, rising);  // green to cyan
    case 3:
      return Rgb(floor, falling, value);  // cyan to blue
    case 4:
      return Rgb(rising, floor, value);  // blue to magenta
    default:
      return Rgb(value, floor, falling);  // magenta to red
  }
}

constexpr Palette BuildDefaultPalette() {
  Palette palette{};
  constexpr int kLow = 0x15, kHigh = 0x2A, kFull = 0x3F;
  const PaletteEntry textColours[16] = {Rgb(0, 0, 0),
                                        Rgb(0, 0, kHigh),
                                        Rgb(0, kHigh, 0),
                                        Rgb(0, kHigh, kHigh),
                                        Rgb(kHigh, 0, 0),
                                        Rgb(kHigh, 0, kHigh),
                                        Rgb(kHigh, kLow, 0),
                                        Rgb(kHigh, kHigh, kHigh),
                                        Rgb(kLow, kLow, kLow),
                                        Rgb(kLow, kLow, kFull),
                                        Rgb(kLow, kFull, kLow),
                                        Rgb(kLow, kFull, kFull),
                                        Rgb(kFull, kLow, kLow),
                                        Rgb(kFull, kLow, kFull),
                                        Rgb(kFull, kFull, kLow),
                                        Rgb(kFull, kFull, kFull)};
  for (int i = 0; i < 16; ++i) palette[i] = textColours[i];
  for (int i = 0; i < 16; ++i) palette[16 + i] = Rgb(i * 63 / 15, i * 63 / 15, i * 63 / 15);

  const int values[3] = {63, 42, 24};
  int next = 32;
  for (int value : values) {
    // Full saturation reaches down to 0, half to half the value, a quarter
    // to three quarters of it.
    const int floors[3] = {0, value / 2, value * 3 / 4};
    for (int floor : floors) {
      for (int h = 0; h < kHues; ++h) palette[next++] = Hue(h, value, floor);
    }
  }
  return palette;
}

constexpr Palette kDefaultPalette = BuildDefaultPalette();

}  // namespace

const Palette& DefaultPalette() {
  return kDefaultPalette;
}

}  // namespace torveld::display
