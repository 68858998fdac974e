// The sample world's texture painters. A texture is painted as (ramp,
// shade) pairs, shade 0 the ramp's darkest entry and 1 its lightest; a 4 x 4
// ordered dither then turns shades into palette entries. Every painter
// describes one texel at a time and PaintEach runs it over the texture, so
// the walk over the 64 x 64 texels is written once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sample/sample_world_palette.h"

namespace torveld::sample {

inline constexpr int kSide = 64;  // texels per texture side

struct Canvas {
  std::array<RampId, kSide * kSide> ramp{};
  std::array<double, kSide * kSide> shade{};
  void Set(int c, int r, RampId id, double s) {
    ramp[c * kSide + r] = id;
    shade[c * kSide + r] = s;
  }
  RampId Ramp(int c, int r) const { return ramp[c * kSide + r]; }
  double Shade(int c, int r) const { return shade[c * kSide + r]; }
};

// What a painter puts at one texel.
struct Texel {
  RampId ramp;
  double shade;
};

// Paint every texel (column c, step r), column by column: `paint(c, r)`
// gives the texel's ramp and shade, or nothing to leave it as it is.
template <class Paint>
void PaintEach(Canvas& canvas, Paint paint) {
  for (int c = 0; c < kSide; ++c) {
    for (int r = 0; r < kSide; ++r) {
      if (std::optional<Texel> texel = paint(c, r)) canvas.Set(c, r, texel->ramp, texel->shade);
    }
  }
}

// The palette entries of a painted texture, texel (c, r) at 64c + r.
std::array<uint8_t, kSide * kSide> Resolve(const Canvas& canvas);

// The light a face receives: faces along x are lit, faces along y shaded,
// which gives corners their edge.
inline constexpr double kLit = 1.0;
inline constexpr double kShaded = 0.66;

// The walls, each in the light given and from its seed.
Canvas StoneBlocks(double light, uint32_t seed);
Canvas Bricks(double light, uint32_t seed);
Canvas WoodPlanks(double light, uint32_t seed);
Canvas MetalPanels(double light, uint32_t seed);
Canvas Tiles(double light, uint32_t seed);
Canvas MossyCobbles(double light, uint32_t seed);
// The feature walls, in shade: a torch on the stone, a window in the brick.
Canvas TorchOnStone(uint32_t seed);
Canvas WindowInBrick(uint32_t seed);

}  // namespace torveld::sample
