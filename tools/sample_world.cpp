#include "sample_world.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "file_io.h"
#include "texture_sheet.h"
#include "tool_error.h"

namespace torveld::tool {
namespace {

// ---------------------------------------------------------------------------
// The map. The player starts at the top of a torch-lit stone hall in the
// north-west, facing south down it. The hall meets a corridor running east
// past a wooden study to a brick gallery with windows on its east wall; to
// the south lie a steel workshop, a tiled bath in the east and a mossy
// cellar in the south-east corner.
//
// Torches (7) sit in north-south runs of stone (1) and windows (8) in
// north-south runs of brick (2): their faces along y then show the torch and
// the window set into the same shaded stone or brick as their neighbours.
constexpr const char* kSampleMapRows[16] = {
    "1111111111222222",  //
    "1A01333333200002",  //
    "1001300003200008",  //
    "7007300003022002",  //
    "1001300003000002",  //
    "1001330333022008",  //
    "7000000000000002",  //
    "1001110111220222",  //
    "1007000001500005",  //
    "4440000001500005",  //
    "4000000001550555",  //
    "4004440000000005",  //
    "4004000006660666",  //
    "4000000006000006",  //
    "4000040000000006",  //
    "4444444444666666",  //
};

// ---------------------------------------------------------------------------
// Numbers without chance: an integer hash gives every "random" value from its
// coordinates and a seed. Only +, -, *, / and sqrt are used on reals, which
// IEEE arithmetic rounds the same way everywhere, so the bytes do not depend
// on a maths library.

uint32_t Hash(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

// A value in [0, 1).
double Random01(int a, int b, uint32_t seed) {
  return (Hash(static_cast<uint32_t>(a), static_cast<uint32_t>(b), seed) >> 8) / 16777216.0;
}

int Wrap(int v, int period) {
  return ((v % period) + period) % period;
}

double Fade(double t) {
  return t * t * (3.0 - 2.0 * t);
}

// Smooth value noise in [0, 1) on a lattice of periodX x periodY cells, so
// that it tiles: x and y are in lattice units.
double Noise(double x, double y, int periodX, int periodY, uint32_t seed) {
  int ix = static_cast<int>(std::floor(x));
  int iy = static_cast<int>(std::floor(y));
  double fx = Fade(x - ix), fy = Fade(y - iy);
  int x0 = Wrap(ix, periodX), x1 = Wrap(ix + 1, periodX);
  int y0 = Wrap(iy, periodY), y1 = Wrap(iy + 1, periodY);
  double a = Random01(x0, y0, seed), b = Random01(x1, y0, seed);
  double c = Random01(x0, y1, seed), d = Random01(x1, y1, seed);
  double top = a + (b - a) * fx, bottom = c + (d - c) * fx;
  return top + (bottom - top) * fy;
}

// Fractal noise over a 64 x 64 texture, `cells` lattice cells across at the
// coarsest octave, tiling in both directions; about [0, 1).
double Fractal(int column, int step, int cellsX, int cellsY, int octaves, uint32_t seed) {
  double sum = 0, weight = 0, amplitude = 1;
  for (int o = 0; o < octaves; ++o) {
    int px = cellsX << o, py = cellsY << o;
    sum += amplitude * Noise(column * px / 64.0, step * py / 64.0, px, py, seed + o * 101);
    weight += amplitude;
    amplitude *= 0.5;
  }
  return sum / weight;
}

double Clamp01(double v) {
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

// ---------------------------------------------------------------------------
// The palette: sixteen rows of sixteen entries. Most rows are ramps of one
// material from dark to light; the entries the viewer gives a fixed role
// (0, 36, 120, 160, 161, 215) and the header bytes of the texture file (see
// kJointRamp) are set by hand and left out of the ramps around them.

struct Colour {
  double r, g, b;  // 0..63
};

enum RampId {
  kGreyRamp,
  kStoneRamp,
  kBrickRamp,
  kMortarRamp,
  kWoodRamp,
  kDarkWoodRamp,
  kSteelRamp,
  kRustRamp,
  kTealRamp,
  kCreamRamp,
  kMossRamp,
  kSandRamp,
  kFlameRamp,
  kSkyRamp,
  kJointRamp,
  kIronRamp,
  kBlueRamp,
  kRampCount
};

struct RampRecipe {
  RampId id;
  int row;
  std::vector<Colour> stops;  // evenly spread from the darkest to the lightest entry
};

constexpr int kCeilingColour = 36;
constexpr int kFloorColour = 215;

// The six header bytes that are palette indices of texture 1 column 0
// (0xFD, the segment and offset bytes, 0xE0 of the length; its 0x00 is
// black): the joints of texture 1 are drawn with exactly these entries.
constexpr uint16_t kHeaderSegment = 0xE2E1;
constexpr uint16_t kHeaderOffset = 0xE4E3;
constexpr int kJointEntries[6] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xFD};

struct PaletteLayout {
  std::array<Colour, 256> colours{};
  std::array<std::vector<int>, kRampCount> ramps;
};

bool IsFixedEntry(int e) {
  if (e == 0 || e == kCeilingColour || e == kFloorColour || e == 120 || e == 160 || e == 161) {
    return true;
  }
  return std::find(std::begin(kJointEntries), std::end(kJointEntries), e) !=
         std::end(kJointEntries);
}

Colour Mix(const Colour& a, const Colour& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour StopAt(const std::vector<Colour>& stops, double t) {
  double position = t * (stops.size() - 1);
  size_t i = std::min(static_cast<size_t>(position), stops.size() - 2);
  return Mix(stops[i], stops[i + 1], position - i);
}

// Colours in 8-bit terms, the way a designer picks them.
Colour C8(double r, double g, double b) {
  return {r * 63 / 255, g * 63 / 255, b * 63 / 255};
}

const PaletteLayout& Layout() {
  static const PaletteLayout layout = [] {
    PaletteLayout p;
    const std::vector<RampRecipe> recipes = {
        {kGreyRamp, 0, {C8(14, 14, 14), C8(120, 120, 120), C8(245, 245, 245)}},
        {kStoneRamp, 1, {C8(28, 29, 34), C8(104, 106, 112), C8(170, 170, 168), C8(226, 224, 216)}},
        {kBrickRamp, 2, {C8(48, 16, 12), C8(124, 44, 30), C8(172, 78, 50), C8(222, 140, 104)}},
        {kMortarRamp, 3, {C8(58, 56, 54), C8(138, 134, 128), C8(204, 198, 186)}},
        {kWoodRamp, 4, {C8(38, 20, 8), C8(104, 62, 28), C8(160, 108, 56), C8(222, 172, 110)}},
        {kDarkWoodRamp, 5, {C8(22, 10, 6), C8(76, 36, 20), C8(140, 78, 46), C8(196, 132, 88)}},
        {kSteelRamp, 6, {C8(18, 22, 30), C8(78, 88, 104), C8(146, 158, 174), C8(222, 230, 240)}},
        {kRustRamp, 7, {C8(46, 18, 6), C8(130, 66, 22), C8(196, 124, 52), C8(240, 200, 120)}},
        {kTealRamp, 8, {C8(8, 34, 40), C8(24, 96, 104), C8(70, 158, 160), C8(170, 228, 222)}},
        {kCreamRamp, 9, {C8(100, 92, 70), C8(196, 184, 150), C8(250, 242, 216)}},
        {kMossRamp, 10, {C8(18, 30, 10), C8(56, 92, 28), C8(110, 150, 50), C8(176, 208, 100)}},
        {kSandRamp, 11, {C8(58, 44, 28), C8(136, 110, 74), C8(196, 168, 120), C8(244, 226, 184)}},
        {kFlameRamp, 12, {C8(90, 14, 0), C8(210, 70, 0), C8(255, 170, 20), C8(255, 248, 200)}},
        {kSkyRamp, 13, {C8(14, 26, 66), C8(54, 102, 176), C8(120, 170, 230), C8(220, 236, 255)}},
        {kIronRamp, 14, {C8(40, 40, 46), C8(84, 84, 94), C8(140, 140, 152)}},
        {kBlueRamp, 15, {C8(10, 14, 48), C8(36, 56, 140), C8(90, 120, 210), C8(190, 210, 250)}},
    };
    for (const RampRecipe& recipe : recipes) {
      std::vector<int> entries;
      for (int e = recipe.row * 16; e < recipe.row * 16 + 16; ++e) {
        if (!IsFixedEntry(e)) entries.push_back(e);
      }
      for (size_t i = 0; i < entries.size(); ++i) {
        p.colours[entries[i]] = StopAt(recipe.stops, static_cast<double>(i) / (entries.size() - 1));
      }
      p.ramps[recipe.id] = entries;
    }
    // The joints of the stone blocks: deep, nearly black greys.
    for (int i = 0; i < 6; ++i) {
      p.colours[kJointEntries[i]] = {4.0 + i, 4.0 + i, 6.0 + i};
      p.ramps[kJointRamp].push_back(kJointEntries[i]);
    }
    p.colours[0] = {0, 0, 0};
    p.colours[kCeilingColour] = C8(50, 56, 72);  // dusk slate
    p.colours[kFloorColour] = C8(92, 80, 66);    // worn flagstone brown
    p.colours[160] = C8(255, 204, 64);           // title gold
    p.colours[120] = C8(128, 208, 255);          // title sky blue
    p.colours[161] = C8(250, 244, 220);          // wait message ivory
    return p;
  }();
  return layout;
}

// ---------------------------------------------------------------------------
// Textures are painted as (ramp, shade) pairs, shade 0 the ramp's darkest
// entry and 1 its lightest; a 4 x 4 ordered dither turns shades into entries.

struct Canvas {
  std::array<RampId, 4096> ramp{};
  std::array<double, 4096> shade{};
  void Set(int c, int r, RampId id, double s) {
    ramp[c * 64 + r] = id;
    shade[c * 64 + r] = s;
  }
  double& Shade(int c, int r) { return shade[c * 64 + r]; }
};

constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

std::array<uint8_t, 4096> Resolve(const Canvas& canvas) {
  std::array<uint8_t, 4096> texels{};
  const PaletteLayout& layout = Layout();
  for (int c = 0; c < 64; ++c) {
    for (int r = 0; r < 64; ++r) {
      const std::vector<int>& entries = layout.ramps[canvas.ramp[c * 64 + r]];
      double position = Clamp01(canvas.shade[c * 64 + r]) * (entries.size() - 1) +
                        (kBayer[r & 3][c & 3] + 0.5) / 16.0 - 0.5;
      int i = std::clamp(static_cast<int>(std::floor(position + 0.5)), 0,
                         static_cast<int>(entries.size()) - 1);
      texels[c * 64 + r] = static_cast<uint8_t>(entries[i]);
    }
  }
  return texels;
}

// The light a face receives: faces along x are lit, faces along y shaded,
// which gives corners their edge.
constexpr double kLit = 1.0;
constexpr double kShaded = 0.66;

// Stone blocks 32 wide and 16 high in a running bond, with deep joints two
// texels wide. Column 0 of the top course is a joint, so the file header,
// which takes the place of texture 1's first seven texels, lies in a joint.
Canvas StoneBlocks(double light, uint32_t seed) {
  Canvas canvas;
  for (int c = 0; c < 64; ++c) {
    for (int r = 0; r < 64; ++r) {
      int course = r / 16, rowIn = r % 16;
      int shifted = Wrap(c - (course % 2) * 16, 64);
      int block = shifted / 32, colIn = shifted % 32;
      if (rowIn < 2 || colIn < 2) {
        canvas.Set(c, r, kJointRamp, Random01(c, r, seed + 7) * light);
        continue;
      }
      double s = 0.46 + 0.22 * (Random01(course, block, seed) - 0.5);
      s += 0.30 * (Fractal(c, r, 4, 4, 4, seed + 1) - 0.5);
      s += 0.10 * (Random01(c, r, seed + 2) - 0.5);
      if (rowIn == 2) s += 0.16;
      if (colIn == 2) s += 0.08;
      if (rowIn == 15) s -= 0.14;
      if (colIn == 31) s -= 0.10;
      if (Random01(c, r, seed + 3) < 0.035) s -= 0.18;  // pits in the stone
      canvas.Set(c, r, kStoneRamp, s * light);
    }
  }
  return canvas;
}

// Red bricks 16 x 8 in a running bond with light mortar.
Canvas Bricks(double light, uint32_t seed) {
  Canvas canvas;
  for (int c = 0; c < 64; ++c) {
    for (int r = 0; r < 64; ++r) {
      int course = r / 8, rowIn = r % 8;
      int shifted = Wrap(c + (course % 2) * 8, 64);
      int brick = shifted / 16, colIn = shifted % 16;
      if (rowIn == 7 || colIn == 15) {
        double s = 0.48 + 0.16 * (Fractal(c, r, 8, 8, 2, seed + 5) - 0.5);
        canvas.Set(c, r, kMortarRamp, s * light);
        continue;
      }
      double s = 0.52 + 0.20 * (Random01(course, brick, seed) - 0.5);
      if (Random01(course, brick, seed + 1) < 0.14) s -= 0.16;  // a darker, harder-fired brick
      s += 0.16 * (Fractal(c, r, 8, 8, 3, seed + 2) - 0.5);
      s += 0.08 * (Random01(c, r, seed + 3) - 0.5);
      if (rowIn == 0) s += 0.08;
      if (rowIn == 6 || colIn == 14) s -= 0.10;
      canvas.Set(c, r, kBrickRamp, s * light);
    }
  }
  return canvas;
}

// Upright boards 16 wide with grain, knots and nails, and a cross batten.
Canvas WoodPlanks(double light, uint32_t seed) {
  Canvas canvas;
  for (int c = 0; c < 64; ++c) {
    for (int r = 0; r < 64; ++r) {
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
      canvas.Set(c, r, ramp, s * light);
    }
  }
  return canvas;
}

// Four riveted steel panels, brushed, with rust running from a few rivets.
Canvas MetalPanels(double light, uint32_t seed) {
  Canvas canvas;
  for (int c = 0; c < 64; ++c) {
    for (int r = 0; r < 64; ++r) {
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
      canvas.Set(c, r, ramp, s * light);
    }
  }
  return canvas;
}

// Glazed tiles 8 x 8: cream above, a blue band, teal below.
Canvas Tiles(double light, uint32_t seed) {
  Canvas canvas;
  for (int c = 0; c < 64; ++c) {
    for (int r = 0; r < 64; ++r) {
      int colIn = c % 8, rowIn = r % 8, tx = c / 8, ty = r / 8;
      if (colIn == 7 || rowIn == 7) {
        canvas.Set(c, r, kMortarRamp, (0.70 + 0.06 * (Random01(c, r, seed) - 0.5)) * light);
        continue;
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
      canvas.Set(c, r, ramp, s * light);
    }
  }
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
  for (int c = 0; c < 64; ++c) {
    for (int r = 0; r < 64; ++r) {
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
        if (moss > 0.42)
          canvas.Set(c, r, kMossRamp, (0.12 + 0.16 * Random01(c, r, seed + 3)) * light);
        else
          canvas.Set(c, r, kSandRamp, (0.04 + 0.08 * Random01(c, r, seed + 4)) * light);
        continue;
      }
      if (edge < 2.3) {
        // The stone's rim turns down into the crevice.
        canvas.Set(c, r, kSandRamp, (0.22 + 0.08 * Random01(c, r, seed + 8)) * light);
        continue;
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
      canvas.Set(c, r, ramp, s * light);
    }
  }
  return canvas;
}

// A torch in an iron bracket on the shaded stone, which it lights around it.
// From the top down: the flame, the iron cup, the wooden handle held by a
// ring in front of a wall plate with two bolts.
Canvas TorchOnStone(uint32_t seed) {
  Canvas canvas = StoneBlocks(kShaded, seed);
  const double cx = 31.5;
  for (int c = 0; c < 64; ++c) {
    for (int r = 0; r < 64; ++r) {
      double dx = (c - cx) / 34.0, dy = (r - 14.0) / 40.0;
      double glow = 1.0 - std::sqrt(dx * dx + dy * dy);
      if (glow > 0 && canvas.ramp[c * 64 + r] == kStoneRamp)
        canvas.Shade(c, r) += 0.55 * glow * glow;
    }
  }
  for (int c = 0; c < 64; ++c) {
    for (int r = 0; r < 64; ++r) {
      double dx = c - cx;
      double side = dx < 0 ? 1.0 : -1.0;  // light from the flame's left
      if (r >= 35 && r <= 37 && std::abs(dx) <= 4.5) {
        canvas.Set(c, r, kIronRamp, r == 35 ? 0.9 : 0.45 + 0.1 * side);
        continue;
      }
      double handle = 3.2 - (r - 26) * 0.05;
      if (r >= 26 && r <= 46 && std::abs(dx) <= handle) {
        double s = 0.50 + 0.14 * side * std::min(1.0, std::abs(dx) / 2.0) +
                   0.10 * (Noise(c / 1.5, r / 6.0, 43, 11, seed + 9) - 0.5);
        canvas.Set(c, r, kDarkWoodRamp, s);
        continue;
      }
      if (r >= 32 && r <= 50 && std::abs(dx) <= 5.5) {
        double s = 0.40 + (dx < -4.5 || r == 32 ? 0.35 : 0) + (dx > 4.5 || r == 50 ? -0.25 : 0);
        if ((r == 41 || r == 47) && std::abs(dx) >= 2.5 && std::abs(dx) <= 4.0) s = 0.95;  // bolts
        canvas.Set(c, r, kIronRamp, s);
        continue;
      }
      double cup = 6.0 - (r - 21) * 0.45;
      if (r >= 21 && r <= 25 && std::abs(dx) <= cup) {
        canvas.Set(c, r, kIronRamp, r == 21 ? 0.95 : 0.45 + 0.15 * side);
        continue;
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
        continue;
      }
      if (inside > 0) {
        double heat = std::min(1.0, 0.22 + 1.3 * inside + 0.08 * (Random01(c, r, seed + 11) - 0.5));
        canvas.Set(c, r, kFlameRamp, heat);
      }
    }
  }
  return canvas;
}

// An arched window with a stone frame and a sill, set in the shaded brick,
// looking out on the sky.
Canvas WindowInBrick(uint32_t seed) {
  Canvas canvas = Bricks(kShaded, seed);
  const double cx = 31.5, springing = 24.0, half = 11.0;
  for (int c = 0; c < 64; ++c) {
    for (int r = 0; r < 64; ++r) {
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
        canvas.Set(c, r, kSandRamp, r == 50 ? 0.85 : r == 51 ? 0.6 : 0.35);
        continue;
      }
      if ((r == 53 || r == 54) && std::abs(dx) <= half + 5) {
        canvas.Shade(c, r) -= r == 53 ? 0.16 : 0.08;  // the sill's shadow
        continue;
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
        canvas.Set(c, r, kSandRamp, s);
        continue;
      }
      if (outside < 0) {
        // Glass: the sky, deep above and pale near the horizon, with cloud.
        double s = 0.30 + 0.45 * (r - 13) / 37.0;
        double cloud = Fractal(c, r, 4, 8, 3, seed + 12);
        if (cloud > 0.58) s += 0.9 * (cloud - 0.58);
        if (std::abs(dx) < 1.0 || r == 36 || r == 37) {
          canvas.Set(c, r, kIronRamp, (std::abs(dx) < 1.0 && dx < 0) || r == 36 ? 0.55 : 0.2);
          continue;
        }
        canvas.Set(c, r, kSkyRamp, s);
      }
    }
  }
  return canvas;
}

void PutTexture(std::string& file, int texture, const std::array<uint8_t, 4096>& texels) {
  for (size_t i = 0; i < 4096; ++i) {
    file[(texture - 1) * kTextureBytes + i] = static_cast<char>(texels[i]);
  }
}

}  // namespace

std::string SampleMap() {
  std::string map;
  for (const char* row : kSampleMapRows) {
    map += row;
    map += "\r\n";
  }
  return map;
}

std::string SamplePalette() {
  std::string bytes;
  for (const Colour& colour : Layout().colours) {
    for (double v : {colour.r, colour.g, colour.b}) {
      bytes.push_back(static_cast<char>(std::clamp(static_cast<int>(std::floor(v + 0.5)), 0, 63)));
    }
  }
  return bytes;
}

std::string SampleTextures() {
  std::string file(kTextureFileBytes, '\0');
  PutTexture(file, 1, Resolve(StoneBlocks(kLit, 100)));
  PutTexture(file, 2, Resolve(Bricks(kLit, 200)));
  PutTexture(file, 3, Resolve(WoodPlanks(kLit, 300)));
  PutTexture(file, 4, Resolve(MetalPanels(kLit, 400)));
  PutTexture(file, 5, Resolve(Tiles(kLit, 500)));
  PutTexture(file, 6, Resolve(MossyCobbles(kLit, 600)));
  // The faces along y: the same walls in shade. 7 and 8 also serve as the
  // faces along x of values 7 and 8, whose faces along y, 13 and 14, add the
  // torch and the window to the same shaded stone and brick.
  PutTexture(file, 7, Resolve(StoneBlocks(kShaded, 100)));
  PutTexture(file, 8, Resolve(Bricks(kShaded, 200)));
  PutTexture(file, 9, Resolve(WoodPlanks(kShaded, 300)));
  PutTexture(file, 10, Resolve(MetalPanels(kShaded, 400)));
  PutTexture(file, 11, Resolve(Tiles(kShaded, 500)));
  PutTexture(file, 12, Resolve(MossyCobbles(kShaded, 600)));
  PutTexture(file, 13, Resolve(TorchOnStone(100)));
  PutTexture(file, 14, Resolve(WindowInBrick(200)));
  // The header takes the place of texture 1's first seven texels, all in
  // the joint at the top of column 0, and reads as joint colours there.
  file.replace(0, kTextureHeaderBytes, TextureHeader(kHeaderSegment, kHeaderOffset));
  return file;
}

std::vector<WorldFile> SampleWorld() {
  return {{"MAP.DAT", SampleMap()},
          {"TEXTURE.PAL", SamplePalette()},
          {"TEXTURE.DAT", SampleTextures()}};
}

std::vector<SampleFileWritten> WriteSampleWorld(const std::string& directory,
                                                const world::WriteOptions& options) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) throw ToolError(directory + ": cannot create the directory: " + error.message());
  std::vector<WorldFile> files = SampleWorld();
  std::vector<SampleFileWritten> written;
  std::vector<std::string> present;
  for (const WorldFile& file : files) {
    std::string path = (std::filesystem::path(directory) / file.name).string();
    written.push_back({path, {}});
    try {
      world::CheckWriteTarget(path, options);
    } catch (const world::FileError& refusal) {
      if (refusal.kind() != world::FileError::Kind::kExists) throw;
      present.push_back(path);
    }
  }
  if (!present.empty()) {
    std::string list;
    for (const std::string& path : present) list += (list.empty() ? "" : ", ") + path;
    throw ToolError(list + (present.size() == 1 ? ": already exists" : ": already exist") +
                    "; nothing written (use --force to replace)");
  }
  for (size_t i = 0; i < files.size(); ++i)
    written[i].result = world::WriteFileAtomically(written[i].path, files[i].bytes, options);
  return written;
}

}  // namespace torveld::tool
