// The palette as a picture's colours see it: the 6-bit components the file
// holds widened to 8 bits the way the display shows them, (v << 2) | (v >> 4),
// narrowed back to the 6-bit value whose widening is nearest, and any RGB
// colour mapped to the palette entry nearest to it. `textures import` maps an
// RGB sheet with these, and the page maps a picture that replaces a texture
// with the same code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check/rgb.h"
#include "format/world_format.h"

namespace torveld::check {

// 8-bit colour -> 6-bit component, the nearest under widening (ties: lower).
uint8_t NarrowComponent(uint8_t value);

// The palette as the display shows it: a short file padded with black, the
// excess of a long one dropped, each component cut to its low 6 bits. What
// was adjusted is added to `warnings` (naming `name`).
std::array<uint8_t, format::kPaletteBytes> PaletteAsShown(const std::string& bytes,
                                                          const std::string& name,
                                                          std::vector<std::string>& warnings);

// The 256 colours widened to 8 bits.
std::vector<Rgb> WidenPalette(const std::array<uint8_t, format::kPaletteBytes>& palette);

// The palette index nearest to `colour`: least squared distance in 8-bit
// RGB, the lowest index among equals.
uint8_t NearestPaletteIndex(const std::vector<Rgb>& palette, Rgb colour);

// Pixels of 8-bit RGB (three bytes each) -> the nearest palette index of
// each, in order; and how many took a colour other than their own (the
// palette lacks it), the first of them at `firstInexact`.
struct RgbMapping {
  std::vector<uint8_t> indices;
  size_t inexact = 0;
  size_t firstInexact = 0;
};
RgbMapping MapRgbToPalette(const std::vector<Rgb>& palette, const uint8_t* rgb, size_t pixels);

}  // namespace torveld::check
