/*
 * Checks SoftReal arithmetic against an oracle. Compare hands both sides the same Operands, first
 * the fixed edge cases of ConstructedCases, then samples drawn from a SampleSource. SoftOutcome
 * runs the operation and packs its result, or the number of the RunTimeError it threw, into an
 * Outcome, and an oracle has to pack its answer the same way to match. A sample depends on the
 * draws before it, so adding or reordering draws changes what a given seed tests.
 */
#include "support/soft_real_cases.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <limits>

namespace torveld::testing {

using engine::RunTimeError;
using engine::StepSite;

namespace {

// The exponent field of 1.0. A normal value is significand / 2^63 * 2^(field - 16383), and kTop is
// the integer bit, which this format stores: 1.0 is field 16383 with significand kTop.
constexpr int kBias = 16383;
constexpr uint64_t kTop = uint64_t{1} << 63;

SoftReal Bits(uint16_t signExponent, uint64_t significand) {
  return SoftReal::FromBits(signExponent, significand);
}

// The extended value of magnitude significand * 2^(u - 63) for a leading
// integer bit, i.e. in [2^u, 2^(u + 1)).
SoftReal Scaled(bool negative, uint64_t significand, int u) {
  // u + kBias has to stay within 1..0x7FFE, or it would encode a subnormal or an infinity, or run
  // into the sign bit. For 2^63, u is 63 and the field 16446.
  return Bits(static_cast<uint16_t>((negative ? 0x8000 : 0) | (u + kBias)), significand);
}

// Significand plus delta units in the last place, staying within the
// binade (a step across it is left out).
SoftReal Nudged(SoftReal value, int delta) {
  const uint64_t s = value.Significand();
  // A negative delta wraps to 2^64 - |delta|, so the addition subtracts.
  const uint64_t moved = s + static_cast<uint64_t>(static_cast<int64_t>(delta));
  // A normal value that loses its top bit has left its binade, downwards from kTop or upwards from
  // all ones, which wraps to 0. It then comes back unchanged.
  if ((value.SignExponent() & 0x7FFF) != 0 && !(moved & kTop)) return value;
  // With a zero exponent there is no top bit to watch, so a wrap shows in the order instead: 0
  // nudged by -1 would become all ones, and stays 0.
  if ((delta > 0 && moved < s) || (delta < 0 && moved > s)) return value;
  return Bits(value.SignExponent(), moved);
}

// The values every operation meets in the constructed cases.
std::vector<SoftReal> TellingValues() {
  std::vector<SoftReal> values = {
      SoftReal(0.0),
      Bits(0, 1),         // the smallest subnormal, 2^-16445
      Bits(0, kTop - 1),  // the largest subnormal
      Bits(1, kTop),      // the smallest normal
      Bits(1, kTop | 1),
      Bits(0x7FFE, ~uint64_t{0}),  // the largest finite value
      Bits(0x7FFE, kTop),
      Bits(0x7FFD, ~uint64_t{0}),
      SoftReal(1.0),
      Bits(kBias, kTop | 1),          // 1 + 2^-63
      Bits(kBias - 1, ~uint64_t{0}),  // 1 - 2^-65
      SoftReal(0.5),
      SoftReal(1.5),
      SoftReal(2.5),
      SoftReal(3.5),
      SoftReal(3.0),
      SoftReal(0.1),
      SoftReal(std::numeric_limits<float>::max()),
      SoftReal(std::numeric_limits<float>::min()),
      SoftReal(std::numeric_limits<float>::denorm_min()),
      SoftReal(std::numeric_limits<double>::max()),
      SoftReal(std::numeric_limits<double>::min()),
      SoftReal(std::numeric_limits<double>::denorm_min()),
      SoftReal(32767.5),
      SoftReal(32766.5),
      SoftReal(32768.5),
      SoftReal(32767.49),
      SoftReal(32768.51),
      SoftReal(2147483647.5),
      SoftReal(2147483646.5),
      SoftReal(2147483648.5),
      SoftReal(2147483648.0),
      Scaled(false, ~uint64_t{0}, 62),  // 2^63 - 0.5
      Scaled(false, kTop, 63),          // 2^63
      Scaled(false, ~uint64_t{0}, 63),  // 2^64 - 1
      SoftReal(6.28f),
      SoftReal(12000.0),
  };
  // Fixed before the loop because the vector grows inside it: the 37 values above become 74.
  const size_t positive = values.size();
  for (size_t i = 0; i < positive; ++i) values.push_back(-values[i]);
  return values;
}

// Extended values at and a hair either side of the midpoints of a binary
// format with `precision` bits whose normal values start at 2^minNormal, in
// the binade [2^u, 2^(u + 1)): for a single or a double, where rounding
// through a double first would go wrong.
void AddMidpoints(std::vector<SoftReal>& values, int precision, int minNormal, int u,
                  uint64_t pattern) {
  // Bits of the format's significand in this binade (fewer below normal).
  const int bits = precision - std::max(0, minNormal - u);
  // For a single, bits is 24 at u = -126, 23 at -127, 1 at -149 and 0 at -150. Further down it is
  // negative and there is no midpoint to add.
  if (bits < 0 || bits > 62) return;
  // Keeps the top bits of the pattern with the integer bit forced on. Zero bits need a branch of
  // their own, since shifting a 64-bit value by 64 is undefined.
  const uint64_t kept = bits == 0 ? 0 : ((pattern | kTop) >> (64 - bits)) << (64 - bits);
  // The first dropped bit alone is exactly half a unit of the narrow format: bit 39 when 24 bits
  // are kept. With 0 bits kept the whole value is half the smallest subnormal, 2^-150 for a
  // single.
  const SoftReal midpoint = Scaled(false, kept | (uint64_t{1} << (63 - bits)), u);
  for (int delta = -2; delta <= 2; ++delta) {
    values.push_back(Nudged(midpoint, delta));
    values.push_back(-Nudged(midpoint, delta));
  }
}

}  // namespace

const char* NameOf(Operation operation) {
  switch (operation) {
    case Operation::kAdd:
      return "addition";
    case Operation::kSubtract:
      return "subtraction";
    case Operation::kMultiply:
      return "multiplication";
    case Operation::kDivide:
      return "division";
    case Operation::kStoreSingle:
      return "StoreSingle";
    case Operation::kStoreDouble:
      return "StoreDouble";
    case Operation::kRoundToInt:
      return "RoundToInt";
    case Operation::kRoundToLong:
      return "RoundToLong";
    case Operation::kFloor:
      return "FloorReal";
    case Operation::kCompare:
      return "comparison";
    case Operation::kNegate:
      return "negation";
    case Operation::kAbs:
      return "absolute value";
    case Operation::kFromSingle:
      return "entry from single";
    case Operation::kFromDouble:
      return "entry from double";
    case Operation::kFromInt:
      return "IntToReal";
  }
  return "?";
}

// An error of 0 marks a value. Anything else replaces it, also the -1 that SoftOutcome returns for
// an operation it has no case for.
std::string Describe(const Outcome& outcome) {
  char text[64];
  if (outcome.error != 0) {
    std::snprintf(text, sizeof text, "run-time error %d", outcome.error);
  } else {
    std::snprintf(text, sizeof text, "%04x:%016" PRIx64, outcome.high, outcome.low);
  }
  return text;
}

std::string Describe(Operation operation, const Operands& operands) {
  char text[128];
  std::snprintf(text, sizeof text, "%s of %04x:%016" PRIx64 ", %04x:%016" PRIx64 " raw %016" PRIx64,
                NameOf(operation), operands.a.SignExponent(), operands.a.Significand(),
                operands.b.SignExponent(), operands.b.Significand(), operands.raw);
  return text;
}

Outcome OutcomeOf(SoftReal value) {
  // Taken as raw bits, so that +0 and -0, equal as numbers, are told apart.
  return Outcome{0, value.SignExponent(), value.Significand()};
}

Outcome SoftOutcome(Operation operation, const Operands& x) {
  const StepSite site = StepSite::current();
  try {
    switch (operation) {
      case Operation::kAdd:
        return OutcomeOf(x.a + x.b);
      case Operation::kSubtract:
        return OutcomeOf(x.a - x.b);
      case Operation::kMultiply:
        return OutcomeOf(x.a * x.b);
      case Operation::kDivide:
        return OutcomeOf(SoftReal::Quotient(x.a, x.b, site));
      case Operation::kStoreSingle:
        return Outcome{0, 0, std::bit_cast<uint32_t>(x.a.StoreSingle(site))};
      case Operation::kStoreDouble:
        return Outcome{0, 0, std::bit_cast<uint64_t>(x.a.StoreDouble(site))};
      case Operation::kRoundToInt:
        // A negative result is widened to 64 bits, so -1 becomes all ones; an oracle that filled
        // in just 16 or 32 bits would not match it.
        return Outcome{0, 0, static_cast<uint64_t>(x.a.RoundToInteger(INT16_MIN, INT16_MAX, site))};
      case Operation::kRoundToLong:
        return Outcome{0, 0, static_cast<uint64_t>(x.a.RoundToInteger(INT32_MIN, INT32_MAX, site))};
      case Operation::kFloor:
        return OutcomeOf(x.a.Floor());
      case Operation::kCompare:
        // One bit for each operator, so that they are also held against each other: less gives 1 +
        // 8 = 9, equal 2 + 8 + 16 = 26, greater 4 + 16 = 20.
        return Outcome{0, 0,
                       uint64_t{x.a < x.b} | uint64_t{x.a == x.b} << 1 | uint64_t{x.a > x.b} << 2 |
                           uint64_t{x.a <= x.b} << 3 | uint64_t{x.a >= x.b} << 4};
      case Operation::kNegate:
        return OutcomeOf(-x.a);
      case Operation::kAbs:
        return OutcomeOf(x.a.Abs());
      case Operation::kFromSingle:
        return OutcomeOf(SoftReal(std::bit_cast<float>(static_cast<uint32_t>(x.raw))));
      case Operation::kFromDouble:
        return OutcomeOf(SoftReal(std::bit_cast<double>(x.raw)));
      case Operation::kFromInt:
        return OutcomeOf(SoftReal(static_cast<int32_t>(x.raw)));
    }
  } catch (const RunTimeError& error) {
    // Both value fields are 0 here, so two errors differ by their number alone.
    return Outcome{error.number(), 0, 0};
  }
  return Outcome{-1, 0, 0};
}

uint64_t SampleSource::Next() {  // splitmix64
  // The state steps by an odd constant, so it passes through all 2^64 values before repeating,
  // whatever the seed. The lines below only scramble a copy.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

SoftReal SampleSource::Real(int exponent) {
  // The argument is the biased field. The clamp lets callers pass a computed exponent that is out
  // of range, and keeps out 0x7FFF, the field of infinities and NaNs.
  exponent = std::clamp(exponent, 0, 0x7FFE);
  uint64_t significand = Next();
  switch (Below(4)) {  // long runs of zeros or ones at the bottom: carries and ties
    case 0:
      // A shift of 60 leaves only the top four bits; in the next case a shift of 8 sets the lowest
      // eight.
      significand &= ~uint64_t{0} << Below(64);
      break;
    case 1:
      significand |= ~(~uint64_t{0} << Below(64));
      break;
    default:
      break;
  }
  // The stored integer bit has to agree with the exponent: clear for subnormals, set for normal
  // values.
  if (exponent == 0) {
    significand &= ~kTop;
  } else {
    significand |= kTop;
  }
  // A zero needs both parts cleared. The sign is drawn afterwards, so -0 comes up too.
  if (Below(64) == 0) significand = 0, exponent = 0;  // a zero now and then
  return Bits(static_cast<uint16_t>((Below(2) ? 0x8000 : 0) | exponent), significand);
}

// A value a few units in the last place from `value`.
SoftReal SampleSource::Near(SoftReal value) {
  return Nudged(value, static_cast<int>(Below(9)) - 4);
}

SoftReal SampleSource::AtMidpoint(int precision, int exponent) {
  std::vector<SoftReal> values;
  const int minNormal = precision == 24 ? -126 : -1022;
  // AddMidpoints counts exponents from 2^0, the caller from the bias. Below the reach of the
  // narrow format it adds nothing, and an ordinary value of the same exponent is drawn instead.
  AddMidpoints(values, precision, minNormal, exponent - kBias, Next());
  if (values.empty()) return Real(exponent);
  return values[Below(values.size())];
}

Operands SampleSource::Draw(Operation operation) {
  Operands x;
  const auto anyExponent = [&] {
    // Now and then at the ends of the range, where underflow and overflow are.
    switch (Below(8)) {
      case 0:
        return static_cast<int>(Below(80));
      case 1:
        return 0x7FFE - static_cast<int>(Below(80));
      default:
        return static_cast<int>(Below(0x7FFF));
    }
  };
  // Both ends are included: around(10, 2) gives 8..12. When the result is an exponent it may fall
  // out of range, because Real clamps it.
  const auto around = [&](int center, int spread) {
    return center - spread + static_cast<int>(Below(2 * spread + 1));
  };
  switch (operation) {
    case Operation::kAdd:
    case Operation::kSubtract: {
      const int ea = anyExponent();
      x.a = Real(ea);
      switch (Below(8)) {
        case 0:
        case 1:
          x.b = Real(anyExponent());
          break;
        case 2:
          x.b = Near(x.a);
          break;  // cancellation
        default:
          // With 64-bit significands, a gap of up to 70 goes from full overlap to operands that
          // share no bit, where the smaller one can only sway the rounding.
          x.b = Real(around(ea, 70));
          break;
      }
      break;
    }
    case Operation::kMultiply:
    case Operation::kDivide: {
      const int ea = anyExponent();
      x.a = Real(ea);
      if (Below(5) == 0) {
        x.b = Real(anyExponent());
      } else {
        // A result exponent anywhere in range or a little beyond it.
        const int target = around(0x7FFF / 2, 0x7FFF / 2 + 100);
        // A product's field is ea + eb - kBias and a quotient's ea - eb + kBias, give or take one
        // from the significands; this solves for eb. With ea = 16383 and a target of 20000, a
        // product needs 20000 and a quotient 12766.
        x.b = Real(operation == Operation::kMultiply ? target - ea + kBias : ea + kBias - target);
      }
      if (Below(128) == 0) x.b = Below(2) ? SoftReal(0.0) : -SoftReal(0.0);
      break;
    }
    case Operation::kStoreSingle:
    case Operation::kStoreDouble: {
      const bool single = operation == Operation::kStoreSingle;
      // Without the bias this is -154..130 for a single and -1090..1030 for a double, so it
      // reaches past half the smallest subnormal (2^-150 and 2^-1075) and past the largest binade
      // (127 and 1023).
      const int e = single ? around(kBias - 12, 142) : around(kBias - 30, 1060);
      switch (Below(4)) {
        case 0:
          x.a = Real(anyExponent());
          break;
        case 1:
          x.a = Real(e);
          break;
        default:
          x.a = AtMidpoint(single ? 24 : 53, e);
          break;
      }
      break;
    }
    case Operation::kRoundToInt:
    case Operation::kRoundToLong: {
      const bool toInt = operation == Operation::kRoundToInt;
      if (Below(16) == 0) {
        x.a = Real(anyExponent());
      } else if (Below(2)) {
        // Binades -3..17 or -3..33, so the limits at 2^15 and 2^31 lie well inside.
        x.a = Real(kBias + around(toInt ? 7 : 15, toInt ? 10 : 18));
      } else {
        // A half-integer, or a hair beside one.
        const int64_t range = toInt ? 40000 : 3000000000;
        const double half =
            static_cast<double>(static_cast<int64_t>(Below(2 * range)) - range) + 0.5;
        x.a = Near(SoftReal(half));
      }
      break;
    }
    case Operation::kFloor:
      switch (Below(4)) {
        case 0:
          x.a = Real(anyExponent());
          break;
        case 1:
          // The random shift varies the length of the whole number, and a shift of 0 can give a
          // negative one. Near then moves it just off the integer or leaves it there.
          x.a = Near(SoftReal(static_cast<double>(static_cast<int64_t>(Next() >> Below(64)))));
          break;
        default:
          x.a = Real(kBias + around(0, 70));
          break;
      }
      break;
    case Operation::kCompare: {
      x.a = Real(anyExponent());
      switch (Below(8)) {
        case 0:
        case 1:
          x.b = x.a;
          break;
        case 2:
          x.b = -x.a;
          break;
        case 3:
          // The two signs are drawn apart: +0 and -0 differ in their bits yet have to compare
          // equal.
          x.a = Below(2) ? SoftReal(0.0) : -SoftReal(0.0);
          x.b = Below(2) ? SoftReal(0.0) : -SoftReal(0.0);
          break;
        case 4:
        case 5:
          x.b = Near(x.a);
          break;
        default:
          x.b = Real(around(x.a.SignExponent() & 0x7FFF, 2));
          break;
      }
      break;
    }
    case Operation::kNegate:
    case Operation::kAbs:
      x.a = Real(anyExponent());
      break;
    case Operation::kFromSingle: {
      uint32_t bits = static_cast<uint32_t>(Next());
      if (Below(4) == 0) bits &= 0x807FFFFFu;   // subnormal or zero
      if (Below(16) == 0) bits |= 0x7F800000u;  // infinite or NaN
      x.raw = bits;
      break;
    }
    case Operation::kFromDouble: {
      uint64_t bits = Next();
      if (Below(4) == 0) bits &= 0x800FFFFFFFFFFFFFull;
      if (Below(16) == 0) bits |= 0x7FF0000000000000ull;
      x.raw = bits;
      break;
    }
    case Operation::kFromInt:
      // An arithmetic shift keeps the sign and varies the size, down to 0 or -1 at 31. Going
      // through uint32_t leaves the upper half of raw 0.
      x.raw = static_cast<uint32_t>(static_cast<int32_t>(Next()) >> Below(32));
      break;
  }
  return x;
}

std::vector<Operands> ConstructedCases(Operation operation) {
  std::vector<Operands> cases;
  const std::vector<SoftReal> telling = TellingValues();
  const auto unary = [&](const std::vector<SoftReal>& values) {
    for (SoftReal v : values) cases.push_back(Operands{v, SoftReal(), 0});
  };
  // Takes every ordered pair, a value with itself included: the 74 telling values make 5476 cases.
  const auto pairs = [&](const std::vector<SoftReal>& values) {
    for (SoftReal a : values)
      for (SoftReal b : values) cases.push_back(Operands{a, b, 0});
  };
  switch (operation) {
    case Operation::kAdd:
    case Operation::kSubtract: {
      pairs(telling);
      // Ties at the 64th bit: 1 + 2^-63 (odd) and 1 + 2^-62 (even) plus half
      // a unit, and a hair more or less than half; at large and tiny scales.
      for (int u : {0, 100, -16300, 16000}) {
        // On an exact tie 1 goes up to 2, 2 stays and 3 goes up to 4, so rounding to even is met
        // in both directions.
        for (uint64_t low : {uint64_t{1}, uint64_t{2}, uint64_t{3}}) {
          const SoftReal a = Scaled(false, kTop | low, u);
          for (int delta : {-1, 0, 1}) {
            const SoftReal half = Nudged(Scaled(false, kTop, u - 64), delta);
            cases.push_back(Operands{a, half, 0});
            cases.push_back(Operands{-a, -half, 0});
            cases.push_back(Operands{a, -half, 0});
          }
        }
      }
      // Exact cancellation gives +0; signed zeros.
      cases.push_back(Operands{SoftReal(1.5), SoftReal(1.5), 0});
      cases.push_back(Operands{-SoftReal(1.5), -SoftReal(1.5), 0});
      cases.push_back(Operands{Bits(0, 5), Bits(0, 5), 0});
      // Overflow by a carry out of the largest value, and just not.
      cases.push_back(Operands{Bits(0x7FFE, ~uint64_t{0}), Bits(0x7FFE - 64, kTop), 0});
      // An exponent 64 lower, as above, is exactly half a unit of the largest value, a tie that
      // rounds up and overflows. At 65 lower it is a quarter of a unit, or a hair more, and is
      // rounded away.
      cases.push_back(Operands{Bits(0x7FFE, ~uint64_t{0}), Bits(0x7FFE - 65, kTop), 0});
      cases.push_back(Operands{Bits(0x7FFE, ~uint64_t{0}), Bits(0x7FFE - 65, kTop | 1), 0});
      // A subnormal sum that becomes normal.
      cases.push_back(Operands{Bits(0, kTop - 1), Bits(0, 1), 0});
      break;
    }
    case Operation::kMultiply: {
      pairs(telling);
      // 1.5 * (1 + 2^-63) = 1.5 + 2^-63 + 2^-64: a tie rounded to even.
      cases.push_back(Operands{SoftReal(1.5), Bits(kBias, kTop | 1), 0});
      // Here 1.5 * 3 is 4.5 units, a tie that goes down to 4, where the case above goes from 1.5
      // units up to 2.
      cases.push_back(Operands{SoftReal(1.5), Bits(kBias, kTop | 3), 0});
      // Subnormal results: ties on the subnormal grid, and the step from
      // the smallest normal down.
      for (uint64_t s : {uint64_t{1}, uint64_t{3}, uint64_t{5}, kTop - 1, kTop | 1}) {
        // Halving 1, 3 and 5 of the smallest subnormal gives 0.5, 1.5 and 2.5 units, ties that go
        // to 0, 2 and 2.
        cases.push_back(Operands{Bits(0, s & ~kTop), SoftReal(0.5), 0});
        cases.push_back(Operands{Bits(1, s | kTop), SoftReal(0.5), 0});
        cases.push_back(Operands{Bits(1, s | kTop), SoftReal(0.25), 0});
        cases.push_back(Operands{Bits(0, s & ~kTop), -SoftReal(1.5), 0});
      }
      // Half the smallest subnormal rounds to 0; a hair more, up.
      cases.push_back(Operands{Bits(0, 1), SoftReal(0.5), 0});
      cases.push_back(Operands{Bits(0, 1), Bits(kBias - 1, kTop | 1), 0});
      // Overflow, and the largest value times 1.
      cases.push_back(Operands{Bits(0x7FFE, ~uint64_t{0}), SoftReal(2.0), 0});
      cases.push_back(Operands{Bits(0x7FFE, ~uint64_t{0}), Bits(kBias, kTop | 1), 0});
      break;
    }
    case Operation::kDivide: {
      pairs(telling);
      for (SoftReal v : telling) {  // every value over +0 and -0, and 0 over it
        cases.push_back(Operands{v, SoftReal(0.0), 0});
        cases.push_back(Operands{v, -SoftReal(0.0), 0});
        cases.push_back(Operands{SoftReal(0.0), v, 0});
      }
      cases.push_back(Operands{SoftReal(1.0), SoftReal(3.0), 0});
      cases.push_back(Operands{SoftReal(2.0), SoftReal(3.0), 0});
      cases.push_back(Operands{Bits(kBias, ~uint64_t{0}), Bits(kBias, kTop | 1), 0});
      cases.push_back(Operands{Bits(1, kTop), Bits(kBias + 1, kTop), 0});    // to subnormal
      cases.push_back(Operands{Bits(0x7FFE, ~uint64_t{0}), Bits(0, 1), 0});  // overflow
      cases.push_back(Operands{Bits(0, 1), Bits(0x7FFE, ~uint64_t{0}), 0});  // to zero
      cases.push_back(Operands{Bits(0x7FFE, ~uint64_t{0}), Bits(kBias - 1, kTop), 0});
      break;
    }
    case Operation::kStoreSingle:
    case Operation::kStoreDouble: {
      std::vector<SoftReal> values = telling;
      const bool single = operation == Operation::kStoreSingle;
      const int precision = single ? 24 : 53, minNormal = single ? -126 : -1022;
      const int largest = single ? 127 : 1023;
      // The exponents minNormal - precision + 2, + 1 and + 0 leave 2, 1 and 0 bits. In the largest
      // binade the all-ones pattern gives the midpoint just above the format's greatest finite
      // value, where overflow begins.
      for (int u : {0, -1, 20, minNormal, minNormal - 1, minNormal - 5, minNormal - precision + 2,
                    minNormal - precision + 1, minNormal - precision, largest, largest - 1}) {
        // All zeros and all ones make the last kept bit even and odd where more than one bit is
        // kept, so ties go both down and up.
        for (uint64_t pattern : {uint64_t{0}, ~uint64_t{0}, uint64_t{0xAAAAAAAAAAAAAAAA}})
          AddMidpoints(values, precision, minNormal, u, pattern);
      }
      unary(values);
      break;
    }
    case Operation::kRoundToInt:
    case Operation::kRoundToLong: {
      std::vector<SoftReal> values;
      // 32767.5 and, negated, 32768.5 are the halves just outside the 16-bit limits, with .49 and
      // .51 to either side of a half; the larger values do the same for 32 bits. 4294967296.0 and
      // 65536.5 have whole parts whose low 32 or 16 bits are 0, so a conversion that cut bits off
      // without checking the range would show up as 0.
      for (double v : {0.5, 1.5, 2.5, 3.5, 2.4999, 0.4, 32766.5, 32767.5, 32767.49, 32768.5,
                       32768.51, 2147483646.5, 2147483647.5, 2147483648.5, 2147483647.49,
                       2147483648.51, 4294967296.0, 65536.5}) {
        for (int delta = -2; delta <= 2; ++delta) {
          values.push_back(Nudged(SoftReal(v), delta));
          values.push_back(-Nudged(SoftReal(v), delta));
        }
      }
      values.insert(values.end(), telling.begin(), telling.end());
      unary(values);
      break;
    }
    case Operation::kFloor: {
      std::vector<SoftReal> values = telling;
      for (double v : {0.5, 1.0, 1.5, 63.999, 64.0, 2.7, 1e-300}) {
        // Only negated values, where floor and truncation part: -2.7 goes to -3, not -2, and a
        // value one unit beyond -1 goes to -2.
        for (int delta = -1; delta <= 1; ++delta) values.push_back(-Nudged(SoftReal(v), delta));
      }
      values.push_back(-Bits(0, 1));
      values.push_back(-Scaled(false, ~uint64_t{0}, 62));  // -(2^63 - 0.5)
      values.push_back(-Scaled(false, ~uint64_t{0}, 61));
      unary(values);
      break;
    }
    case Operation::kCompare: {
      pairs(telling);
      // Sets each value against its neighbour one unit further from zero, so 0 meets the smallest
      // subnormal. A significand of all ones cannot step up, and its pair is equal.
      for (SoftReal v : telling) cases.push_back(Operands{v, Nudged(v, 1), 0});
      break;
    }
    case Operation::kNegate:
    case Operation::kAbs:
      unary(telling);
      break;
    case Operation::kFromSingle:
      for (uint32_t bits :
           {0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x00800000u, 0x7F7FFFFFu,
            0xFF7FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x7F800001u, 0x40C8F5C3u})
        cases.push_back(Operands{SoftReal(), SoftReal(), bits});
      break;
    case Operation::kFromDouble:
      for (uint64_t bits : {0x0ull, 0x8000000000000000ull, 0x1ull, 0x800FFFFFFFFFFFFFull,
                            0x0010000000000000ull, 0x7FEFFFFFFFFFFFFFull, 0x7FF0000000000000ull,
                            0xFFF8000000000000ull, 0x7FF0000000000001ull})
        cases.push_back(Operands{SoftReal(), SoftReal(), bits});
      break;
    case Operation::kFromInt:
      for (int32_t v : {0, 1, -1, INT32_MAX, INT32_MIN, 32767, -32768, 1 << 30})
        cases.push_back(Operands{SoftReal(), SoftReal(), static_cast<uint32_t>(v)});
      break;
  }
  return cases;
}

uint64_t SampleCount(uint64_t fallback) {
  const char* text = std::getenv("TORVELD_SOFT_REAL_SAMPLES");
  // An empty variable counts as unset. Text that does not start with a number reads as 0, which
  // leaves Compare only the constructed cases.
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

uint64_t SampleSeed() {
  const char* text = std::getenv("TORVELD_SOFT_REAL_SEED");
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : 2026;
}

Comparison Compare(Operation operation, Oracle oracle, uint64_t count, uint64_t seed) {
  Comparison result;
  const auto check = [&](const Operands& operands) {
    ++result.samples;
    const Outcome expected = oracle(operation, operands);
    const Outcome got = SoftOutcome(operation, operands);
    if (got == expected) return;
    // Only the first eight mismatches are spelled out, which bounds the report, while the count
    // goes on.
    if (++result.mismatches <= 8) {
      result.report += Describe(operation, operands) + ": " + Describe(got) + ", oracle " +
                       Describe(expected) + "\n";
    }
  };
  for (const Operands& operands : ConstructedCases(operation)) check(operands);
  // Gives each operation a sequence of its own for the same seed: seed 2 and an operation numbered
  // 3 start at 2000009. Renumbering the operations therefore changes their samples.
  SampleSource source(seed * 1000003 + static_cast<uint64_t>(operation));
  for (uint64_t i = 0; i < count; ++i) check(source.Draw(operation));
  return result;
}

}  // namespace torveld::testing
