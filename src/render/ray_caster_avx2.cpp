// The columns' walks in double arithmetic (see column_walks.h for why the
// results are the evaluation format's). This file is built with -mavx2
// (never FMA); everything in it has internal linkage but the entry, and it
// uses no inline function it could share with the files built for any
// processor (of the engine's and the display's headers it reads the
// constants only).
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "display/display.h"
#include "engine/engine_state.h"
#include "render/cast_rules.h"
#include "render/column_walks.h"
#include "render/render_constants.h"

namespace torveld::render {

// The slices are written as three words per column.
static_assert(sizeof(Slice) == 12 && offsetof(Slice, screenColumn) == 0 &&
              offsetof(Slice, wallTexture) == 2 && offsetof(Slice, textureColumn) == 4 &&
              offsetof(Slice, wallHeight) == 6 && offsetof(Slice, wallTop) == 8 &&
              offsetof(Slice, wallBottom) == 10);

namespace {

using namespace walks;

// --- eight columns at a time --------------------------------------------------
//
// Lane k of every register is column c + k. A lane mask is all ones in the
// lanes it selects. The singles are widened to doubles four lanes at a time.

using Lanes = __m256i;   // eight 32-bit integers or lane masks
using Singles = __m256;  // eight singles

struct Doubles {  // eight doubles: lanes 0..3, lanes 4..7
  __m256d low, high;
};

[[gnu::always_inline]] inline Doubles Widen(Singles v) {
  return {_mm256_cvtps_pd(_mm256_castps256_ps128(v)), _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1))};
}
[[gnu::always_inline]] inline Doubles Widen(Lanes v) {
  return {_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)),
          _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1))};
}
// Nearest single, ties to even.
[[gnu::always_inline]] inline Singles Narrow(Doubles v) {
  return _mm256_set_m128(_mm256_cvtpd_ps(v.high), _mm256_cvtpd_ps(v.low));
}
// Eight 64-bit lane masks as eight 32-bit ones.
[[gnu::always_inline]] inline Lanes NarrowMask(__m256d low, __m256d high) {
  const __m256 pairs = _mm256_shuffle_ps(_mm256_castpd_ps(low), _mm256_castpd_ps(high), 0x88);
  return _mm256_permute4x64_epi64(_mm256_castps_si256(pairs), 0xD8);
}
[[gnu::always_inline]] inline Doubles Add(Doubles a, Doubles b) {
  return {_mm256_add_pd(a.low, b.low), _mm256_add_pd(a.high, b.high)};
}
[[gnu::always_inline]] inline Doubles Sub(Doubles a, Doubles b) {
  return {_mm256_sub_pd(a.low, b.low), _mm256_sub_pd(a.high, b.high)};
}
[[gnu::always_inline]] inline Doubles Mul(Doubles a, Doubles b) {
  return {_mm256_mul_pd(a.low, b.low), _mm256_mul_pd(a.high, b.high)};
}
[[gnu::always_inline]] inline Lanes NotZero(Doubles v) {
  const __m256d zero = _mm256_setzero_pd();
  return NarrowMask(_mm256_cmp_pd(v.low, zero, _CMP_NEQ_UQ),
                    _mm256_cmp_pd(v.high, zero, _CMP_NEQ_UQ));
}

// A double on a midpoint between singles (in the normal range): the 29 bits
// below a single's significand are 1 followed by zeros.
[[gnu::always_inline]] inline __m256d MidpointMask(__m256d v) {
  const __m256i bits = _mm256_castpd_si256(v);
  return _mm256_castsi256_pd(_mm256_cmpeq_epi64(
      _mm256_and_si256(bits, _mm256_set1_epi64x(0x1FFFFFFF)), _mm256_set1_epi64x(0x10000000)));
}
[[gnu::always_inline]] inline Lanes Midpoints(Doubles v) {
  return NarrowMask(MidpointMask(v.low), MidpointMask(v.high));
}

// The lanes of `lanes` whose double cannot be stored as the evaluation format
// stores it, given that it is no midpoint: the single is not normal (zero
// only where the double is exactly zero) or it is infinite. A single above
// the least normal one comes from a double in the normal range; the rest
// are rare and tested on the doubles.
[[gnu::always_inline]] inline Lanes Unstorable(Doubles value, Singles stored, Lanes lanes) {
  const Singles magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), stored);
  const Lanes normal = _mm256_castps_si256(
      _mm256_and_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(1.17549435e-38f), _CMP_GT_OQ),
                    _mm256_cmp_ps(magnitude, _mm256_set1_ps(3.40282347e+38f), _CMP_LE_OQ)));
  const Lanes others = _mm256_andnot_si256(normal, lanes);
  if (_mm256_testz_si256(others, others)) return others;
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d tiny = _mm256_set1_pd(kSmallestNormalSingle);
  const __m256d zero = _mm256_setzero_pd();
  const auto storable = [&](__m256d v) {
    const __m256d size = _mm256_andnot_pd(sign, v);
    return _mm256_or_pd(_mm256_cmp_pd(size, tiny, _CMP_GE_OQ), _mm256_cmp_pd(v, zero, _CMP_EQ_OQ));
  };
  const Lanes inRange = NarrowMask(storable(value.low), storable(value.high));
  const Lanes finite =
      _mm256_castps_si256(_mm256_cmp_ps(magnitude, _mm256_set1_ps(3.40282347e+38f), _CMP_LE_OQ));
  return _mm256_andnot_si256(_mm256_and_si256(inRange, finite), others);
}

// Whether any lane's double lies on a midpoint between singles.
[[gnu::always_inline]] inline bool AnyMidpoint(Doubles v) {
  return (_mm256_movemask_pd(MidpointMask(v.low)) | _mm256_movemask_pd(MidpointMask(v.high))) != 0;
}

// StoreSingle(a + b) in the lanes of `lanes`; `bad` gains the lanes where it
// cannot be shown exact.
[[gnu::always_inline]] inline Singles StoreSum(Doubles a, Doubles b, Lanes lanes, Lanes& bad) {
  const Doubles sum = Add(a, b);
  const Singles stored = Narrow(sum);
  Lanes failing = Unstorable(sum, stored, lanes);
  // Almost every sum of two singles is exact in double (TwoSum's error is
  // 0), and an exact one may well be a tie between singles; so the inexact
  // lanes are found first, and only they are looked at for midpoints.
  const Doubles bPart = Sub(sum, a);
  const Doubles error = Add(Sub(a, Sub(sum, bPart)), Sub(b, bPart));
  const __m256d zero = _mm256_setzero_pd();
  const int inexact = _mm256_movemask_pd(_mm256_cmp_pd(error.low, zero, _CMP_NEQ_UQ)) |
                      _mm256_movemask_pd(_mm256_cmp_pd(error.high, zero, _CMP_NEQ_UQ)) << 4;
  if ((inexact & _mm256_movemask_ps(_mm256_castsi256_ps(lanes))) != 0) {
    const Lanes midpoints = _mm256_and_si256(Midpoints(sum), lanes);
    failing = _mm256_or_si256(failing, _mm256_and_si256(midpoints, NotZero(error)));
  }
  bad = _mm256_or_si256(bad, failing);
  return stored;
}

[[gnu::always_inline]] inline Doubles SplitHigh(Doubles v) {
  const Doubles scaled = Mul(v, Doubles{_mm256_set1_pd(134217729.0), _mm256_set1_pd(134217729.0)});
  return Sub(scaled, Sub(scaled, v));
}

// StoreSingle(a * b) likewise.
[[gnu::always_inline]] inline Singles StoreProduct(Doubles a, Doubles b, Lanes lanes, Lanes& bad) {
  const Doubles product = Mul(a, b);
  const Singles stored = Narrow(product);
  Lanes failing = Unstorable(product, stored, lanes);
  if (AnyMidpoint(product)) {  // rare: is the product exact there?
    const Lanes midpoints = _mm256_and_si256(Midpoints(product), lanes);
    const Doubles aHigh = SplitHigh(a), bHigh = SplitHigh(b);
    const Doubles aLow = Sub(a, aHigh), bLow = Sub(b, bHigh);
    const Doubles error =
        Add(Add(Add(Sub(Mul(aHigh, bHigh), product), Mul(aHigh, bLow)), Mul(aLow, bHigh)),
            Mul(aLow, bLow));
    failing = _mm256_or_si256(failing, _mm256_and_si256(midpoints, NotZero(error)));
  }
  bad = _mm256_or_si256(bad, failing);
  return stored;
}

// The first crossing of a walk: StoreSingle(d * ratio + player) for the
// 16-bit integers d and player and the single ratio. The product is exact in
// double (at most 16 + 24 bits). Let the ratio be 0, or have an exponent e
// in -14..36: then both terms are multiples of 2^min(e - 23, 0), and the sum
// lies below 2^(e + 16) + 2^15, so it is at most max(e + 17, 40, 39 - e)
// <= 53 bits of that unit: exact in double, in the evaluation format alike,
// and its single is the store's, finite (below 2^54) and, unless 0, normal
// (at least 2^-37). The lanes of any other ratio go bad.
[[gnu::always_inline]] inline Singles FirstCrossing(Lanes d, Singles ratio, Doubles player,
                                                    Lanes& bad) {
  const Singles magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), ratio);
  const Singles fine =
      _mm256_or_ps(_mm256_and_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(0x1p-14f), _CMP_GE_OQ),
                                 _mm256_cmp_ps(magnitude, _mm256_set1_ps(0x1p37f), _CMP_LT_OQ)),
                   _mm256_cmp_ps(magnitude, _mm256_setzero_ps(), _CMP_EQ_OQ));
  bad = _mm256_or_si256(bad, _mm256_andnot_si256(_mm256_castps_si256(fine), _mm256_set1_epi32(-1)));
  return Narrow(Add(Mul(Widen(d), Widen(ratio)), player));
}

// intercept - player in the lanes of `lanes`, where the intercept lies in
// 0..1024 and the player is a 16-bit integer. For an intercept of 0, or of
// an exponent f from -14 on (and at most 10), both are multiples of
// 2^(f - 23) and the difference lies below 2^16: at most 39 - f <= 53 bits
// of that unit, exact in double. The lanes of the smaller intercepts go bad.
[[gnu::always_inline]] inline Doubles Along(Singles intercept, Doubles player, Lanes lanes,
                                            Lanes& bad) {
  const Singles fine = _mm256_or_ps(_mm256_cmp_ps(intercept, _mm256_set1_ps(0x1p-14f), _CMP_GE_OQ),
                                    _mm256_cmp_ps(intercept, _mm256_setzero_ps(), _CMP_EQ_OQ));
  bad = _mm256_or_si256(bad, _mm256_andnot_si256(_mm256_castps_si256(fine), lanes));
  return Sub(Widen(intercept), player);
}

// The lanes whose bit is set in `bits` (bit k for lane k).
[[gnu::always_inline]] inline Lanes LaneMask(int bits) {
  const Lanes bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(bits), bit), bit);
}

[[gnu::always_inline]] inline Lanes Wrap16(Lanes v) {
  return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
}
[[gnu::always_inline]] inline Lanes Select(Lanes mask, Lanes whenSet, Lanes otherwise) {
  return _mm256_blendv_epi8(otherwise, whenSet, mask);
}
[[gnu::always_inline]] inline Singles Select(Lanes mask, Singles whenSet, Singles otherwise) {
  return _mm256_blendv_ps(otherwise, whenSet, _mm256_castsi256_ps(mask));
}

// The eight columns' values of one table.
[[gnu::always_inline]] inline Singles TableAt(const float* table, Lanes angles, bool consecutive,
                                              int32_t first) {
  return consecutive ? _mm256_loadu_ps(table + first) : _mm256_i32gather_ps(table, angles, 4);
}

// One walk of eight rays. Along the intercept's axis the cell is
// floor(intercept / 64), which lies in 0..16 while the intercept is inside
// the world (0..1024), where alone it is read; along the other axis it is
// floor(line / 64) + offset of the 16-bit line.
//
// The line's share of the linear position 17 cellY + cellX (17 times its
// cell across horizontal lines, its cell across vertical ones) is kept as
// it moves, one share step a crossing, and the 16-bit wraps of the line and
// of the position never happen where a lane reads them:
// - The line's cell at the start, (line / 64 rounded down) + offset, lies in
//   -513..511, so with the intercept's cell in 0..16 the position lies
//   within +-8737, far inside 16 bits.
// - A lane reads a later crossing only after an open cell inside the grid,
//   position 0..288. Across horizontal lines (cellX 0..16) that puts the
//   line's cell in 0..16; across vertical ones (cellY 0..16) in -272..288.
//   Then the line lies in -273 * 64 .. 290 * 64, and the next one, 64 on,
//   is inside 16 bits: no wrap, its cell one on, its share one step on.
template <bool kInterceptIsY>  // the walk across vertical lines
struct Walk {
  Singles intercept;  // where the walk ended, once it has
  Singles running;    // the crossing the lane's walk has reached
  Lanes lineShare, lineShareStep;
  Singles advance;
  // Where a single add of the advance is the evaluation format's step (see
  // SingleStepsFrom): running crossings from singleFrom on.
  Singles singleFrom;
  Lanes active;  // lanes still walking
  Lanes hit;     // lanes that met a wall (set when the walk ends)
  Lanes cell;    // where it ended: the linear position, 289 for any outside the grid
};

// Which cells are walls (not 0), a bit each in sixteen words: cell i is bit
// 31 - i / 16 of word i mod 16, for i in 0..289, and cell 289 stands for
// every position outside the grid (all walls). Shifting word i mod 16 left
// by i / 16 (at most 18) puts the cell's bit in the lane's sign.
struct WallBits {
  Lanes low, high;  // words 0..7, 8..15
};
constexpr int32_t kOutsideCell = engine::kGridCells;  // 289

// The cells at `cell` (0..289) as lane masks: all ones for a wall.
[[gnu::always_inline]] inline Lanes WallsAt(const WallBits& walls, Lanes cell) {
  // The permutes read the index's low three bits; bit 3, moved to the sign,
  // picks the word's half.
  const Singles words =
      _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(walls.low, cell)),
                       _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(walls.high, cell)),
                       _mm256_castsi256_ps(_mm256_slli_epi32(cell, 28)));
  const Lanes bit = _mm256_sllv_epi32(_mm256_castps_si256(words), _mm256_srli_epi32(cell, 4));
  return _mm256_srai_epi32(bit, 31);
}

// --- the step in single precision ------------------------------------------
//
// A step stores StoreSingle(advance + running): the sum of two singles in
// the evaluation format, rounded to single. Let both be normal, with
// exponents e >= f (unbiased) and integer significands A, B below 2^24:
// the exact sum is (A 2^(e - f) + B) 2^(f - 23), an integer below
// 2^24 2^(e - f) + 2^24 <= 2^(e - f + 25) times a power of two. When the
// exponents lie at most 38 apart that integer is below 2^63, so the
// evaluation format (64-bit significand) holds the sum exactly, and the
// step's one rounding is the store's: the IEEE rounding of the exact sum to
// single, ties to even. One single-precision add (round to nearest, the mode
// the program never leaves, no flush to zero) is the IEEE rounding of the
// same exact sum to the same format, so the two agree, provided the sum's
// single is zero or normal and finite: the store reports an overflow as a
// run-time error, and the double step (StoreSum) sorts out the rest.
//
// A lane steps only from a running crossing inside the world, 0..1024, so
// its exponent f is at most 10. Let the advance be normal with exponent e
// from -28 on, and the running crossing at least 2^(e - 38) (singleFrom):
// then f >= e - 38 and f <= 10 <= e + 38, so the two lie at most 38 apart;
// both exponents are at least -66, so the exact sum is a multiple of
// 2^-89 and, unless zero (+0 both ways), at least that, a normal single
// once rounded; and the advance is below 2^(f + 39) <= 2^49, so the sum is
// finite. An advance that is not normal or below 2^-28 gets singleFrom
// infinity: none of its steps is taken in single.

[[gnu::always_inline]] inline Singles SingleStepsFrom(Singles advance) {
  constexpr int32_t kUnit = 1 << 23;  // one step of the exponent field
  const Lanes field = _mm256_and_si256(_mm256_castps_si256(advance), _mm256_set1_epi32(0x7F800000));
  // Exponent e from -28 (field 99) up to 127 (field 254).
  const Lanes fits = _mm256_and_si256(_mm256_cmpgt_epi32(field, _mm256_set1_epi32(98 * kUnit)),
                                      _mm256_cmpgt_epi32(_mm256_set1_epi32(255 * kUnit), field));
  // 2^(e - 38): the field 38 units down, the significand 0.
  const Lanes from = _mm256_sub_epi32(field, _mm256_set1_epi32(38 * kUnit));
  return _mm256_castsi256_ps(Select(fits, from, _mm256_set1_epi32(0x7F800000)));
}

template <bool kInterceptIsY>
[[gnu::always_inline]] inline void StartWalk(Walk<kInterceptIsY>& w, Lanes bad) {
  w.running = w.intercept;
  w.singleFrom = SingleStepsFrom(w.advance);
  w.active = _mm256_andnot_si256(bad, _mm256_set1_epi32(-1));
  w.cell = _mm256_set1_epi32(kOutsideCell);
}

// The lanes whose single lies in 0..1024. The crossings a walk reads are
// finite (stored singles) and never -0 (a sum is -0 only where both terms
// are, and the first crossing adds the player's coordinate, an integer), so as
// unsigned integers those are exactly the bit patterns up to 1024's.
[[gnu::always_inline]] inline Lanes InsideWorld(Singles v) {
  static_assert(engine::kWorldWidth == engine::kWorldHeight);  // one bound along either axis
  // The world's side as a single's bit pattern, as the lanes compare it.
  constexpr int32_t kSideBits = std::bit_cast<int32_t>(static_cast<float>(engine::kWorldWidth));
  const Lanes bits = _mm256_castps_si256(v);
  return _mm256_cmpeq_epi32(_mm256_min_epu32(bits, _mm256_set1_epi32(kSideBits)), bits);
}

// One crossing of every lane still walking. The next crossing is formed in
// every lane whatever this one shows, so the chain from crossing to crossing
// holds only the sum; a lane that stops keeps the crossing it stopped at.
template <bool kInterceptIsY>
[[gnu::always_inline]] inline void StepWalk(Walk<kInterceptIsY>& w, const WallBits& walls,
                                            Lanes& bad) {
  w.intercept = Select(w.active, w.running, w.intercept);
  const Lanes inside = _mm256_and_si256(InsideWorld(w.running), w.active);
  const Lanes alongIntercept = _mm256_srai_epi32(_mm256_cvttps_epi32(w.running), kCellShift);
  // 17 cellY in 16-bit lanes: cellY is 0..16 where it is read.
  const Lanes interceptShare =
      kInterceptIsY ? _mm256_mullo_epi16(alongIntercept, _mm256_set1_epi32(engine::kGridArraySide))
                    : alongIntercept;
  // Outside the grid every cell is a wall: as unsigned, any position but
  // 0..288 becomes 289.
  const Lanes cell = _mm256_min_epu32(_mm256_add_epi32(interceptShare, w.lineShare),
                                      _mm256_set1_epi32(kOutsideCell));
  w.cell = Select(w.active, cell, w.cell);
  const Lanes stepping = _mm256_andnot_si256(WallsAt(walls, cell), inside);
  Singles next = _mm256_add_ps(w.advance, w.running);
  // Tested on every lane inside, so the test waits for no wall bits.
  const Singles single = _mm256_cmp_ps(w.running, w.singleFrom, _CMP_GE_OQ);
  w.active = stepping;
  if (!_mm256_testc_si256(_mm256_castps_si256(single), inside)) {
    Lanes failing = _mm256_setzero_si256();
    next = StoreSum(Widen(w.advance), Widen(w.running), stepping, failing);
    w.active = _mm256_andnot_si256(failing, stepping);
    bad = _mm256_or_si256(bad, failing);
  }
  w.running = next;
  w.lineShare = _mm256_add_epi32(w.lineShare, w.lineShareStep);
}

template <bool kInterceptIsY>
[[gnu::always_inline]] inline bool Walking(const Walk<kInterceptIsY>& w) {
  return !_mm256_testz_si256(w.active, w.active);
}

// Both walks of eight rays until every lane has ended both. The walks step
// side by side while both have lanes walking, then the one left alone. A
// walk without an active lane stays so (a step's active lanes are among the
// ones it started with), and a step of such a walk changes nothing read
// later: no lane takes the crossing, its cell or goes bad (every mask it
// forms lies within the active lanes), and only the running crossing and
// the line's share move, which nothing reads once the walk has ended.
// Leaving those steps out therefore gives the same walks. A lane that goes
// bad in one walk walks on in the other, which ends it as any lane, and
// whatever that finds of it is not used.
//
// A lane ends at a wall inside the world or on leaving it, so the lanes
// that met a wall are those whose last crossing is inside (for the lanes
// gone bad, whatever that says is not used either).
[[gnu::always_inline]] inline void RunWalks(Walk<false>& across, Walk<true>& down,
                                            const WallBits& walls, Lanes& bad) {
  StartWalk(across, bad);
  StartWalk(down, bad);
  while (Walking(across) && Walking(down)) {
    StepWalk(across, walls, bad);
    StepWalk(down, walls, bad);
  }
  while (Walking(across)) StepWalk(across, walls, bad);
  while (Walking(down)) StepWalk(down, walls, bad);
  across.hit = InsideWorld(across.intercept);
  down.hit = InsideWorld(down.intercept);
}

// The value of the cell a walk hit, in its hit lanes (1 outside the grid).
template <bool kInterceptIsY>
[[gnu::always_inline]] inline Lanes HitCells(const Walk<kInterceptIsY>& w, const int32_t* grid) {
  return _mm256_mask_i32gather_epi32(_mm256_set1_epi32(1), grid, w.cell, w.hit, 4);
}

// floor(intercept) mod 64 with the sign of the dividend, for intercepts
// within the 32-bit range.
[[gnu::always_inline]] inline Lanes TextureColumns(Singles intercept, Lanes& bad) {
  const Singles low = _mm256_set1_ps(-2147483648.0f);
  const Singles high = _mm256_set1_ps(2147483648.0f);
  const Lanes inRange = _mm256_castps_si256(_mm256_and_ps(
      _mm256_cmp_ps(intercept, low, _CMP_GT_OQ), _mm256_cmp_ps(intercept, high, _CMP_LT_OQ)));
  bad = _mm256_or_si256(bad, _mm256_andnot_si256(inRange, _mm256_set1_epi32(-1)));
  const Lanes floored = _mm256_cvttps_epi32(_mm256_floor_ps(intercept));
  const Lanes magnitude = _mm256_and_si256(_mm256_abs_epi32(floored), _mm256_set1_epi32(63));
  const Lanes negative = _mm256_cmpgt_epi32(_mm256_setzero_si256(), floored);
  return Select(negative, _mm256_sub_epi32(_mm256_setzero_si256(), magnitude), magnitude);
}

// The slice heights: the column scale over the distance, rounded to nearest
// (ties to even), the tallest wall for a distance of 0 or a quotient from
// 32767.5 on, made even. The quotient in double.
[[gnu::always_inline]] inline Lanes HeightsInDouble(Singles scale, Singles distance, Lanes& bad) {
  const Doubles quotient = {_mm256_div_pd(Widen(scale).low, Widen(distance).low),
                            _mm256_div_pd(Widen(scale).high, Widen(distance).high)};
  const auto atLeast = [&](double bound) {
    const __m256d limit = _mm256_set1_pd(bound);
    return NarrowMask(_mm256_cmp_pd(quotient.low, limit, _CMP_GE_OQ),
                      _mm256_cmp_pd(quotient.high, limit, _CMP_GE_OQ));
  };
  const Lanes tallQuotient = atLeast(kTallestQuotient);
  const Lanes notNegative = atLeast(0.0);
  const Lanes underFeet =
      _mm256_castps_si256(_mm256_cmp_ps(distance, _mm256_setzero_ps(), _CMP_EQ_OQ));
  const Lanes tallest = _mm256_or_si256(underFeet, tallQuotient);
  // A quotient that is not a number or infinite, or negative, goes to the
  // reference (the division or the rounding may fail there).
  const Lanes finite = NarrowMask(
      _mm256_cmp_pd(_mm256_sub_pd(quotient.low, quotient.low), _mm256_setzero_pd(), _CMP_EQ_OQ),
      _mm256_cmp_pd(_mm256_sub_pd(quotient.high, quotient.high), _mm256_setzero_pd(), _CMP_EQ_OQ));
  const Lanes fine = _mm256_and_si256(finite, notNegative);
  bad = _mm256_or_si256(
      bad, _mm256_andnot_si256(_mm256_or_si256(underFeet, fine), _mm256_set1_epi32(-1)));
  const Lanes rounded =
      _mm256_set_m128i(_mm256_cvtpd_epi32(quotient.high), _mm256_cvtpd_epi32(quotient.low));
  const Lanes height = Select(tallest, _mm256_set1_epi32(kTallestWall), rounded);
  return _mm256_andnot_si256(_mm256_set1_epi32(1), height);
}

// The same from the single quotient q, within 2^-24 q of the exact one Q,
// which is within 2^-64 Q of the evaluation format's. Where the distance from
// q to the nearest half-integer, found within 2^-25 (the fraction is exact,
// its difference to 1/2 is rounded once), exceeds q 2^-21 + 2^-20 (found
// within 2^-24 of that plus 2^-150), the true distance exceeds q 2^-22, more
// than the two quotients' errors together: no half-integer lies between q
// and the evaluation format's quotient, so both round to the same integer and
// lie on the same side of 32767.5. From 32768 on, q shows a quotient above
// 32767.5. Where any lane is shown neither, the eight take the double way.
[[gnu::always_inline]] inline Lanes Heights(Singles scale, Singles distance, Lanes& bad) {
  const Singles q = _mm256_div_ps(scale, distance);
  const Singles fraction = _mm256_sub_ps(q, _mm256_floor_ps(q));
  const Singles offHalf =
      _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(fraction, _mm256_set1_ps(0.5f)));
  const Singles margin =
      _mm256_add_ps(_mm256_mul_ps(q, _mm256_set1_ps(0x1p-21f)), _mm256_set1_ps(0x1p-20f));
  const Singles clear = _mm256_cmp_ps(offHalf, margin, _CMP_GT_OQ);
  const Singles tall = _mm256_cmp_ps(q, _mm256_set1_ps(32768.0f), _CMP_GE_OQ);
  const Singles underFeet = _mm256_cmp_ps(distance, _mm256_setzero_ps(), _CMP_EQ_OQ);
  // Not a number, infinite or negative (but -0, from a quotient that rounds
  // to 0 as +0 does) goes to the reference, as in the double way.
  const Singles fine =
      _mm256_and_ps(_mm256_cmp_ps(q, _mm256_setzero_ps(), _CMP_GE_OQ),
                    _mm256_cmp_ps(q, _mm256_set1_ps(__builtin_inff()), _CMP_LT_OQ));
  const Singles tallest = _mm256_or_ps(tall, underFeet);
  if (_mm256_movemask_ps(_mm256_andnot_ps(_mm256_or_ps(tallest, clear), fine)) != 0) {
    return HeightsInDouble(scale, distance, bad);
  }
  bad = _mm256_or_si256(
      bad, _mm256_castps_si256(_mm256_andnot_ps(_mm256_or_ps(underFeet, fine),
                                                _mm256_castsi256_ps(_mm256_set1_epi32(-1)))));
  const Lanes height =
      Select(_mm256_castps_si256(tallest), _mm256_set1_epi32(kTallestWall), _mm256_cvtps_epi32(q));
  return _mm256_andnot_si256(_mm256_set1_epi32(1), height);
}

// Eight words of the lanes of a, b and c interleaved: word k is lane
// index[k] of b where bit k of kFromB is set, of c where that of kFromC is,
// else of a.
template <int kFromB, int kFromC>
[[gnu::always_inline]] inline Lanes Interleaved(Lanes a, Lanes b, Lanes c, Lanes index) {
  const Lanes ab = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(a, index),
                                      _mm256_permutevar8x32_epi32(b, index), kFromB);
  return _mm256_blend_epi32(ab, _mm256_permutevar8x32_epi32(c, index), kFromC);
}

// The walks' starts, by the casting rules: for each of the four ways a walk
// can go (toward +y or -y across horizontal lines, toward +x or -x across
// vertical ones), the player's distance to the first line, and the line's
// share (see Walk) and its step from line to line: 17 times the cell beyond
// a horizontal line, the cell beyond a vertical one.
struct WalkStarts {
  Lanes distance[4], share[4], shareStep[4];  // plus y, minus y, plus x, minus x
};

WalkStarts StartsOf(const WalkFrame& f) {
  const rules::CellEdges<int32_t> edges{f.cellTop, f.cellBottom, f.cellLeft, f.cellRight,
                                        f.dyTop,   f.dyBottom,   f.dxLeft,   f.dxRight};
  const rules::LineWalk ways[4] = {
      rules::AcrossHorizontalLines(true, edges), rules::AcrossHorizontalLines(false, edges),
      rules::AcrossVerticalLines(false, edges), rules::AcrossVerticalLines(true, edges)};
  WalkStarts starts;
  for (int k = 0; k < 4; ++k) {
    const int32_t perCell = k < 2 ? engine::kGridArraySide : 1;
    starts.distance[k] = _mm256_set1_epi32(ways[k].distance);
    starts.share[k] = _mm256_set1_epi32(perCell * ((ways[k].line >> kCellShift) + ways[k].offset));
    starts.shareStep[k] = _mm256_set1_epi32(perCell * (ways[k].step >> kCellShift));
  }
  return starts;
}

// Columns firstColumn .. + 7: their slices but the textures, and their
// results. Returns the lanes whose walks were not shown exact, a bit each.
[[gnu::always_inline]] inline int WalkEight(const WalkFrame& f, const int32_t* grid,
                                            const WallBits& walls, const WalkStarts& starts,
                                            int32_t firstColumn, int32_t firstAngle, Slice* slices,
                                            WalkResults& results) {
  // Lane k looks along firstAngle + k, wrapped at a full turn.
  const Lanes unwrapped =
      _mm256_add_epi32(_mm256_set1_epi32(firstAngle), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const Lanes angles = _mm256_sub_epi32(
      unwrapped,
      _mm256_and_si256(_mm256_cmpgt_epi32(unwrapped, _mm256_set1_epi32(engine::kAngleFull - 1)),
                       _mm256_set1_epi32(engine::kAngleFull)));
  const bool consecutive = firstAngle + 7 < engine::kAngleFull;
  Lanes bad = _mm256_setzero_si256();
  const Doubles playerX = Widen(_mm256_set1_epi32(f.playerX));
  const Doubles playerY = Widen(_mm256_set1_epi32(f.playerY));

  // Across horizontal lines: rules::TowardPlusY, lane by lane.
  const Lanes towardPlusY = _mm256_cmpgt_epi32(_mm256_set1_epi32(engine::kAngleHalf), angles);
  Walk<false> across;
  const Lanes dy = Select(towardPlusY, starts.distance[0], starts.distance[1]);
  across.lineShare = Select(towardPlusY, starts.share[0], starts.share[1]);
  across.lineShareStep = Select(towardPlusY, starts.shareStep[0], starts.shareStep[1]);
  across.intercept =
      FirstCrossing(dy, TableAt(f.cotangent, angles, consecutive, firstAngle), playerX, bad);
  across.advance = TableAt(f.xAdvance, angles, consecutive, firstAngle);
  // Across vertical lines: rules::TowardMinusX, lane by lane.
  const Lanes towardMinusX =
      _mm256_and_si256(_mm256_cmpgt_epi32(angles, _mm256_set1_epi32(engine::kAngleQuarter - 1)),
                       _mm256_cmpgt_epi32(_mm256_set1_epi32(engine::kAngleThreeQuarters), angles));
  Walk<true> down;
  const Lanes dx = Select(towardMinusX, starts.distance[3], starts.distance[2]);
  down.lineShare = Select(towardMinusX, starts.share[3], starts.share[2]);
  down.lineShareStep = Select(towardMinusX, starts.shareStep[3], starts.shareStep[2]);
  down.intercept =
      FirstCrossing(dx, TableAt(f.tangent, angles, consecutive, firstAngle), playerY, bad);
  down.advance = TableAt(f.yAdvance, angles, consecutive, firstAngle);
  RunWalks(across, down, walls, bad);

  Singles horizontalDistance = _mm256_set1_ps(engine::kNoHitDistance);
  if (!_mm256_testz_si256(across.hit, across.hit)) {
    const Doubles along = Along(across.intercept, playerX, across.hit, bad);
    horizontalDistance =
        Select(across.hit,
               StoreProduct(along, Widen(TableAt(f.secant, angles, consecutive, firstAngle)),
                            across.hit, bad),
               horizontalDistance);
  }
  Singles verticalDistance = _mm256_set1_ps(engine::kNoHitDistance);
  if (!_mm256_testz_si256(down.hit, down.hit)) {
    const Doubles along = Along(down.intercept, playerY, down.hit, bad);
    verticalDistance =
        Select(down.hit,
               StoreProduct(along, Widen(TableAt(f.cosecant, angles, consecutive, firstAngle)),
                            down.hit, bad),
               verticalDistance);
  }

  // The nearer face, equal distances the vertical one.
  const Lanes horizontalChosen =
      _mm256_castps_si256(_mm256_cmp_ps(horizontalDistance, verticalDistance, _CMP_LT_OQ));
  const Singles intercept = Select(horizontalChosen, across.intercept, down.intercept);
  const Singles distance = Select(horizontalChosen, horizontalDistance, verticalDistance);
  const Lanes textureColumn = TextureColumns(intercept, bad);
  const Lanes height = Heights(_mm256_loadu_ps(f.columnScale + firstColumn), distance, bad);
  const Lanes top =
      _mm256_sub_epi32(_mm256_set1_epi32(engine::kHorizonRow), _mm256_srai_epi32(height, 1));

  const Lanes horizontalTextures = HitCells(across, grid);
  const Lanes verticalTextures = Wrap16(
      _mm256_add_epi32(HitCells(down, grid), _mm256_set1_epi32(rules::kVerticalFaceTexture)));

  // The slices, 12 bytes each: the words (screenColumn, wallTexture),
  // (textureColumn, wallHeight), (wallTop, wallBottom) of eight lanes
  // interleaved, the texture 0 until the carry sets it. A lane not shown
  // exact gets its slice again later.
  const Lanes low16 = _mm256_set1_epi32(0xFFFF);
  const Lanes bottom = _mm256_add_epi32(top, height);
  const Lanes a =
      _mm256_add_epi32(_mm256_set1_epi32(firstColumn), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const Lanes b =
      _mm256_or_si256(_mm256_and_si256(textureColumn, low16), _mm256_slli_epi32(height, 16));
  const Lanes c = _mm256_or_si256(_mm256_and_si256(top, low16), _mm256_slli_epi32(bottom, 16));
  uint8_t* const out = reinterpret_cast<uint8_t*>(slices + firstColumn);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      Interleaved<0x92, 0x24>(a, b, c, _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                      Interleaved<0x24, 0x49>(a, b, c, _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64),
                      Interleaved<0x49, 0x92>(a, b, c, _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7)));

  const auto store16 = [](int16_t* to, Lanes v) {
    const __m128i packed =
        _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), packed);
  };
  store16(results.horizontalTexture + firstColumn, horizontalTextures);
  store16(results.verticalTexture + firstColumn, verticalTextures);
  const Lanes flags = _mm256_or_si256(
      _mm256_or_si256(_mm256_and_si256(across.hit, _mm256_set1_epi32(WalkResults::kHorizontalHit)),
                      _mm256_and_si256(down.hit, _mm256_set1_epi32(WalkResults::kVerticalHit))),
      _mm256_or_si256(
          _mm256_and_si256(horizontalChosen, _mm256_set1_epi32(WalkResults::kHorizontalChosen)),
          _mm256_andnot_si256(bad, _mm256_set1_epi32(WalkResults::kExact))));
  const __m128i words =
      _mm_packs_epi32(_mm256_castsi256_si128(flags), _mm256_extracti128_si256(flags, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(results.flags + firstColumn),
                   _mm_packus_epi16(words, words));
  return _mm256_movemask_ps(_mm256_castsi256_ps(bad));
}

}  // namespace

int32_t WalkColumnsAvx2(const WalkFrame& frame, int16_t& horizontalTexture,
                        int16_t& verticalTexture, Slice* slices, WalkResults& results) {
  // The grid widened to 32 bits for the gathers, with the cell that stands
  // for every position outside it, and the wall bits (WallBits): the cells
  // 16j .. 16j + 15 are bit 31 - j of the sixteen words.
  alignas(32) int32_t grid[engine::kGridCells + 1];
  Lanes wallsLow = _mm256_setzero_si256(), wallsHigh = _mm256_setzero_si256();
  for (int32_t i = 0; i + 16 <= engine::kGridCells; i += 16) {
    const __m256i cells = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame.grid + i));
    _mm256_store_si256(reinterpret_cast<__m256i*>(grid + i),
                       _mm256_cvtepi16_epi32(_mm256_castsi256_si128(cells)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(grid + i + 8),
                       _mm256_cvtepi16_epi32(_mm256_extracti128_si256(cells, 1)));
    const __m256i open = _mm256_cmpeq_epi16(cells, _mm256_setzero_si256());
    const Lanes bit = _mm256_set1_epi32(static_cast<int32_t>(0x80000000u >> (i / 16)));
    wallsLow = _mm256_or_si256(
        wallsLow, _mm256_andnot_si256(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(open)), bit));
    wallsHigh = _mm256_or_si256(
        wallsHigh,
        _mm256_andnot_si256(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(open, 1)), bit));
  }
  static_assert(engine::kGridCells == 18 * 16 + 1 && kOutsideCell == engine::kGridCells);
  grid[288] = frame.grid[288];
  grid[kOutsideCell] = 1;
  // Cells 288 and 289 (outside): bit 13 of words 0 and 1.
  const int32_t lastWalls = (grid[288] != 0 ? 1 : 0) | 2;
  const WallBits walls{
      _mm256_or_si256(wallsLow, _mm256_and_si256(LaneMask(lastWalls), _mm256_set1_epi32(1 << 13))),
      wallsHigh};
  const WalkStarts starts = StartsOf(frame);
  // The textures carry from column to column by the one rule
  // (CarryTexture), eight columns after each walk of eight, up to the first
  // column not shown exact; from there on the ray caster carries them (and
  // makes those slices again). The carry's chain of selects runs beside the
  // next eight walks, which do not depend on it.
  int32_t firstInexact = display::kScreenWidth;
  int32_t angle = frame.firstRayAngle;
  int16_t horizontal = horizontalTexture, vertical = verticalTexture;
  for (int32_t column = 0; column < display::kScreenWidth; column += 8) {
    const int inexact = WalkEight(frame, grid, walls, starts, column, angle, slices, results);
    if (firstInexact == display::kScreenWidth) {
      const int32_t exact = inexact == 0 ? 8 : __builtin_ctz(static_cast<unsigned>(inexact));
      for (int32_t k = column; k < column + exact; ++k) {
        slices[k].wallTexture = CarryTexture(results, k, horizontal, vertical);
      }
      if (exact < 8) firstInexact = column + exact;
    }
    angle += 8;
    if (angle >= engine::kAngleFull) angle -= engine::kAngleFull;
  }
  horizontalTexture = horizontal;
  verticalTexture = vertical;
  return firstInexact;
}

}  // namespace torveld::render
