// Frames as pictures: the screen written as an 8-bit indexed PNG whose pixel
// values are the frame buffer's palette indices and whose PLTE chunk is the
// current palette, each 6-bit component v widened to (v << 2) | (v >> 4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "display/display.h"

struct z_stream_s;

namespace torveld::capture {

// The largest width or height the encoder takes.
inline constexpr int kMaxPngSide = 16384;

// Turns indexed pictures into PNG files in memory, one after another with the
// same zlib compressor, reset between pictures rather than built anew.
//
// A frame is mostly long runs of one index (ceiling, floor, the texels of a
// near wall) and rows much like the row above, so every row but the first is
// stored as its difference from the row above (the Up filter) and deflate
// looks only for runs (Z_RLE) at its fastest level: several times faster
// than a full match search, for files about a sixth larger.
class PngEncoder {
 public:
  PngEncoder();
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // The whole file for `width` x `height` indices (row by row) and `palette`.
  // The bytes stay valid until the next call. Throws std::invalid_argument
  // for a side outside 1..kMaxPngSide.
  const std::vector<uint8_t>& Encode(const uint8_t* pixels, int width, int height,
                                     const display::Palette& palette);

 private:
  z_stream_s* stream_;
  std::vector<uint8_t> filtered_;  // the rows, each behind its filter byte
  std::vector<uint8_t> file_;
};

// Write `width` x `height` indexed pixels with `palette` to `path`, through
// the one atomic write (an existing file is replaced). Returns false, with
// errno set and no partial file left behind, when the file cannot be
// written.
bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height,
                     const display::Palette& palette);

// The display's current screen, 320 x 200.
bool CaptureScreen(const display::Display& display, const std::string& path);

}  // namespace torveld::capture
