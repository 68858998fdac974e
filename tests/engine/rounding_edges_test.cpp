// The engine's floor and rounding are built on the nearest-integer operation
// rather than the library's floor and nearbyint (which save and restore the
// floating-point environment on every call). They must agree with those at
// every kind of edge: signed zeros, halves, the last fractions below 2^63,
// huge and non-finite values, and the range limits of the conversions. The
// software real (which holds no infinity or NaN) is held to long double's
// floor and nearbyint the same way, at each edge as it enters the format.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/numeric.h"

namespace torveld::engine {
namespace {

using Limits = std::numeric_limits<Real>;

const long double kEdges[] = {0.0L,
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
                              static_cast<long double>(Limits::denorm_min()),
                              -static_cast<long double>(Limits::denorm_min()),
                              63.99999999999999999L,
                              -64.00000000000000001L,
                              std::ldexp(1.0L, 62) + 0.5L,
                              -(std::ldexp(1.0L, 62) + 0.5L),
                              std::ldexp(1.0L, 63) - 0.5L,
                              -(std::ldexp(1.0L, 63) - 0.5L),
                              std::ldexp(1.0L, 64),
                              -std::ldexp(1.0L, 64),
                              static_cast<long double>(Limits::max()),
                              static_cast<long double>(Limits::lowest()),
                              std::numeric_limits<long double>::infinity(),
                              -std::numeric_limits<long double>::infinity()};

// The evaluation-format value of an edge, and the same as a long double
// (exact: long double holds every such value where it is x87 or quad).
bool Enter(long double edge, Real& value, long double& same) {
  if constexpr (!Limits::has_infinity) {
    if (!std::isfinite(edge)) {
      // The software real refuses a non-finite operand as an invalid one.
      try {
        value = Real(edge);
        ADD_FAILURE() << "a non-finite value entered the software real";
      } catch (const RunTimeError& error) {
        EXPECT_EQ(error.number(), kOverflow);
      }
      return false;
    }
  }
  value = Real(edge);
  same = static_cast<long double>(value);
  return true;
}

TEST(RoundingEdges, FloorRealIsTheLibraryFloorBitForBit) {
  for (long double edge : kEdges) {
    Real value;
    long double same;
    if (!Enter(edge, value, same)) continue;
    long double got = static_cast<long double>(FloorReal(value));
    long double expected = std::floor(same);
    EXPECT_EQ(got, expected) << static_cast<double>(edge);
    EXPECT_EQ(std::signbit(got), std::signbit(expected)) << static_cast<double>(edge);
  }
  if constexpr (Limits::has_quiet_NaN) {
    EXPECT_TRUE(std::isnan(static_cast<long double>(FloorReal(Limits::quiet_NaN()))));
  }
}

TEST(RoundingEdges, RoundingMatchesNearbyintWithinTheRangeAndFailsOutsideIt) {
  for (long double edge : kEdges) {
    Real value;
    long double same;
    if (!Enter(edge, value, same)) continue;
    long double nearest = std::nearbyint(same);
    bool fitsInt = nearest >= -32768 && nearest <= 32767;
    bool fitsLong = nearest >= -2147483648.0L && nearest <= 2147483647.0L;
    try {
      EXPECT_EQ(RoundToInt(value), static_cast<int16_t>(nearest)) << static_cast<double>(edge);
      EXPECT_TRUE(fitsInt) << static_cast<double>(edge);
    } catch (const RunTimeError& error) {
      EXPECT_FALSE(fitsInt) << static_cast<double>(edge);
      EXPECT_EQ(error.number(), kOverflow);
    }
    try {
      EXPECT_EQ(RoundToLong(value), static_cast<int32_t>(nearest)) << static_cast<double>(edge);
      EXPECT_TRUE(fitsLong) << static_cast<double>(edge);
    } catch (const RunTimeError& error) {
      EXPECT_FALSE(fitsLong) << static_cast<double>(edge);
      EXPECT_EQ(error.number(), kOverflow);
    }
  }
  for (long double nan : {std::numeric_limits<long double>::quiet_NaN(),
                          -std::numeric_limits<long double>::quiet_NaN()}) {
    // A NaN fails the conversion, or (in the software real) already its entry.
    EXPECT_THROW(RoundToInt(nan), RunTimeError);
    EXPECT_THROW(RoundToLong(nan), RunTimeError);
  }
  EXPECT_EQ(RoundToInt(-32768.5L), -32768);
  EXPECT_EQ(RoundToInt(32766.5L), 32766);
  EXPECT_THROW(RoundToInt(32767.5L), RunTimeError);
  EXPECT_EQ(RoundToLong(2147483646.5L), 2147483646);
  EXPECT_THROW(RoundToLong(2147483647.5L), RunTimeError);
}

}  // namespace
}  // namespace torveld::engine
