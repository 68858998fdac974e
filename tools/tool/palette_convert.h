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

#include "check/palette_mapping.h"
#include "format/world_format.h"
#include "tool/png_io.h"

namespace torveld::tool {

inline constexpr int kSwatchSize = 16;  // pixels per swatch in an exported picture

std::string PaletteToGpl(const std::array<uint8_t, format::kPaletteBytes>& palette,
                         const std::string& paletteName);
// A GIMP palette's text to the 768 palette bytes. Fewer than 256 colours
// leave the rest black (a warning); more, or a malformed line, is a
// ToolError naming `name` and the line.
std::string GplToPalette(const std::string& text, const std::string& name,
                         std::vector<std::string>& warnings);

std::string PaletteToSwatchPng(const std::array<uint8_t, format::kPaletteBytes>& palette);
// Any PNG 16 swatches wide and high (sides multiples of 16), each swatch of
// one colour: a swatch of two colours is a ToolError naming it. A component
// between the 64 levels of the file is rounded to the nearest, with one
// warning for them all (GplToPalette warns the same way).
std::string SwatchPngToPalette(const std::string& pngBytes, const std::string& name,
                               std::vector<std::string>& warnings);
std::string SwatchPngToPalette(const std::string& pngBytes, const std::string& name);

// `text` without the UTF-8 byte order mark some editors put in front.
std::string WithoutByteOrderMark(const std::string& text);

}  // namespace torveld::tool
