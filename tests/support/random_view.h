// Random views and random slices for the checks of the view's fast paths
// against the reference: the native tests and benchmarks, and the page's
// painter check, built with emscripten into its test module. Plain C++ (no
// test framework), so every check draws the same kinds of views from one
// place.
#pragma once

#include <cstdint>
#include <random>

#include "engine/engine_state.h"
#include "render/slice.h"
#include "render/view_painter.h"

namespace torveld::testing {

// A 16 x 16 map into the grid (17 x 17, row and column 0 left as they are):
// mostly open, walls of 1..9 with 9 (texture 15 on a vertical face, past the
// texture store) more often than the rest, now and then a value past 9; the
// border closed or as random as the inside.
void RandomMap(std::mt19937& random, bool closed, int16_t* mapGrid);

// A coordinate of the player: mostly inside the world, often on or beside a
// grid line (so a face can lie under the feet), now and then near the end of
// the 16-bit range (where the cell edges overflow) or anywhere in it.
int16_t RandomCoordinate(std::mt19937& random);

// A random position and view angle (any of the 1920).
struct RandomView {
  int16_t playerX, playerY, viewAngle;
};
RandomView NextRandomView(std::mt19937& random);

// The kinds of rounds of 320 slices a painter check paints.
enum class SliceRound {
  // Slices of plain shape, textures and texture columns of any kind (past
  // the store too); round i gives column c the even height 2 (320 i + c), so
  // kEveryHeightRounds rounds give every even height 0..32766 a column.
  kEveryHeight,
  // Slices of any shape: mostly plain of random heights, now and then odd,
  // negative and huge heights, tops and bottoms anywhere, textures and
  // texture columns past the store.
  kAnyShape,
  // Plain slices of random heights within the store only, as the ray caster
  // makes them, so whole groups of columns take the painter's common path.
  kAllPlain,
  // Plain slices, each run of 32 columns of one height: round i gives run r
  // the height 2 ((10 i + r) mod 501), so kRunHeightRounds rounds give every
  // even height up to 1000 a whole run.
  kRunsOfOneHeight,
};
inline constexpr int kEveryHeightRounds = (16384 + 319) / 320;
inline constexpr int kRunHeightRounds = (501 + 9) / 10;

// The 320 slices of round `index` of its kind (for kAnyShape and kAllPlain,
// an index divisible by 4 draws heights from the whole range, any other
// heights up to 400).
void RandomSlices(std::mt19937& random, SliceRound kind, int index, render::ViewSlices& slices);

}  // namespace torveld::testing
