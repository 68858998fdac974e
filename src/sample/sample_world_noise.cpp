/*
 * Hashes lattice points to fixed values, blends four of them smoothly in Noise, and sums finer and
 * finer layers of that in Fractal.
 */
#include "sample/sample_world_noise.h"

#include <cmath>

namespace torveld::sample {
namespace {

uint32_t Hash(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

double Fade(double t) {
  return t * t * (3.0 - 2.0 * t);
}

}  // namespace

double Random01(int a, int b, uint32_t seed) {
  // Dropping 8 bits leaves 24, so the largest result is 16777215 / 16777216, still below 1.
  return (Hash(static_cast<uint32_t>(a), static_cast<uint32_t>(b), seed) >> 8) / 16777216.0;
}

int Wrap(int v, int period) {
  // The remainder takes v's sign: -1 with period 4 gives -1, then 3.
  return ((v % period) + period) % period;
}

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

double Fractal(int column, int step, int cellsX, int cellsY, int octaves, uint32_t seed) {
  double sum = 0, weight = 0, amplitude = 1;
  for (int o = 0; o < octaves; ++o) {
    // Cells double with each octave, so whole periods still span 64 texels and the sum tiles.
    int px = cellsX << o, py = cellsY << o;
    sum += amplitude * Noise(column * px / 64.0, step * py / 64.0, px, py, seed + o * 101);
    weight += amplitude;
    amplitude *= 0.5;
  }
  // Three octaves weigh 1.75 together, so dividing returns the sum to Noise's range.
  return sum / weight;
}

double Clamp01(double v) {
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

}  // namespace torveld::sample
