// Numbers without chance for the sample world's textures: an integer hash
// gives every "random" value from its coordinates and a seed. Only +, -, *,
// / and sqrt are used on reals, which IEEE arithmetic rounds the same way
// everywhere, so the bytes do not depend on a maths library.
#pragma once

#include <cstdint>

namespace torveld::sample {

// A value in [0, 1) for the pair (a, b) and the seed.
double Random01(int a, int b, uint32_t seed);

// v modulo period, in 0..period-1 for negative v too.
int Wrap(int v, int period);

// Smooth value noise in [0, 1) on a lattice of periodX x periodY cells, so
// that it tiles: x and y are in lattice units.
double Noise(double x, double y, int periodX, int periodY, uint32_t seed);

// Fractal noise over a 64 x 64 texture, `cellsX` x `cellsY` lattice cells at
// the coarsest octave, tiling in both directions; about [0, 1).
double Fractal(int column, int step, int cellsX, int cellsY, int octaves, uint32_t seed);

double Clamp01(double v);

}  // namespace torveld::sample
