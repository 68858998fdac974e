// The numbers the view's paths share (the reference ray caster and column
// drawer, and the vector walks and painter beside them), written once. The
// screen's width is the display's (display::kScreenWidth, one ray per
// column), its rows the engine's (engine_state.h) and its colours the
// format's (world_format.h).
#pragma once

#include <cstdint>

#include "display/display.h"
#include "engine/engine_state.h"

namespace torveld::render {

// The tallest even height a slice can have. A column whose wall face lies
// under the player's feet (distance 0), or so close that the height would
// not fit 16 bits, gets this height and the program goes on. It is the
// tallest height a slice can otherwise reach, and it looks the same: the
// column routine's 16-bit accumulator never climbs past a height this large,
// so the slice shows the top texel of its column on every row.
inline constexpr int16_t kTallestWall = 32766;
// A height quotient from here on rounds past 32767: the slice is then
// kTallestWall high.
inline constexpr double kTallestQuotient = 32767.5;

// The column routine's accumulator is 16 bits wide and steps by 64. Up to
// this height it never overflows; above it, it is only ever a multiple of 64
// that climbs to 32704, wraps to -32768 and climbs again without once
// exceeding the height, so the column never leaves step 0.
inline constexpr int32_t kTallestSteppedHeight = 32767 - 64;

}  // namespace torveld::render
