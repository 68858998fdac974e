// Frames as pictures: the screen written as an 8-bit indexed PNG whose pixel
// values are the frame buffer's palette indices and whose PLTE chunk is the
// current palette, each 6-bit component v widened to (v << 2) | (v >> 4).
#pragma once

#include <cstdint>
#include <string>

#include "display/display.h"

namespace torveld::display {

// Widen a 6-bit DAC component to 8 bits.
constexpr uint8_t WidenComponent(uint8_t v) {
  return static_cast<uint8_t>(((v & 63) << 2) | ((v & 63) >> 4));
}

// Write `width` x `height` indexed pixels with `palette` to `path`. Returns
// false (and leaves no partial file behind) when the file cannot be written.
bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height,
                     const Palette& palette);

// The display's current screen, 320 x 200.
bool CaptureScreen(const Display& display, const std::string& path);

}  // namespace torveld::display
