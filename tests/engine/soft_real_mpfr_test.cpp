// The software real against a second oracle that needs no x87 and so runs on
// every processor (the ARM build's tests run it under qemu): GNU MPFR at 64
// bits of precision with the extended format's exponent range, subnormals
// made with mpfr_subnormalize, stores to single and double in those formats'
// ranges the same way. The same constructed cases and random operands as the
// comparison with the x87.
//
// TORVELD_SOFT_REAL_SAMPLES sets the random samples per operation (10^6 by
// default, 2 * 10^5 in a cross build, under the emulator),
// TORVELD_SOFT_REAL_SEED their seed. A local run of 2 * 10^8 per operation
// (seed 11; 3 * 10^9 in all, about 26 minutes of one core) found no
// difference.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>

#include "engine/angle_tables.h"
#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#include "engine/soft_real.h"
#include "run/main_loop.h"
#include "support/soft_real_cases.h"

#ifndef TORVELD_MPFR_SAMPLES
#define TORVELD_MPFR_SAMPLES 1'000'000
#endif

namespace torveld::testing {
namespace {

using engine::kDivisionByZero;
using engine::kOverflow;

constexpr int kBias = 16383;

// The exponent range of a binary format in MPFR's terms (x = 0.1b... * 2^e):
// emin is that of the smallest subnormal, emax that of the largest value.
struct Range {
  mpfr_exp_t emin, emax;
};
constexpr Range kExtendedRange{-16444, 16384};
constexpr Range kSingleRange{-148, 128};
constexpr Range kDoubleRange{-1073, 1024};

void UseRange(Range range) {
  mpfr_set_emin(range.emin);
  mpfr_set_emax(range.emax);
}

class Number {
 public:
  explicit Number(mpfr_prec_t precision = 64) { mpfr_init2(value_, precision); }
  ~Number() { mpfr_clear(value_); }
  Number(const Number&) = delete;
  Number& operator=(const Number&) = delete;
  mpfr_ptr get() { return value_; }

 private:
  mpfr_t value_;
};

int UnitOf(SoftReal value) {
  const int exponent = value.SignExponent() & 0x7FFF;
  return (exponent == 0 ? 1 : exponent) - kBias - 63;
}

void Set(mpfr_ptr target, SoftReal value) {
  mpfr_set_uj_2exp(target, value.Significand(), UnitOf(value), MPFR_RNDN);  // exact
  if (value.IsNegative()) mpfr_neg(target, target, MPFR_RNDN);
}

// An extended value held in MPFR (already rounded to it) as an Outcome.
Outcome Extended(mpfr_ptr value) {
  if (!mpfr_number_p(value)) return Outcome{kOverflow, 0, 0};
  const uint16_t sign = mpfr_signbit(value) ? 0x8000 : 0;
  if (mpfr_zero_p(value)) return Outcome{0, sign, 0};
  Number scaled(64);
  const mpfr_exp_t e = mpfr_get_exp(value);  // leading bit worth 2^(e - 1)
  const long biased = static_cast<long>(e) - 1 + kBias;
  mpfr_abs(scaled.get(), value, MPFR_RNDN);
  if (biased >= 1) {
    mpfr_mul_2si(scaled.get(), scaled.get(), 64 - static_cast<long>(e), MPFR_RNDN);
  } else {
    mpfr_mul_2si(scaled.get(), scaled.get(), -(1 - kBias - 63), MPFR_RNDN);
  }
  const uint64_t significand = mpfr_get_uj(scaled.get(), MPFR_RNDN);
  return Outcome{0, static_cast<uint16_t>(sign | (biased >= 1 ? biased : 0)), significand};
}

// The result of an operation in the extended format: rounded to 64 bits,
// then to the subnormal grid where it is tiny.
template <typename Operation>
Outcome Rounded(Operation operation) {
  UseRange(kExtendedRange);
  Number result(64);
  int ternary = operation(result.get());
  ternary = mpfr_check_range(result.get(), ternary, MPFR_RNDN);
  ternary = mpfr_subnormalize(result.get(), ternary, MPFR_RNDN);
  return Extended(result.get());
}

// An extended value stored in a narrower format.
Outcome Stored(SoftReal value, Range range, mpfr_prec_t precision) {
  UseRange(kExtendedRange);
  Number wide(64);
  Set(wide.get(), value);
  UseRange(range);
  Number narrow(precision);
  int ternary = mpfr_set(narrow.get(), wide.get(), MPFR_RNDN);
  // A copy does not bring the value into the new range by itself.
  ternary = mpfr_check_range(narrow.get(), ternary, MPFR_RNDN);
  ternary = mpfr_subnormalize(narrow.get(), ternary, MPFR_RNDN);
  Outcome outcome;
  if (mpfr_inf_p(narrow.get())) {
    outcome.error = kOverflow;
  } else if (precision == 24) {
    outcome.low = std::bit_cast<uint32_t>(mpfr_get_flt(narrow.get(), MPFR_RNDN));
  } else {
    outcome.low = std::bit_cast<uint64_t>(mpfr_get_d(narrow.get(), MPFR_RNDN));
  }
  UseRange(kExtendedRange);
  return outcome;
}

Outcome Integer(SoftReal value, long low, long high) {
  UseRange(kExtendedRange);
  Number x(64), nearest(64);
  Set(x.get(), value);
  mpfr_rint(nearest.get(), x.get(), MPFR_RNDN);  // ties to even
  if (mpfr_cmp_si(nearest.get(), low) < 0 || mpfr_cmp_si(nearest.get(), high) > 0) {
    return Outcome{kOverflow, 0, 0};
  }
  return Outcome{
      0, 0, static_cast<uint64_t>(static_cast<int64_t>(mpfr_get_si(nearest.get(), MPFR_RNDN)))};
}

Outcome MpfrOutcome(Operation operation, const Operands& operands) {
  UseRange(kExtendedRange);
  Number a(64), b(64);
  Set(a.get(), operands.a);
  Set(b.get(), operands.b);
  switch (operation) {
    case Operation::kAdd:
      return Rounded([&](mpfr_ptr r) { return mpfr_add(r, a.get(), b.get(), MPFR_RNDN); });
    case Operation::kSubtract:
      return Rounded([&](mpfr_ptr r) { return mpfr_sub(r, a.get(), b.get(), MPFR_RNDN); });
    case Operation::kMultiply:
      return Rounded([&](mpfr_ptr r) { return mpfr_mul(r, a.get(), b.get(), MPFR_RNDN); });
    case Operation::kDivide:
      if (mpfr_zero_p(b.get()))
        return Outcome{mpfr_zero_p(a.get()) ? kOverflow : kDivisionByZero, 0, 0};
      return Rounded([&](mpfr_ptr r) { return mpfr_div(r, a.get(), b.get(), MPFR_RNDN); });
    case Operation::kStoreSingle:
      return Stored(operands.a, kSingleRange, 24);
    case Operation::kStoreDouble:
      return Stored(operands.a, kDoubleRange, 53);
    case Operation::kRoundToInt:
      return Integer(operands.a, -32768, 32767);
    case Operation::kRoundToLong:
      return Integer(operands.a, -2147483648L, 2147483647L);
    case Operation::kFloor:
      // Exact: the ternary value tells only the side of the argument.
      return Rounded([&](mpfr_ptr r) {
        mpfr_floor(r, a.get());
        return 0;
      });
    case Operation::kCompare: {
      const uint64_t less = mpfr_less_p(a.get(), b.get()), equal = mpfr_equal_p(a.get(), b.get()),
                     greater = mpfr_greater_p(a.get(), b.get());
      return Outcome{0, 0,
                     less | equal << 1 | greater << 2 |
                         uint64_t{mpfr_lessequal_p(a.get(), b.get()) != 0} << 3 |
                         uint64_t{mpfr_greaterequal_p(a.get(), b.get()) != 0} << 4};
    }
    case Operation::kNegate:
      return Rounded([&](mpfr_ptr r) { return mpfr_neg(r, a.get(), MPFR_RNDN); });
    case Operation::kAbs:
      return Rounded([&](mpfr_ptr r) { return mpfr_abs(r, a.get(), MPFR_RNDN); });
    case Operation::kFromSingle: {
      const float value = std::bit_cast<float>(static_cast<uint32_t>(operands.raw));
      if (!std::isfinite(value)) return Outcome{kOverflow, 0, 0};
      return Rounded([&](mpfr_ptr r) { return mpfr_set_flt(r, value, MPFR_RNDN); });
    }
    case Operation::kFromDouble: {
      const double value = std::bit_cast<double>(operands.raw);
      if (!std::isfinite(value)) return Outcome{kOverflow, 0, 0};
      return Rounded([&](mpfr_ptr r) { return mpfr_set_d(r, value, MPFR_RNDN); });
    }
    case Operation::kFromInt:
      return Rounded([&](mpfr_ptr r) {
        return mpfr_set_si(r, static_cast<int32_t>(operands.raw), MPFR_RNDN);
      });
  }
  return Outcome{-1, 0, 0};
}

class AgainstMpfr : public ::testing::TestWithParam<Operation> {};

TEST_P(AgainstMpfr, EveryResultAndEveryFailureIsTheCorrectlyRoundedOne) {
  const Comparison result =
      Compare(GetParam(), MpfrOutcome, SampleCount(TORVELD_MPFR_SAMPLES), SampleSeed());
  std::printf("%s: %llu operands (%zu constructed), %llu differ from MPFR\n", NameOf(GetParam()),
              static_cast<unsigned long long>(result.samples), ConstructedCases(GetParam()).size(),
              static_cast<unsigned long long>(result.mismatches));
  EXPECT_EQ(result.mismatches, 0u) << result.report;
}

INSTANTIATE_TEST_SUITE_P(SoftReal, AgainstMpfr, ::testing::ValuesIn(kOperations),
                         [](const auto& info) {
                           std::string name = NameOf(info.param);
                           std::erase_if(name, [](char c) { return !std::isalnum(c); });
                           return name;
                         });

// --- the trigonometry, exhaustively ---------------------------------------------
//
// Every entry of the tables and every step displacement the engine stores
// from a sine, cosine or tangent is the single nearest the exact value of its
// formula (the angle tables' own definition); MPFR at 200 bits gives that
// value, on every processor, and so checks the tables this build makes in
// whichever arithmetic it has.

uint32_t SingleBits(float value) {
  return std::bit_cast<uint32_t>(value);
}

// The single nearest `value` (far from any midpoint, so 200 bits settle it).
uint32_t NearestSingle(mpfr_ptr value) {
  return SingleBits(mpfr_get_flt(value, MPFR_RNDN));
}

TEST(TrigonometryAgainstMpfr, EveryTableEntryIsTheNearestSingleToItsExactValue) {
  UseRange(kExtendedRange);
  engine::AngleTables tables;
  engine::ComputeTables(tables);
  Number angle(200), exact(200), work(200);
  // The table angle: the double nearest a * kTableRadiansPerUnit + bias.
  const auto tableAngle = [&](int a) {
    mpfr_set_d(angle.get(), engine::kTableRadiansPerUnit, MPFR_RNDN);
    mpfr_mul_si(angle.get(), angle.get(), a, MPFR_RNDN);
    mpfr_add_d(angle.get(), angle.get(), engine::kTableAngleBias, MPFR_RNDN);
    return mpfr_get_d(angle.get(), MPFR_RNDN);
  };
  const auto reciprocal = [&](double r, int (*function)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)) {
    mpfr_set_d(work.get(), r, MPFR_RNDN);
    function(exact.get(), work.get(), MPFR_RNDN);
    mpfr_ui_div(exact.get(), 1, exact.get(), MPFR_RNDN);
    return NearestSingle(exact.get());
  };
  for (int a = 0; a <= 1920; ++a) {
    SCOPED_TRACE(a);
    const double r = tableAngle(a);
    mpfr_set_d(work.get(), r, MPFR_RNDN);
    mpfr_tan(exact.get(), work.get(), MPFR_RNDN);
    const uint32_t tangent = NearestSingle(exact.get());
    ASSERT_EQ(SingleBits(tables.TangentTable[a]), tangent);
    mpfr_set_flt(work.get(), tables.TangentTable[a], MPFR_RNDN);
    mpfr_ui_div(exact.get(), 1, work.get(), MPFR_RNDN);
    ASSERT_EQ(SingleBits(tables.CotangentTable[a]), NearestSingle(exact.get()));
    ASSERT_EQ(SingleBits(tables.SecantTable[a]), reciprocal(r, mpfr_cos));
    ASSERT_EQ(SingleBits(tables.CosecantTable[a]), reciprocal(r, mpfr_sin));
    // The advances: exact multiples of the stored singles, signed by index.
    const float y = 64.0f * std::fabs(tables.TangentTable[a]);
    const float x = 64.0f * std::fabs(tables.CotangentTable[a]);
    ASSERT_EQ(SingleBits(tables.YAdvanceTable[a]), SingleBits(a < 960 ? y : -y));
    ASSERT_EQ(SingleBits(tables.XAdvanceTable[a]), SingleBits(a >= 480 && a < 1440 ? -x : x));
  }
  for (int k = 0; k <= 320; ++k) {
    SCOPED_TRACE(k);
    mpfr_set_d(work.get(), tableAngle(k - 160), MPFR_RNDN);
    mpfr_cos(exact.get(), work.get(), MPFR_RNDN);
    mpfr_d_div(exact.get(), engine::kHeightScale, exact.get(), MPFR_RNDN);
    ASSERT_EQ(SingleBits(tables.ColumnScaleTable[k]), NearestSingle(exact.get()));
  }
}

TEST(TrigonometryAgainstMpfr, EveryStepDisplacementIsTheNearestSingleToItsExactValue) {
  UseRange(kExtendedRange);
  Number turn(64), exact(200);
  int angles = 0;
  for (int view = 0; view <= engine::kAngleFull; view += 30) {
    SCOPED_TRACE(view);
    ++angles;
    // The turn as the engine forms it: view / 1920, then times 6.28 (the
    // single), each rounded to the evaluation format.
    mpfr_set_si(turn.get(), view, MPFR_RNDN);
    mpfr_div_si(turn.get(), turn.get(), engine::kAngleFull, MPFR_RNDN);
    mpfr_mul_d(turn.get(), turn.get(), engine::kMoveFullTurn, MPFR_RNDN);
    mpfr_cos(exact.get(), turn.get(), MPFR_RNDN);
    mpfr_mul_d(exact.get(), exact.get(), engine::kStepLength, MPFR_RNDN);
    const uint32_t x = NearestSingle(exact.get());
    mpfr_sin(exact.get(), turn.get(), MPFR_RNDN);
    mpfr_mul_d(exact.get(), exact.get(), engine::kStepLength, MPFR_RNDN);
    const uint32_t y = NearestSingle(exact.get());
    engine::Player player;
    player.viewAngle = static_cast<int16_t>(view);
    run::ActOnKey(player, "8");
    EXPECT_EQ(SingleBits(player.moveX), x);
    EXPECT_EQ(SingleBits(player.moveY), y);
    run::ActOnKey(player, "2");
    EXPECT_EQ(SingleBits(player.moveX), x ^ 0x80000000u);
    EXPECT_EQ(SingleBits(player.moveY), y ^ 0x80000000u);
  }
  EXPECT_EQ(angles, 65);
}

}  // namespace
}  // namespace torveld::testing
