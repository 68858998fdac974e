// The palette file (768 bytes: red, green, blue 0..63 for entries 0..255) to
// and from the forms a paint program understands: a GIMP palette (.gpl) and
// a picture of 16 x 16 swatches, entry e in swatch row e / 16, column e % 16.
// Components are widened from 6 to 8 bits the way the display shows them,
// (v << 2) | (v >> 4), and narrowed back to the 6-bit value whose widening is
// nearest, so export followed by import gives the same bytes back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "format/world_format.h"
#include "png_io.h"

namespace torveld::tool {

using format::kPaletteEntries;
inline constexpr size_t kPaletteBytes = format::kPaletteBytes;
inline constexpr int kSwatchSize = 16;  // pixels per swatch in an exported picture

// 8-bit colour -> 6-bit component, the nearest under widening (ties: lower).
uint8_t NarrowComponent(uint8_t value);

// The palette as the display shows it: a short file padded with black, the
// excess of a long one dropped, each component cut to its low 6 bits. What
// was adjusted is added to `warnings` (naming `name`).
std::array<uint8_t, kPaletteBytes> PaletteAsShown(const std::string& bytes, const std::string& name,
                                                  std::vector<std::string>& warnings);

// The 256 colours widened to 8 bits.
std::vector<Rgb> WidenPalette(const std::array<uint8_t, kPaletteBytes>& palette);

std::string PaletteToGpl(const std::array<uint8_t, kPaletteBytes>& palette,
                         const std::string& paletteName);
// A GIMP palette's text to the 768 palette bytes. Fewer than 256 colours
// leave the rest black (a warning); more, or a malformed line, is a
// ToolError naming `name` and the line.
std::string GplToPalette(const std::string& text, const std::string& name,
                         std::vector<std::string>& warnings);

std::string PaletteToSwatchPng(const std::array<uint8_t, kPaletteBytes>& palette);
// Any PNG 16 swatches wide and high (sides multiples of 16): the colour at
// the centre of each swatch.
std::string SwatchPngToPalette(const std::string& pngBytes, const std::string& name);

}  // namespace torveld::tool
