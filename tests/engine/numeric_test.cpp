/*
 * Pins down the arithmetic the engine builds on: rounding to integers and singles, wrapping 16-bit
 * operations, remainders, division, trigonometric limits and comparison. Failures are reported as
 * thrown RunTimeError values carrying a number, which ErrorOf turns into a plain result to
 * compare. The final tests check the precision of Real itself, since the other results depend on
 * how intermediate values are rounded.
 */
#include "engine/numeric.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace torveld::engine {
namespace {

// Runs the operation and returns the number of the RunTimeError it throws, or 0 if it completes.
// Other exception types pass through and fail the test.
int ErrorOf(auto&& operation) {
  try {
    operation();
  } catch (const RunTimeError& error) {
    return error.number();
  }
  return 0;
}

// Ties go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. At the lower limit -32768.5 is a
// tie that rounds to -32768 and still fits.
TEST(RoundToInt, RoundsToNearestWithTiesToEven) {
  struct Case {
    long double value;
    int16_t expected;
  } cases[] = {{2.5L, 2},          {3.5L, 4},           {-2.5L, -2},  {-3.5L, -4},
               {0.5L, 0},          {1.5L, 2},           {2.4999L, 2}, {-0.4L, 0},
               {32767.49L, 32767}, {-32768.5L, -32768}, {-0.0L, 0}};
  for (const Case& c : cases) EXPECT_EQ(RoundToInt(c.value), c.expected) << double(c.value);
}

// The range is judged after rounding: 32767.5 ties to 32768 and overflows, and -32768.51 becomes
// -32769. The long version behaves alike, its lower tie landing on INT32_MIN.
TEST(RoundToInt, OutOfRangeIsOverflow) {
  EXPECT_EQ(ErrorOf([] { RoundToInt(32767.5L); }), kOverflow);
  EXPECT_EQ(ErrorOf([] { RoundToInt(-32768.51L); }), kOverflow);
  EXPECT_EQ(ErrorOf([] { RoundToLong(2147483647.5L); }), kOverflow);
  EXPECT_EQ(RoundToLong(-2147483648.5L), INT32_MIN);
}

// The exception leaves before the assignment happens, so the target keeps its former value.
TEST(RoundToInt, FailingConversionAssignsNothing) {
  int16_t target = 7;
  EXPECT_EQ(ErrorOf([&] { target = RoundToInt(40000.0L); }), kOverflow);
  EXPECT_EQ(target, 7);
}

// Rounding down has to come before the conversion: -0.5 floors to -1, whereas converting it
// directly gives 0.
TEST(FloorReal, RoundsDownAndPairsWithRoundToInt) {
  EXPECT_EQ(FloorReal(2.7L), 2.0L);
  EXPECT_EQ(FloorReal(-0.5L), -1.0L);
  EXPECT_EQ(FloorReal(-64.0L), -64.0L);
  EXPECT_EQ(FloorReal(63.999L), 63.0L);
  EXPECT_EQ(RoundToInt(FloorReal(-0.5L)), -1);
  EXPECT_EQ(RoundToInt(-0.5L), 0);
}

// Sums and products keep their low 16 bits, so 300 * 300 = 90000 becomes 24464. And16 works on
// two's complement: -130 has the low six bits 62. Quotients drop the fraction toward zero, which
// gives remainders the sign of the dividend.
TEST(IntegerOperations, WrapAndTruncate) {
  EXPECT_EQ(Add16(32767, 1), -32768);
  EXPECT_EQ(Sub16(-32768, 1), 32767);
  EXPECT_EQ(Mul16(300, 300), Wrap16(90000));
  EXPECT_EQ(Neg16(-32768), -32768);
  EXPECT_EQ(And16(63, 100), 36);
  EXPECT_EQ(And16(63, -1), 63);
  EXPECT_EQ(And16(63, -64), 0);
  EXPECT_EQ(And16(63, -130), 62);
  EXPECT_EQ(IntQuotient(7, 2), 3);
  EXPECT_EQ(IntQuotient(-7, 2), -3);
  EXPECT_EQ(IntRemainder(7, 2), 1);
  EXPECT_EQ(IntRemainder(-7, 2), -1);
  EXPECT_EQ(IntRemainder(-8, 2), 0);
  EXPECT_EQ(ErrorOf([] { IntQuotient(1, 0); }), kDivisionByZero);
}

// Unlike masking with 63, which maps -130 to 62, the remainder stays negative at -2. The divisor's
// sign has no effect.
TEST(LongRemainder, TakesTheSignOfTheDividendOnly) {
  EXPECT_EQ(LongRemainder(130, 64), 2);
  EXPECT_EQ(LongRemainder(-130, 64), -2);
  EXPECT_EQ(LongRemainder(-128, 64), 0);
  EXPECT_EQ(LongRemainder(130, -64), 2);
  EXPECT_EQ(LongRemainder(INT32_MIN, 64), 0);
}

TEST(StoreSingle, RoundsToNearestSingle) {
  EXPECT_EQ(StoreSingle(Divide(1.0L, IntToReal(64))), 0.015625f);
  EXPECT_EQ(std::bit_cast<uint32_t>(StoreSingle(6.28L)), 0x40C8F5C3u);
  EXPECT_EQ(double(StoreSingle(6.28L)), 6.28000020980835);
  EXPECT_EQ(ErrorOf([] { StoreSingle(1e39L); }), kOverflow);
  EXPECT_EQ(ErrorOf([] { StoreDouble(1e309L); }), kOverflow);
  // Just above the largest single but below the rounding midpoint: no overflow.
  EXPECT_EQ(StoreSingle(static_cast<long double>(FLT_MAX) * (1 + 0x1p-25L)), FLT_MAX);
}

// A zero divisor of either sign is division by zero unless the dividend is zero too; 0 / 0 reports
// overflow instead. So does a quotient too large for the format.
TEST(Divide, ReportsZeroDivisorsDistinctly) {
  EXPECT_EQ(ErrorOf([] { Divide(1.0L, 0.0L); }), kDivisionByZero);
  EXPECT_EQ(ErrorOf([] { Divide(-3.0L, -0.0L); }), kDivisionByZero);
  EXPECT_EQ(ErrorOf([] { Divide(0.0L, 0.0L); }), kOverflow);
  EXPECT_EQ(ErrorOf([] { Divide(LDBL_MAX, 0.5L); }), kOverflow);
}

TEST(Trigonometry, RefusesArgumentsBeyondTwoToThe31) {
  EXPECT_EQ(ErrorOf([] { SinReal(2147483649.0L); }), kIllegalFunctionCall);
  EXPECT_EQ(ErrorOf([] { CosReal(-2147483649.0L); }), kIllegalFunctionCall);
  EXPECT_EQ(ErrorOf([] { TanReal(3e9L); }), kIllegalFunctionCall);
  // The limit itself is accepted: 2^31 passes, and one more is refused.
  EXPECT_EQ(ErrorOf([] { SinReal(2147483648.0L); }), 0);
}

TEST(CompareReal, ComparesAtFullPrecision) {
  EXPECT_EQ(CompareReal(-0.0L, 0.0L), Comparison::kEqual);
  EXPECT_EQ(CompareReal(-1.0L, 1.0L), Comparison::kLess);
  EXPECT_EQ(CompareReal(1.0L, -1.0L), Comparison::kGreater);
  // One third at evaluation precision lies below the single nearest to it,
  // which was rounded up.
  Real third = Divide(1.0L, 3.0L);
  EXPECT_EQ(CompareReal(third, StoreSingle(third)), Comparison::kLess);
  // Apart only beyond a double's precision: still not equal.
  EXPECT_EQ(CompareReal(Real(1.0L) + Real(0x1p-60L), Real(1.0L)), Comparison::kGreater);
}

TEST(EvaluationFormat, HasA64BitSignificandOnEveryBuild) {
  // The evaluation format keeps 64 significant bits whatever type carries
  // it: 1 + 2^-63 is exact, 1 + 2^-64 is a tie that rounds to even (down to
  // 1), and 1 + 2^-64 + 2^-126 lies above the tie and rounds up. A double
  // would lose all three; an 80-bit format rounding to double precision
  // would too.
  const Real one = 1.0L;
  EXPECT_EQ(CompareReal(one + Real(0x1p-63L), one), Comparison::kGreater);
  EXPECT_EQ(CompareReal(one + Real(0x1p-64L), one), Comparison::kEqual);
  // Each addition rounds on its own, so two halves of a step added one after the other both
  // vanish.
  EXPECT_EQ(CompareReal((one + Real(0x1p-64L)) + Real(0x1p-64L), one), Comparison::kEqual);
  // The small terms must be added first: adding 2^-64 to 1 beforehand would round back to 1 and
  // lose the tie-breaking 2^-126.
  EXPECT_EQ(CompareReal(one + (Real(0x1p-64L) + Real(0x1p-126L)), one + Real(0x1p-63L)),
            Comparison::kEqual);
}

}  // namespace
}  // namespace torveld::engine
