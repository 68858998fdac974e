// The software real against the hardware: every operation, on constructed
// cases and on random operands over the whole range, gives what the x87's
// long double gives, bit for bit, and fails exactly where the x87 would
// produce an infinity or a NaN. Then the trigonometry: at every argument the
// engine evaluates (the tables' angles and the 65 view angles a walk can
// face) the singles stored from the software real's results equal the x87's.
//
// TORVELD_SOFT_REAL_SAMPLES sets the random samples per operation (10^7 by
// default), TORVELD_SOFT_REAL_SEED their seed. A local run of 10^9 random
// operands per operation (seed 7; 1.5 * 10^10 in all, about 53 minutes of
// one core) found no difference in any of the 15 operations.
#include "engine/soft_real.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/angle_tables.h"
#include "engine/engine_state.h"
#include "engine/numeric.h"
#include "run/main_loop.h"
#include "support/soft_real_cases.h"

namespace torveld::testing {
namespace {

using engine::kDivisionByZero;
using engine::kOverflow;
using engine::StepSite;

#if LDBL_MANT_DIG == 64

Outcome Error(int number) {
  return Outcome{number, 0, 0};
}

// The x87 value's own 80 bits.
Outcome Bits80(long double value) {
  if (!std::isfinite(value)) return Error(kOverflow);
  unsigned char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  Outcome outcome;
  std::memcpy(&outcome.low, bytes, 8);
  std::memcpy(&outcome.high, bytes + 8, 2);
  return outcome;
}

long double X87(SoftReal value) {
  long double x = 0;
  unsigned char bytes[sizeof x] = {};
  const uint64_t significand = value.Significand();
  const uint16_t signExponent = value.SignExponent();
  std::memcpy(bytes, &significand, 8);
  std::memcpy(bytes + 8, &signExponent, 2);
  std::memcpy(&x, bytes, sizeof x);
  return x;
}

Outcome Rounded(long double value, long double low, long double high) {
  const long double nearest = std::nearbyint(value);
  if (!(nearest >= low && nearest <= high)) return Error(kOverflow);
  return Outcome{0, 0, static_cast<uint64_t>(static_cast<int64_t>(nearest))};
}

// What the x87 gives, with the engine's failure rules: an infinite or NaN
// result is error 6, a non-zero value over zero error 11.
Outcome X87Outcome(Operation operation, const Operands& x) {
  const long double a = X87(x.a), b = X87(x.b);
  switch (operation) {
    case Operation::kAdd:
      return Bits80(a + b);
    case Operation::kSubtract:
      return Bits80(a - b);
    case Operation::kMultiply:
      return Bits80(a * b);
    case Operation::kDivide:
      if (b == 0) return Error(a == 0 ? kOverflow : kDivisionByZero);
      return Bits80(a / b);
    case Operation::kStoreSingle: {
      const float stored = static_cast<float>(a);
      if (std::isinf(stored)) return Error(kOverflow);
      return Outcome{0, 0, std::bit_cast<uint32_t>(stored)};
    }
    case Operation::kStoreDouble: {
      const double stored = static_cast<double>(a);
      if (std::isinf(stored)) return Error(kOverflow);
      return Outcome{0, 0, std::bit_cast<uint64_t>(stored)};
    }
    case Operation::kRoundToInt:
      return Rounded(a, -32768.0L, 32767.0L);
    case Operation::kRoundToLong:
      return Rounded(a, -2147483648.0L, 2147483647.0L);
    case Operation::kFloor:
      return Bits80(std::floor(a));
    case Operation::kCompare:
      return Outcome{0, 0,
                     uint64_t{a < b} | uint64_t{a == b} << 1 | uint64_t{a > b} << 2 |
                         uint64_t{a <= b} << 3 | uint64_t{a >= b} << 4};
    case Operation::kNegate:
      return Bits80(-a);
    case Operation::kAbs:
      return Bits80(std::fabs(a));
    case Operation::kFromSingle: {
      const float value = std::bit_cast<float>(static_cast<uint32_t>(x.raw));
      return Bits80(static_cast<long double>(value));
    }
    case Operation::kFromDouble:
      return Bits80(static_cast<long double>(std::bit_cast<double>(x.raw)));
    case Operation::kFromInt:
      return Bits80(static_cast<long double>(static_cast<int32_t>(x.raw)));
  }
  return Error(-1);
}

class AgainstX87 : public ::testing::TestWithParam<Operation> {};

TEST_P(AgainstX87, EveryResultAndEveryFailureIsTheX87s) {
  const Comparison result = Compare(GetParam(), X87Outcome, SampleCount(10'000'000), SampleSeed());
  std::printf("%s: %llu operands (%zu constructed), %llu differ from the x87\n", NameOf(GetParam()),
              static_cast<unsigned long long>(result.samples), ConstructedCases(GetParam()).size(),
              static_cast<unsigned long long>(result.mismatches));
  EXPECT_EQ(result.mismatches, 0u) << result.report;
}

INSTANTIATE_TEST_SUITE_P(SoftReal, AgainstX87, ::testing::ValuesIn(kOperations),
                         [](const auto& info) {
                           std::string name = NameOf(info.param);
                           std::erase_if(name, [](char c) { return !std::isalnum(c); });
                           return name;
                         });

// --- trigonometry where the engine uses it -------------------------------------

uint32_t Bits(float value) {
  return std::bit_cast<uint32_t>(value);
}

// The table angle, as the table builder forms it.
double X87Angle(int a) {
  return static_cast<double>(static_cast<long double>(a) *
                                 static_cast<long double>(engine::kTableRadiansPerUnit) +
                             static_cast<long double>(engine::kTableAngleBias));
}
double SoftAngle(int a) {
  const StepSite site = StepSite::current();
  return SoftReal::Sum(SoftReal::Product(SoftReal(a), SoftReal(engine::kTableRadiansPerUnit), site),
                       SoftReal(engine::kTableAngleBias), site)
      .StoreDouble(site);
}

struct Entries {
  uint32_t tangent, cotangent, secant, cosecant;
};
Entries X87Entries(double r) {
  const float tangent = static_cast<float>(std::tan(static_cast<long double>(r)));
  return {Bits(tangent), Bits(static_cast<float>(1.0L / tangent)),
          Bits(static_cast<float>(1.0L / std::cos(static_cast<long double>(r)))),
          Bits(static_cast<float>(1.0L / std::sin(static_cast<long double>(r))))};
}
Entries SoftEntries(double r) {
  const StepSite site = StepSite::current();
  const float tangent = SoftReal::Tan(SoftReal(r), site).StoreSingle(site);
  return {
      Bits(tangent),
      Bits(SoftReal::Quotient(SoftReal(1.0), SoftReal(tangent), site).StoreSingle(site)),
      Bits(SoftReal::Quotient(SoftReal(1.0), SoftReal::Cos(SoftReal(r)), site).StoreSingle(site)),
      Bits(SoftReal::Quotient(SoftReal(1.0), SoftReal::Sin(SoftReal(r)), site).StoreSingle(site))};
}

TEST(SoftRealTrigonometry, EveryTableEntryIsTheX87s) {
  engine::AngleTables tables;
  engine::ComputeTables(tables);  // in whichever arithmetic this build has
  for (int a = 0; a <= 1920; ++a) {
    SCOPED_TRACE(a);
    const double r = X87Angle(a);
    ASSERT_EQ(std::bit_cast<uint64_t>(SoftAngle(a)), std::bit_cast<uint64_t>(r));
    const Entries x87 = X87Entries(r), soft = SoftEntries(r);
    EXPECT_EQ(soft.tangent, x87.tangent);
    EXPECT_EQ(soft.cotangent, x87.cotangent);
    EXPECT_EQ(soft.secant, x87.secant);
    EXPECT_EQ(soft.cosecant, x87.cosecant);
    EXPECT_EQ(Bits(tables.TangentTable[a]), x87.tangent);
    EXPECT_EQ(Bits(tables.CotangentTable[a]), x87.cotangent);
    EXPECT_EQ(Bits(tables.SecantTable[a]), x87.secant);
    EXPECT_EQ(Bits(tables.CosecantTable[a]), x87.cosecant);
  }
  const StepSite site = StepSite::current();
  for (int k = 0; k <= 320; ++k) {
    SCOPED_TRACE(k);
    const double r = X87Angle(k - 160);
    const float x87 = static_cast<float>(static_cast<long double>(engine::kHeightScale) /
                                         std::cos(static_cast<long double>(r)));
    const float soft =
        SoftReal::Quotient(SoftReal(engine::kHeightScale), SoftReal::Cos(SoftReal(r)), site)
            .StoreSingle(site);
    EXPECT_EQ(Bits(soft), Bits(x87));
    EXPECT_EQ(Bits(tables.ColumnScaleTable[k]), Bits(x87));
  }
}

// A step's displacement at each view angle a walk can face: 0, 30, ... 1920;
// and the engine's own step keys give it, in whichever arithmetic this build
// has.
TEST(SoftRealTrigonometry, EveryStepDisplacementIsTheX87s) {
  const StepSite site = StepSite::current();
  int angles = 0;
  for (int view = 0; view <= engine::kAngleFull; view += 30) {
    SCOPED_TRACE(view);
    ++angles;
    const long double x87Turn =
        static_cast<long double>(view) / engine::kAngleFull * engine::kMoveFullTurn;
    const SoftReal softTurn = SoftReal::Product(
        SoftReal::Quotient(SoftReal(view), SoftReal(int32_t{engine::kAngleFull}), site),
        SoftReal(engine::kMoveFullTurn), site);
    ASSERT_EQ(Bits80(x87Turn), OutcomeOf(softTurn)) << "the turn itself";
    const float x87X = static_cast<float>(std::cos(x87Turn) * engine::kStepLength);
    const float x87Y = static_cast<float>(std::sin(x87Turn) * engine::kStepLength);
    const float softX = (SoftReal::Cos(softTurn) * SoftReal(engine::kStepLength)).StoreSingle(site);
    const float softY = (SoftReal::Sin(softTurn) * SoftReal(engine::kStepLength)).StoreSingle(site);
    EXPECT_EQ(Bits(softX), Bits(x87X));
    EXPECT_EQ(Bits(softY), Bits(x87Y));
    engine::Player player;
    player.viewAngle = static_cast<int16_t>(view);
    run::ActOnKey(player, "8");
    EXPECT_EQ(Bits(player.moveX), Bits(x87X));
    EXPECT_EQ(Bits(player.moveY), Bits(x87Y));
    run::ActOnKey(player, "2");
    EXPECT_EQ(Bits(player.moveX), Bits(-x87X));
    EXPECT_EQ(Bits(player.moveY), Bits(-x87Y));
  }
  EXPECT_EQ(angles, 65);
}

#else

TEST(SoftReal, AgainstX87) {
  GTEST_SKIP() << "long double is no x87 format here; the MPFR comparison stands in";
}

#endif

}  // namespace
}  // namespace torveld::testing
