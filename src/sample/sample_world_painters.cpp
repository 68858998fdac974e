#include "sample/sample_world_painters.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sample/sample_world_noise.h"

namespace torveld::sample {
namespace {

constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

}  // namespace

std::array<uint8_t, kSide * kSide> Resolve(const Canvas& canvas) {
  std::array<uint8_t, kSide * kSide> texels{};
  const PaletteLayout& layout = Layout();
  for (int c = 0; c < kSide; ++c) {
    for (int r = 0; r < kSide; ++r) {
      const std::vector<int>& entries = layout.ramps[canvas.Ramp(c, r)];
      double position = Clamp01(canvas.Shade(c, r)) * (entries.size() - 1) +
                        (kBayer[r & 3][c & 3] + 0.5) / 16.0 - 0.5;
      int i = std::clamp(static_cast<int>(std::floor(position + 0.5)), 0,
                         static_cast<int>(entries.size()) - 1);
      texels[c * kSide + r] = static_cast<uint8_t>(entries[i]);
    }
  }
  return texels;
}

// Stone blocks 32 wide and 16 high in a running bond, with deep joints two
// texels wide. Column 0 of the top course is a joint, so the file header,
// which takes the place of texture 1's first seven texels, lies in a joint.
Canvas StoneBlocks(double light, uint32_t seed) {
  Canvas canvas;
  PaintEach(canvas, [&](int c, int r) -> std::optional<Texel> {
    int course = r / 16, rowIn = r % 16;
    int shifted = Wrap(c - (course % 2) * 16, 64);
    int block = shifted / 32, colIn = shifted % 32;
    if (rowIn < 2 || colIn < 2) {
      return Texel{kJointRamp, Random01(c, r, seed + 7) * light};
    }
    double s = 0.46 + 0.22 * (Random01(course, block, seed) - 0.5);
    s += 0.30 * (Fractal(c, r, 4, 4, 4, seed + 1) - 0.5);
    s += 0.10 * (Random01(c, r, seed + 2) - 0.5);
    if (rowIn == 2) s += 0.16;
    if (colIn == 2) s += 0.08;
    if (rowIn == 15) s -= 0.14;
    if (colIn == 31) s -= 0.10;
    if (Random01(c, r, seed + 3) < 0.035) s -= 0.18;  // pits in the stone
    return Texel{kStoneRamp, s * light};
  });
  return canvas;
}

// Red bricks 16 x 8 in a running bond with light mortar.
Canvas Bricks(double light, uint32_t seed) {
  Canvas canvas;
  PaintEach(canvas, [&](int c, int r) -> std::optional<Texel> {
    int course = r / 8, rowIn = r % 8;
    int shifted = Wrap(c + (course % 2) * 8, 64);
    int brick = shifted / 16, colIn = shifted % 16;
    if (rowIn == 7 || colIn == 15) {
      double s = 0.48 + 0.16 * (Fractal(c, r, 8, 8, 2, seed + 5) - 0.5);
      return Texel{kMortarRamp, s * light};
    }
    double s = 0.52 + 0.20 * (Random01(course, brick, seed) - 0.5);
    if (Random01(course, brick, seed + 1) < 0.14) s -= 0.16;  // a darker, harder-fired brick
    s += 0.16 * (Fractal(c, r, 8, 8, 3, seed + 2) - 0.5);
    s += 0.08 * (Random01(c, r, seed + 3) - 0.5);
    if (rowIn == 0) s += 0.08;
    if (rowIn == 6 || colIn == 14) s -= 0.10;
    return Texel{kBrickRamp, s * light};
  });
  return canvas;
}

// Upright boards 16 wide with grain, knots and nails, and a cross batten.
Canvas WoodPlanks(double light, uint32_t seed) {
  Canvas canvas;
  PaintEach(canvas, [&](int c, int r) -> std::optional<Texel> {
    int board = c / 16, colIn = c % 16;
    // The grain runs along the board and wavers slowly.
    double waver = 3.0 * Noise(r / 16.0, board, 4, 4, seed + 1);
    double ring = (c + waver) / 2.3;
    double grain = std::abs(ring - std::floor(ring) - 0.5) * 2.0;
    double s = 0.50 + 0.16 * (Random01(board, 0, seed) - 0.5);
    s += 0.16 * (grain - 0.5);
    s += 0.10 * (Noise(c / 2.0, r / 8.0, 32, 8, seed + 2) - 0.5);
    // A knot in each board.
    double kx = board * 16 + 4 + 8 * Random01(board, 1, seed);
    double ky = 8 + 46 * Random01(board, 2, seed);
    double dx = (c - kx) / 2.2, dy = (r - ky) / 4.0;
    double d = std::sqrt(dx * dx + dy * dy);
    if (d < 1.0)
      s -= 0.30 * (1.0 - d);
    else if (d < 1.4)
      s += 0.06;
    if (colIn == 0)
      s = 0.10;  // the gap between boards
    else if (colIn == 1)
      s += 0.08;  // the lit edge
    else if (colIn == 15)
      s -= 0.10;  // the shaded edge
    RampId ramp = kWoodRamp;
    // The batten across the boards.
    if (r >= 28 && r <= 34) {
      ramp = kDarkWoodRamp;
      s = 0.50 + 0.10 * (Noise(c / 4.0, r / 2.0, 16, 32, seed + 3) - 0.5);
      if (r == 28) s = 0.22;
      if (r == 29) s += 0.18;
      if (r == 34) s = 0.15;
    }
    // Nails: at the batten and near the top and bottom of each board.
    bool nailColumn = colIn == 7 || colIn == 8;
    bool nailRow = r == 4 || r == 5 || r == 31 || r == 32 || r == 58 || r == 59;
    if (nailColumn && nailRow) {
      ramp = kIronRamp;
      s = (colIn == 7 && (r == 4 || r == 31 || r == 58)) ? 0.9 : 0.25;
    }
    return Texel{ramp, s * light};
  });
  return canvas;
}

// Four riveted steel panels, brushed, with rust running from a few rivets.
Canvas MetalPanels(double light, uint32_t seed) {
  Canvas canvas;
  PaintEach(canvas, [&](int c, int r) -> std::optional<Texel> {
    int colIn = c % 32, rowIn = r % 32, panel = (c / 32) + 2 * (r / 32);
    double s = 0.50 + 0.10 * (Random01(panel, 0, seed) - 0.5);
    s += 0.10 * (Noise(c / 12.0, r, 6, 64, seed + 1) - 0.5);  // brushed across
    s += 0.05 * (Random01(c, r, seed + 2) - 0.5);
    if (colIn == 0 || rowIn == 0)
      s = 0.06;
    else if (colIn <= 2 || rowIn <= 2)
      s += 0.22;
    else if (colIn >= 30 || rowIn >= 30)
      s -= 0.20;
    RampId ramp = kSteelRamp;
    // Rivets near the corners of each panel, lit from the upper left.
    int rx = colIn < 16 ? 6 : 25, ry = rowIn < 16 ? 6 : 25;
    int ddx = colIn - rx, ddy = rowIn - ry;
    if (ddx >= -1 && ddx <= 1 && ddy >= -1 && ddy <= 1) {
      s = 0.55 - 0.18 * (ddx + ddy);
    } else if (ddx >= -1 && ddx <= 1 && ddy >= 2 && ddy <= 12) {
      // Rust running down from some rivets, fading as it goes.
      int rivet = (c / 16) * 4 + r / 16;
      double fade = 1.0 - (ddy - 2) / 11.0;
      if (Random01(rivet, 0, seed + 3) < 0.4 &&
          Random01(c, r, seed + 4) < 0.8 * fade * (ddx == 0 ? 1.0 : 0.45)) {
        ramp = kRustRamp;
        s = 0.30 + 0.25 * Random01(c, r, seed + 5);
      }
    }
    return Texel{ramp, s * light};
  });
  return canvas;
}

// Glazed tiles 8 x 8: cream above, a blue band, teal below.
Canvas Tiles(double light, uint32_t seed) {
  Canvas canvas;
  PaintEach(canvas, [&](int c, int r) -> std::optional<Texel> {
    int colIn = c % 8, rowIn = r % 8, tx = c / 8, ty = r / 8;
    if (colIn == 7 || rowIn == 7) {
      return Texel{kMortarRamp, (0.70 + 0.06 * (Random01(c, r, seed) - 0.5)) * light};
    }
    RampId ramp = ty < 4 ? kCreamRamp : ty == 4 ? kBlueRamp : kTealRamp;
    double s = ty < 4 ? 0.66 : ty == 4 ? 0.48 : 0.52;
    s += 0.10 * (Random01(tx, ty, seed + 1) - 0.5);
    s += 0.05 * (Noise(c / 4.0, r / 4.0, 16, 16, seed + 2) - 0.5);
    if (ty == 4 && (colIn == 3 || colIn == 2) && (rowIn == 3 || rowIn == 2)) {
      ramp = kCreamRamp;  // a small motif in the middle of each band tile
      s = 0.80;
    }
    if ((colIn == 1 && rowIn <= 2) || (rowIn == 1 && colIn <= 2)) s += 0.22;  // the glaze's shine
    if (colIn == 6 || rowIn == 6) s -= 0.08;
    return Texel{ramp, s * light};
  });
  return canvas;
}

// Rounded field stones in sand colours, moss growing in the crevices and
// up from the floor. The stones' centres lie on a jittered 4 x 4 grid, which
// wraps, so the wall tiles without a seam.
Canvas MossyCobbles(double light, uint32_t seed) {
  Canvas canvas;
  double px[16], py[16];
  for (int i = 0; i < 16; ++i) {
    px[i] = (i % 4) * 16 + 3 + 10 * Random01(i, 0, seed);
    py[i] = (i / 4) * 16 + 3 + 10 * Random01(i, 1, seed);
  }
  PaintEach(canvas, [&](int c, int r) -> std::optional<Texel> {
    double d1 = 1e9, d2 = 1e9;
    int nearest = 0;
    for (int i = 0; i < 16; ++i) {
      double dx = std::abs(c - px[i]), dy = std::abs(r - py[i]);
      dx = std::min(dx, 64 - dx);
      dy = std::min(dy, 64 - dy);
      double d = std::sqrt(dx * dx + dy * dy);
      if (d < d1) {
        d2 = d1;
        d1 = d;
        nearest = i;
      } else if (d < d2) {
        d2 = d;
      }
    }
    double edge = d2 - d1;
    double moss = Fractal(c, r, 4, 4, 3, seed + 2) + 0.45 * (r / 63.0) - 0.25;
    if (edge < 1.3) {
      // A crevice: dark earth, or moss where it is damp.
      if (moss > 0.42) return Texel{kMossRamp, (0.12 + 0.16 * Random01(c, r, seed + 3)) * light};
      return Texel{kSandRamp, (0.04 + 0.08 * Random01(c, r, seed + 4)) * light};
    }
    if (edge < 2.3) {
      // The stone's rim turns down into the crevice.
      return Texel{kSandRamp, (0.22 + 0.08 * Random01(c, r, seed + 8)) * light};
    }
    double s = 0.50 + 0.24 * (Random01(nearest, 2, seed) - 0.5);
    s += 0.22 * std::min(1.0, edge / 7.0) - 0.10;  // domed faces
    double toward = (c - px[nearest]) + (r - py[nearest]);
    s -= 0.012 * std::clamp(toward, -8.0, 8.0);  // light from the upper left
    s += 0.12 * (Fractal(c, r, 8, 8, 2, seed + 5) - 0.5);
    RampId ramp = kSandRamp;
    if (moss > 0.62 && edge < 4.5 + 6.0 * (moss - 0.62)) {
      ramp = kMossRamp;
      s = 0.35 + 0.45 * Random01(c, r, seed + 6);
    }
    return Texel{ramp, s * light};
  });
  return canvas;
}

// A torch in an iron bracket on the shaded stone, which it lights around it.
// From the top down: the flame, the iron cup, the wooden handle held by a
// ring in front of a wall plate with two bolts.
Canvas TorchOnStone(uint32_t seed) {
  Canvas canvas = StoneBlocks(kShaded, seed);
  const double cx = 31.5;
  PaintEach(canvas, [&](int c, int r) -> std::optional<Texel> {
    double dx = (c - cx) / 34.0, dy = (r - 14.0) / 40.0;
    double glow = 1.0 - std::sqrt(dx * dx + dy * dy);
    if (glow > 0 && canvas.Ramp(c, r) == kStoneRamp)
      return Texel{kStoneRamp, canvas.Shade(c, r) + 0.55 * glow * glow};
    return std::nullopt;
  });
  PaintEach(canvas, [&](int c, int r) -> std::optional<Texel> {
    double dx = c - cx;
    double side = dx < 0 ? 1.0 : -1.0;  // light from the flame's left
    if (r >= 35 && r <= 37 && std::abs(dx) <= 4.5) {
      return Texel{kIronRamp, r == 35 ? 0.9 : 0.45 + 0.1 * side};
    }
    double handle = 3.2 - (r - 26) * 0.05;
    if (r >= 26 && r <= 46 && std::abs(dx) <= handle) {
      double s = 0.50 + 0.14 * side * std::min(1.0, std::abs(dx) / 2.0) +
                 0.10 * (Noise(c / 1.5, r / 6.0, 43, 11, seed + 9) - 0.5);
      return Texel{kDarkWoodRamp, s};
    }
    if (r >= 32 && r <= 50 && std::abs(dx) <= 5.5) {
      double s = 0.40 + (dx < -4.5 || r == 32 ? 0.35 : 0) + (dx > 4.5 || r == 50 ? -0.25 : 0);
      if ((r == 41 || r == 47) && std::abs(dx) >= 2.5 && std::abs(dx) <= 4.0) s = 0.95;  // bolts
      return Texel{kIronRamp, s};
    }
    double cup = 6.0 - (r - 21) * 0.45;
    if (r >= 21 && r <= 25 && std::abs(dx) <= cup) {
      return Texel{kIronRamp, r == 21 ? 0.95 : 0.45 + 0.15 * side};
    }
    // The flame: a drop, round below and pointed above, leaning a little.
    double lean = 2.0 * (Noise(r / 5.0, 0, 8, 1, seed + 10) - 0.5);
    double fx = dx - lean * (16 - r) / 14.0;
    double inside;
    if (r >= 14 && r <= 22) {
      double ex = fx / 6.5, ey = (r - 14) / 8.0;
      inside = 1.0 - std::sqrt(ex * ex + ey * ey);
    } else if (r >= 1 && r < 14) {
      double halfWidth = 6.5 * (r - 1) / 13.0;
      inside = halfWidth <= 0 ? -1 : 1.0 - std::abs(fx) / halfWidth;
      inside = std::min(inside, (r - 1) / 13.0);
    } else {
      return std::nullopt;
    }
    if (inside <= 0) return std::nullopt;
    return Texel{kFlameRamp,
                 std::min(1.0, 0.22 + 1.3 * inside + 0.08 * (Random01(c, r, seed + 11) - 0.5))};
  });
  return canvas;
}

// An arched window with a stone frame and a sill, set in the shaded brick,
// looking out on the sky.
Canvas WindowInBrick(uint32_t seed) {
  Canvas canvas = Bricks(kShaded, seed);
  const double cx = 31.5, springing = 24.0, half = 11.0;
  PaintEach(canvas, [&](int c, int r) -> std::optional<Texel> {
    double dx = c - cx;
    // Distance outside the glass: negative inside it.
    double outside;
    if (r >= springing) {
      outside = std::abs(dx) - half;
      if (r > 49) outside = std::max(outside, (r - 49.0));
    } else {
      double dy = r - springing;
      outside = std::sqrt(dx * dx + dy * dy) - half;
    }
    if (r >= 50 && r <= 52 && std::abs(dx) <= half + 5) {
      // The sill, lit on top.
      return Texel{kSandRamp, r == 50 ? 0.85 : r == 51 ? 0.6 : 0.35};
    }
    if ((r == 53 || r == 54) && std::abs(dx) <= half + 5) {
      // The sill's shadow.
      return Texel{canvas.Ramp(c, r), canvas.Shade(c, r) - (r == 53 ? 0.16 : 0.08)};
    }
    if (outside >= 0 && outside < 3.0 && r < 50) {
      double s = 0.62 + 0.08 * (Random01(c, r, seed + 11) - 0.5);
      if (outside < 1.0) s -= 0.22;  // the reveal, in shadow
      // The arch's voussoirs: thin joints radiating from the centre.
      if (r < springing) {
        double dy = r - springing;
        double slope = dx / (std::abs(dy) + 0.5);
        double k = slope * 2.2;
        if (std::abs(k - std::floor(k + 0.5)) < 0.12) s -= 0.25;
      }
      return Texel{kSandRamp, s};
    }
    if (outside < 0) {
      // Glass: the sky, deep above and pale near the horizon, with cloud.
      double s = 0.30 + 0.45 * (r - 13) / 37.0;
      double cloud = Fractal(c, r, 4, 8, 3, seed + 12);
      if (cloud > 0.58) s += 0.9 * (cloud - 0.58);
      if (std::abs(dx) < 1.0 || r == 36 || r == 37) {
        return Texel{kIronRamp, (std::abs(dx) < 1.0 && dx < 0) || r == 36 ? 0.55 : 0.2};
      }
      return Texel{kSkyRamp, s};
    }
    return std::nullopt;
  });
  return canvas;
}

}  // namespace torveld::sample
