// The rays of a frame's columns in double arithmetic where that provably
// gives what the evaluation format gives: eight at a time on processors with
// AVX2, one at a time on any other. A column where it cannot be shown is
// marked, and the ray caster casts that one itself, in its turn, with the
// frame's values as they stand there.
//
// Why double arithmetic gives the same singles. Every real the walks store
// is an exact result r of one or two singles and 16-bit integers, rounded
// once to the evaluation format (64-bit significand) and then to single. The
// midpoints between neighbouring singles have 25 significant bits, so they
// are doubles and evaluation-format values alike. Rounding r to 64 bits can
// land on such a midpoint m only when r lies within half a 64-bit unit of
// it, and then rounding r to 53 bits lands on m too. So wherever the double
// nearest r is not a midpoint, neither is the 64-bit value, both lie on the
// same side of every midpoint as r, and both round to the single nearest r.
// The walks therefore take a sum or product of singles and integers in
// double, and accept it when the double is no midpoint and the single is
// normal, zero, and finite. A difference that feeds a product must be exact
// in double (shown so, or checked). The quotient of two singles is either a
// half-integer or at least 2^-25 away from every half-integer, far more than
// a double's error at the heights that matter, so its double rounds to the
// same height.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "engine/engine_state.h"
#include "render/render_constants.h"
#include "render/slice.h"

namespace torveld::render {

struct RayEnd;  // ray_caster.h

// What both walkers derive from the engine's constants and the single
// format; the constants themselves they name where they use them.
namespace walks {
constexpr int32_t kCellShift = 6;  // a coordinate's cell: the coordinate >> 6
static_assert(engine::kCellWidth == 1 << kCellShift && engine::kCellHeight == 1 << kCellShift);
constexpr double kSmallestNormalSingle = 1.17549435082228750797e-38;  // 2^-126
}  // namespace walks

// The frame's values that all columns share, and the engine's tables.
struct WalkFrame {
  int32_t playerX, playerY;
  int32_t cellTop, cellBottom, cellLeft, cellRight;
  int32_t dyTop, dyBottom, dxLeft, dxRight;
  int32_t firstRayAngle;  // 0..1919; column c looks along firstRayAngle + c, wrapped at 1920
  const float* tangent;
  const float* cotangent;
  const float* yAdvance;
  const float* xAdvance;
  const float* columnScale;
  const float* secant;
  const float* cosecant;
  const int16_t* grid;  // 17 x 17
  // Where the portable walks record the 320 columns' ray ends as the
  // reference caster does (the view cache's rayEnds), or none; right for the
  // columns before the first one they cannot show exact.
  RayEnd* rayEnds = nullptr;
};

// What the columns' walks found besides their slices. A slice's texture is
// the hit's cell (+ 6 on a vertical line) or, for a walk without a hit, the
// texture that walk's previous hit left.
struct WalkResults {
  static constexpr uint8_t kHorizontalHit = 1, kVerticalHit = 2;
  static constexpr uint8_t kHorizontalChosen = 4;    // the slice shows the horizontal face
  static constexpr uint8_t kExact = 8;               // else the ray caster casts the column itself
  int16_t horizontalTexture[display::kScreenWidth];  // where the walk hit
  int16_t verticalTexture[display::kScreenWidth];
  uint8_t flags[display::kScreenWidth];
};

// The texture carry, the one rule every walker and the ray caster follow:
// the texture column `column` shows is its chosen kind's, and of each kind
// (horizontal, vertical) the texture is the column's own walk's where that
// walk hit, else the one the kind's last hit before left, else the one the
// frame began with. The two carried textures go in as the columns before
// left them and come out as this one leaves them.
//
// Without branches: whether a walk hits is as unforeseeable as the walls, so
// each choice is a mask of all ones or none (a branch mispredicted at every
// other column would cost more than the walk of eight columns it follows).
// Internal linkage, as the casting rules (cast_rules.h): the AVX2 walker's
// file has its own copy.
[[maybe_unused]] static inline int16_t CarryTexture(const WalkResults& results, int32_t column,
                                                    int16_t& horizontalTexture,
                                                    int16_t& verticalTexture) {
  const uint32_t flags = results.flags[column];
  const auto where = [flags](uint32_t bit) {  // all ones where the flag is set
    return static_cast<uint16_t>(-static_cast<int32_t>((flags & bit) != 0));
  };
  const uint16_t horizontalHit = where(WalkResults::kHorizontalHit);
  const uint16_t verticalHit = where(WalkResults::kVerticalHit);
  const uint16_t horizontalChosen = where(WalkResults::kHorizontalChosen);
  const auto select = [](uint16_t mask, int16_t whenSet, int16_t otherwise) {
    return static_cast<int16_t>((static_cast<uint16_t>(whenSet) & mask) |
                                (static_cast<uint16_t>(otherwise) & ~mask));
  };
  horizontalTexture = select(horizontalHit, results.horizontalTexture[column], horizontalTexture);
  verticalTexture = select(verticalHit, results.verticalTexture[column], verticalTexture);
  return select(horizontalChosen, horizontalTexture, verticalTexture);
}

// A walker makes the slices of columns 0..319 but their textures, and the
// results beside them; a column it cannot show exact is marked (its slice is
// made again by the ray caster). It may carry the textures itself through
// the exact columns it begins with, starting from the two given: it returns
// how many columns it carried (their slices' textures set) and leaves the
// two textures as those columns left them. The ray caster carries the rest
// (CarryTextures in ray_caster.cpp).
//
// One column at a time in plain C++, for any processor; it carries the
// textures up to the first column not shown exact (320 for none).
int32_t WalkColumnsPortable(const WalkFrame& frame, int16_t& horizontalTexture,
                            int16_t& verticalTexture, Slice* slices, WalkResults& results);

#if defined(TORVELD_AVX2_VIEW)
// Eight columns at a time; after each eight it carries their textures by
// CarryTexture, up to the first column not shown exact (320 for none). Call
// only where the processor has AVX2.
int32_t WalkColumnsAvx2(const WalkFrame& frame, int16_t& horizontalTexture,
                        int16_t& verticalTexture, Slice* slices, WalkResults& results);
#endif

}  // namespace torveld::render
