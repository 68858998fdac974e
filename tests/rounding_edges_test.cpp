// The engine's floor and rounding are built on the nearest-integer operation
// rather than the library's floor and nearbyint (which save and restore the
// floating-point environment on every call). They must agree with those at
// every kind of edge: signed zeros, halves, the last fractions below 2^63,
// huge and non-finite values, and the range limits of the conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/numeric.h"

namespace torveld::engine {
namespace {

// NaN is left out because it never equals itself and would fail the equality checks; the tests try
// it apart. Some entries need a 64-bit significand: 2^63 - 0.5 is the last fraction such a format
// holds, and in double 63.99999999999999999 would already be 64.
const Real kEdges[] = {0.0L,
                       -0.0L,
                       0.5L,
                       -0.5L,
                       1.5L,
                       -1.5L,
                       2.5L,
                       -2.5L,
                       0.7L,
                       -0.7L,
                       1e-4930L,
                       -1e-4930L,
                       std::numeric_limits<Real>::denorm_min(),
                       -std::numeric_limits<Real>::denorm_min(),
                       63.99999999999999999L,
                       -64.00000000000000001L,
                       std::ldexp(1.0L, 62) + 0.5L,
                       -(std::ldexp(1.0L, 62) + 0.5L),
                       std::ldexp(1.0L, 63) - 0.5L,
                       -(std::ldexp(1.0L, 63) - 0.5L),
                       std::ldexp(1.0L, 64),
                       -std::ldexp(1.0L, 64),
                       std::numeric_limits<Real>::max(),
                       std::numeric_limits<Real>::lowest(),
                       std::numeric_limits<Real>::infinity(),
                       -std::numeric_limits<Real>::infinity()};

TEST(RoundingEdges, FloorRealIsTheLibraryFloorBitForBit) {
  for (Real value : kEdges) {
    Real got = FloorReal(value);
    Real expected = std::floor(value);
    EXPECT_EQ(got, expected) << static_cast<double>(value);
    // Equality cannot tell -0.0 from 0.0, yet floor(-0.0) is -0.0 while floor(0.7) is 0.0.
    EXPECT_EQ(std::signbit(got), std::signbit(expected)) << static_cast<double>(value);
  }
  EXPECT_TRUE(std::isnan(FloorReal(std::numeric_limits<Real>::quiet_NaN())));
}

TEST(RoundingEdges, RoundingMatchesNearbyintWithinTheRangeAndFailsOutsideIt) {
  for (Real value : kEdges) {
    // nearbyint follows the current rounding mode, by default nearest with ties to even, so 2.5
    // becomes 2 and -1.5 becomes -2.
    Real nearest = std::nearbyint(value);
    // The limits apply to the rounded value, not to the input. No edge has a size between 65 and
    // 2^62, so both flags agree for each one; the exact limits are tried after the loops.
    bool fitsInt = nearest >= -32768 && nearest <= 32767;
    bool fitsLong = nearest >= -2147483648.0L && nearest <= 2147483647.0L;
    try {
      EXPECT_EQ(RoundToInt(value), static_cast<int16_t>(nearest)) << static_cast<double>(value);
      // Reached only when the conversion returned, as the catch is only when it threw, so a
      // missing overflow and a needless one both fail.
      EXPECT_TRUE(fitsInt) << static_cast<double>(value);
    } catch (const RunTimeError& error) {
      EXPECT_FALSE(fitsInt) << static_cast<double>(value);
      EXPECT_EQ(error.number(), kOverflow);
    }
    try {
      EXPECT_EQ(RoundToLong(value), static_cast<int32_t>(nearest)) << static_cast<double>(value);
      EXPECT_TRUE(fitsLong) << static_cast<double>(value);
    } catch (const RunTimeError& error) {
      EXPECT_FALSE(fitsLong) << static_cast<double>(value);
      EXPECT_EQ(error.number(), kOverflow);
    }
  }
  // Ordered comparisons with NaN are false, so a check that looks for values beyond the limits
  // would let it through.
  for (Real nan :
       {std::numeric_limits<Real>::quiet_NaN(), -std::numeric_limits<Real>::quiet_NaN()}) {
    EXPECT_THROW(RoundToInt(nan), RunTimeError);
    EXPECT_THROW(RoundToLong(nan), RunTimeError);
  }
  // Ties to even make the two ends differ: -32768.5 rounds to the even -32768 and fits, while
  // 32767.5 rounds to 32768 and overflows.
  EXPECT_EQ(RoundToInt(-32768.5L), -32768);
  EXPECT_EQ(RoundToInt(32766.5L), 32766);
  EXPECT_THROW(RoundToInt(32767.5L), RunTimeError);
  EXPECT_EQ(RoundToLong(2147483646.5L), 2147483646);
  EXPECT_THROW(RoundToLong(2147483647.5L), RunTimeError);
}

}  // namespace
}  // namespace torveld::engine
