// The rules of casting one column's ray, written once for every walker: the
// reference caster (ray_caster.cpp, in the engine's arithmetic), the
// portable double walks (ray_caster_portable.cpp) and the AVX2 walks
// (ray_caster_avx2.cpp, which takes each rule's cases here and picks one per
// lane). What differs between them is only the arithmetic the crossings and
// distances are formed in; which lines a walk crosses, where it starts, what
// a hit shows and how a height becomes a slice are these.
//
// Internal linkage on purpose: the AVX2 file is built for AVX2, and an
// inline function it shared with the other files could have its AVX2 copy
// picked by the linker for them.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace torveld::render::rules {

// The walk across horizontal grid lines moves toward +y below half a turn;
// the walk across vertical ones toward -x from a quarter turn to three
// quarters.
[[maybe_unused]] static constexpr bool TowardPlusY(int32_t angle) {
  return angle < engine::kAngleHalf;
}
[[maybe_unused]] static constexpr bool TowardMinusX(int32_t angle) {
  return angle >= engine::kAngleQuarter && angle < engine::kAngleThreeQuarters;
}

// The edges of the player's cell and their distances from the player, as a
// frame holds them (any integer type).
template <typename Integer>
struct CellEdges {
  Integer cellTop, cellBottom, cellLeft, cellRight;
  Integer dyTop, dyBottom, dxLeft, dxRight;
};

// Where one walk starts: the grid line beside the player on the side the ray
// moves toward, the player's distance to it along the walk's axis, the step
// from line to line, and the offset from the line's cell to the cell beyond
// it (-1 moving toward -y or -x: the cell beyond is the one before the line).
struct LineWalk {
  int32_t line, distance, step, offset;
};

template <typename Integer>
[[maybe_unused]] static constexpr LineWalk AcrossHorizontalLines(bool towardPlusY,
                                                                 const CellEdges<Integer>& e) {
  return towardPlusY ? LineWalk{e.cellBottom, e.dyBottom, engine::kCellHeight, 0}
                     : LineWalk{e.cellTop, e.dyTop, -engine::kCellHeight, -1};
}
template <typename Integer>
[[maybe_unused]] static constexpr LineWalk AcrossVerticalLines(bool towardMinusX,
                                                               const CellEdges<Integer>& e) {
  return towardMinusX ? LineWalk{e.cellLeft, e.dxLeft, -engine::kCellWidth, -1}
                      : LineWalk{e.cellRight, e.dxRight, engine::kCellWidth, 0};
}

// A wall met across a vertical line shows the cell's value plus this.
inline constexpr int32_t kVerticalFaceTexture = 6;

// The nearer hit is shown, equal distances (a ray through a corner) and a
// column where neither walk hit (both at kNoHitDistance) taking the
// vertical-line hit; each walker compares in its own arithmetic. A walk that
// hit nothing shows the texture its kind's previous hit left: the textures
// carry from column to column (CarryTextures in ray_caster.cpp).

// The texture column of a hit: the floor of the intercept (along the face)
// modulo 64, with the sign of the dividend, from whichever side the face is
// seen. The reference forms it with the engine's remainder, which is this.
[[maybe_unused]] static constexpr int32_t TextureColumnOf(int32_t flooredIntercept) {
  const int32_t magnitude =
      (flooredIntercept < 0 ? -flooredIntercept : flooredIntercept) & (engine::kCellWidth - 1);
  return flooredIntercept < 0 ? -magnitude : magnitude;
}
static_assert(engine::kCellWidth == 64 && TextureColumnOf(-65) == -1 && TextureColumnOf(127) == 63);

// A slice's height of 0 or more is the rounded quotient made even: the
// reference's h - h mod 2, for such heights.
[[maybe_unused]] static constexpr int32_t EvenHeight(int32_t height) {
  return height & ~1;
}

// A slice of an even height h lies on rows 100 - h / 2 .. that + h (h / 2
// is exact, a shift).
[[maybe_unused]] static constexpr int32_t SliceTop(int32_t evenHeight) {
  return engine::kHorizonRow - (evenHeight >> 1);
}
static_assert(SliceTop(-32768) == 16484 && SliceTop(32766) == -16283);

}  // namespace torveld::render::rules
