/*
 * Turns draws from the caller's std::mt19937 into test input: map cells, a player position with
 * its angle, and a full set of 320 wall slices. The generator is the one state carried between
 * calls, so a seed gives the same data again only when the functions are called in the same order
 * with the same arguments. RandomSlices also depends on its round index, which picks the heights
 * or their range.
 */
#include "support/random_view.h"

#include <cstdint>
#include <random>

#include "engine/engine_state.h"
#include "render/slice.h"
#include "render/view_painter.h"

namespace torveld::testing {

void RandomMap(std::mt19937& random, bool closed, int16_t* mapGrid) {
  std::uniform_int_distribution<int> pick(0, 99);
  for (int y = 1; y <= 16; ++y) {
    for (int x = 1; x <= 16; ++x) {
      const bool border = x == 1 || x == 16 || y == 1 || y == 16;
      int value = 0;
      const int p = pick(random);
      if (border && closed) {
        value = 1 + p % 9;
      } else if (p >= 65) {
        // Of the 100 picks, 0..64 leave the cell open, 65..88 give 1..8, 89 alone gives 10 + 89 %
        // 7 = 15, and 90..99 give 9.
        value = p >= 90 ? 9 : p == 89 ? 10 + p % 7 : 1 + p % 8;
      }
      mapGrid[y * engine::kGridArraySide + x] = static_cast<int16_t>(value);
    }
  }
}

int16_t RandomCoordinate(std::mt19937& random) {
  std::uniform_int_distribution<int> kind(0, 9), world(0, 1023), any(-32768, 32767), line(0, 16),
      nudge(-2, 2);
  const int k = kind(random);
  if (k < 4) return static_cast<int16_t>(world(random));
  if (k < 6) return static_cast<int16_t>(64 * line(random) + nudge(random));
  // The division leaves 0..127, so this gives 32640..32767.
  if (k < 7) return static_cast<int16_t>(32767 - world(random) / 8);
  return static_cast<int16_t>(any(random));
}

RandomView NextRandomView(std::mt19937& random) {
  std::uniform_int_distribution<int> angle(0, engine::kAngleFull - 1);
  RandomView view{};
  view.playerX = RandomCoordinate(random);
  view.playerY = RandomCoordinate(random);
  view.viewAngle = static_cast<int16_t>(angle(random));
  return view;
}

void RandomSlices(std::mt19937& random, SliceRound kind, int index, render::ViewSlices& slices) {
  std::uniform_int_distribution<int> pick(0, 99), any(-32768, 32767), height(0, 16383),
      small(0, 400);
  const bool plainInStore = kind == SliceRound::kAllPlain || kind == SliceRound::kRunsOfOneHeight;
  for (int c = 0; c < 320; ++c) {
    render::Slice& s = slices[static_cast<size_t>(c)];
    s.screenColumn = static_cast<int16_t>(c);
    const int p = pick(random);
    s.wallTexture = static_cast<int16_t>(p < 80 || plainInStore ? 1 + p % 14
                                         : p < 90               ? 15
                                                                : any(random));
    s.textureColumn = static_cast<int16_t>(p % 3 == 0 && !plainInStore ? any(random) : p % 64);
    // With kEveryHeight, round 3 and column 5 give 2 * 965 = 1930. Every branch gives an even h of
    // at most 32766, so it fits int16_t and h / 2 centres the slice exactly on the horizon.
    const int h = kind == SliceRound::kEveryHeight       ? 2 * ((index * 320 + c) % 16384)
                  : kind == SliceRound::kRunsOfOneHeight ? 2 * ((index * 10 + c / 32) % 501)
                  : index % 4 == 0                       ? 2 * height(random)
                                                         : 2 * (small(random) / 2);
    s.wallHeight = static_cast<int16_t>(h);
    s.wallTop = static_cast<int16_t>(engine::kHorizonRow - h / 2);
    s.wallBottom = static_cast<int16_t>(s.wallTop + h);
    // The other kinds draw nothing here. The three fields are drawn apart, so bottom minus top
    // need no longer equal the height.
    if (kind == SliceRound::kAnyShape && pick(random) < 5) {  // not plain
      s.wallHeight = static_cast<int16_t>(pick(random) < 50 ? any(random) : small(random) - 200);
      s.wallTop = static_cast<int16_t>(pick(random) < 50 ? any(random) : small(random) - 100);
      s.wallBottom = static_cast<int16_t>(pick(random) < 50 ? any(random) : small(random) - 100);
    }
  }
}

}  // namespace torveld::testing
