// The evaluation format in software: binary floating point with a 64-bit
// significand and a 15-bit exponent, laid out as the x87 extended format
// (sign and biased exponent in 16 bits, the significand with its explicit
// integer bit in 64), so a value converts to and from the x87's long double
// bit for bit. Built from 64- and 128-bit integers only, for processors
// without that format (64-bit ARM, WebAssembly).
//
// Every operation computes the exact result and rounds it once: to nearest,
// ties to even, with gradual underflow (the smallest value is 2^-16445, as on
// the x87). There are no infinities and no NaNs: an operation whose result
// would be one fails with run-time error 6 (overflow or invalid operation) or
// 11 (a non-zero value divided by zero) before it delivers anything. Entry
// from a single or a double is exact; a non-finite one is an invalid operand.
// Storing to single or double is one rounding of the extended value.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <limits>

#include "engine/failing_steps.h"
#include "engine/runtime_error.h"

namespace torveld::engine {

class SoftReal {
 public:
  using Wide = unsigned __int128;
  static constexpr int kBias = 16383;
  static constexpr uint16_t kLargestExponent = 0x7FFE;  // biased; 0x7FFF would be non-finite
  // The weight of the least significant bit of the smallest exponent
  // (biased 0 and 1 alike): 2^(1 - 16383 - 63).
  static constexpr int kSmallestUnit = 1 - kBias - 63;

  constexpr SoftReal() = default;  // +0

  // Exact entries.
  constexpr SoftReal(int32_t value) {  // NOLINT: an integer enters exactly, as into long double
    if (value == 0) return;
    const bool negative = value < 0;
    const uint64_t magnitude =
        negative ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(value))
                 : uint64_t(value);
    *this = Normalized(negative, magnitude, 0);
  }
  constexpr SoftReal(float value, StepSite site = StepSite::current()) {  // NOLINT
    const uint32_t bits = __builtin_bit_cast(uint32_t, value);
    const bool negative = bits >> 31;
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t fraction = bits & 0x7FFFFF;
    if (exponent == 0xFF) Fail(kOverflow, site);  // an infinity or NaN is an invalid operand
    if (exponent == 0) {
      if (fraction == 0) {
        signExponent_ = negative ? kSignBit : 0;
        return;
      }
      *this = Normalized(negative, fraction, -149);
    } else {
      *this = Normalized(negative, fraction | 0x800000u, static_cast<int>(exponent) - 150);
    }
  }
  constexpr SoftReal(double value, StepSite site = StepSite::current()) {  // NOLINT
    const uint64_t bits = __builtin_bit_cast(uint64_t, value);
    const bool negative = bits >> 63;
    const uint32_t exponent = (bits >> 52) & 0x7FF;
    const uint64_t fraction = bits & 0xFFFFFFFFFFFFFull;
    if (exponent == 0x7FF) Fail(kOverflow, site);
    if (exponent == 0) {
      if (fraction == 0) {
        signExponent_ = negative ? kSignBit : 0;
        return;
      }
      *this = Normalized(negative, fraction, -1074);
    } else {
      *this =
          Normalized(negative, fraction | (uint64_t{1} << 52), static_cast<int>(exponent) - 1075);
    }
  }
  // Exact where long double is the x87 format, a double or IEEE quad (rounded
  // once to 64 bits then); the engine writes such literals (0.0L, 1.0L).
  SoftReal(long double value, StepSite site = StepSite::current());  // NOLINT

  // The stored representation, for tests and for the x87 bridge.
  static constexpr SoftReal FromBits(uint16_t signExponent, uint64_t significand) {
    SoftReal r;
    r.signExponent_ = signExponent;
    r.significand_ = significand;
    return r;
  }
  constexpr uint16_t SignExponent() const { return signExponent_; }
  constexpr uint64_t Significand() const { return significand_; }

  constexpr bool IsZero() const { return significand_ == 0; }
  constexpr bool IsNegative() const { return signExponent_ & kSignBit; }

  // Exact conversions out where the target holds every value (long double
  // of the x87 format or IEEE quad); elsewhere rounded once.
  explicit operator long double() const;
  // Nearest double, ties to even; out of range it is an infinity. The engine
  // stores through StoreDouble, which fails there instead.
  explicit operator double() const { return ToDouble(nullptr); }
  explicit operator float() const { return ToSingle(nullptr); }

  // --- the engine's operations ---------------------------------------------
  // Nearest single / double, ties to even; too large for it: error 6.
  float StoreSingle(StepSite site) const { return ToSingle(&site); }
  double StoreDouble(StepSite site) const { return ToDouble(&site); }
  // Nearest integer, ties to even; outside [low, high]: error 6.
  int64_t RoundToInteger(int64_t low, int64_t high, StepSite site) const;
  // Largest integral value not above this one; exact.
  SoftReal Floor() const;

  constexpr SoftReal operator-() const { return FromBits(signExponent_ ^ kSignBit, significand_); }
  constexpr SoftReal Abs() const { return FromBits(signExponent_ & ~kSignBit, significand_); }

  // Sine, cosine and tangent: the double-precision functions at the argument
  // rounded to double. Wherever the engine calls them (the tables' angles,
  // which are doubles, and the 65 view angles a walk can face) every single
  // stored from their results equals the x87's: the exact values lie far
  // enough from every rounding midpoint, and the tests check each.
  static SoftReal Sin(SoftReal radians);
  static SoftReal Cos(SoftReal radians);
  static SoftReal Tan(SoftReal radians, StepSite site);  // an infinite tangent: error 6

  static SoftReal Sum(SoftReal a, SoftReal b, StepSite site);
  static SoftReal Product(SoftReal a, SoftReal b, StepSite site);
  static SoftReal Quotient(SoftReal a, SoftReal b, StepSite site);

  friend SoftReal operator+(SoftReal a, SoftReal b) { return Sum(a, b, StepSite::current()); }
  friend SoftReal operator-(SoftReal a, SoftReal b) { return Sum(a, -b, StepSite::current()); }
  friend SoftReal operator*(SoftReal a, SoftReal b) { return Product(a, b, StepSite::current()); }
  friend SoftReal operator/(SoftReal a, SoftReal b) { return Quotient(a, b, StepSite::current()); }
  SoftReal& operator+=(SoftReal b) { return *this = *this + b; }
  SoftReal& operator-=(SoftReal b) { return *this = *this - b; }
  SoftReal& operator*=(SoftReal b) { return *this = *this * b; }
  SoftReal& operator/=(SoftReal b) { return *this = *this / b; }

  // Exact comparisons; -0 equals +0.
  friend constexpr bool operator==(SoftReal a, SoftReal b) {
    if (a.IsZero() && b.IsZero()) return true;
    return a.signExponent_ == b.signExponent_ && a.significand_ == b.significand_;
  }
  friend constexpr bool operator<(SoftReal a, SoftReal b) {
    if (a.IsZero() && b.IsZero()) return false;
    const bool aNegative = a.IsNegative(), bNegative = b.IsNegative();
    if (aNegative != bNegative) return aNegative;
    return aNegative ? MagnitudeLess(b, a) : MagnitudeLess(a, b);
  }
  friend constexpr bool operator>(SoftReal a, SoftReal b) { return b < a; }
  friend constexpr bool operator<=(SoftReal a, SoftReal b) { return !(b < a); }
  friend constexpr bool operator>=(SoftReal a, SoftReal b) { return !(a < b); }

 private:
  static constexpr uint16_t kSignBit = 0x8000;

  // value = significand * 2^unit
  constexpr int Unit() const {
    const int exponent = signExponent_ & 0x7FFF;
    return (exponent == 0 ? 1 : exponent) - kBias - 63;
  }
  static constexpr bool MagnitudeLess(SoftReal a, SoftReal b) {
    const uint16_t ea = a.signExponent_ & 0x7FFF, eb = b.signExponent_ & 0x7FFF;
    return ea != eb ? ea < eb : a.significand_ < b.significand_;
  }
  // A non-zero magnitude * 2^unit that fits the format exactly (64 bits at
  // most, unit within range): shifted up to a leading integer bit.
  static constexpr SoftReal Normalized(bool negative, uint64_t magnitude, int unit) {
    const int shift = __builtin_clzll(magnitude);
    return FromBits(static_cast<uint16_t>((negative ? kSignBit : 0) | (unit - shift + 63 + kBias)),
                    magnitude << shift);
  }
  // Rounds magnitude * 2^unit (+ a fraction of one unit that is non-zero
  // when `sticky`; then magnitude has at least 65 significant bits) once to
  // the format; an overflow fails at `site`.
  static SoftReal Round(bool negative, Wide magnitude, int unit, bool sticky, StepSite site);

  float ToSingle(const StepSite* site) const;
  double ToDouble(const StepSite* site) const;

  uint64_t significand_ = 0;
  uint16_t signExponent_ = 0;
};

// Google Test prints values through this.
void PrintTo(const SoftReal& value, std::ostream* out);

}  // namespace torveld::engine

template <>
class std::numeric_limits<torveld::engine::SoftReal> {
  using SoftReal = torveld::engine::SoftReal;

 public:
  static constexpr bool is_specialized = true;
  static constexpr bool is_signed = true;
  static constexpr bool is_integer = false;
  static constexpr bool is_exact = false;
  static constexpr bool has_infinity = false;
  static constexpr bool has_quiet_NaN = false;
  static constexpr bool has_signaling_NaN = false;
  static constexpr bool has_denorm_loss = false;
  static constexpr bool is_iec559 = false;
  static constexpr bool is_bounded = true;
  static constexpr int digits = 64;
  static constexpr int radix = 2;
  static constexpr int min_exponent = -16381;
  static constexpr int max_exponent = 16384;
  static constexpr float_round_style round_style = round_to_nearest;
  static constexpr SoftReal min() { return SoftReal::FromBits(1, uint64_t{1} << 63); }
  static constexpr SoftReal max() { return SoftReal::FromBits(0x7FFE, ~uint64_t{0}); }
  static constexpr SoftReal lowest() { return SoftReal::FromBits(0xFFFE, ~uint64_t{0}); }
  static constexpr SoftReal denorm_min() { return SoftReal::FromBits(0, 1); }
  static constexpr SoftReal epsilon() { return SoftReal::FromBits(16383 - 63, uint64_t{1} << 63); }
  static constexpr SoftReal round_error() { return SoftReal::FromBits(16382, uint64_t{1} << 63); }
  // Not held (has_infinity, has_quiet_NaN are false): zero, as for any such type.
  static constexpr SoftReal infinity() { return SoftReal(); }
  static constexpr SoftReal quiet_NaN() { return SoftReal(); }
  static constexpr SoftReal signaling_NaN() { return SoftReal(); }
};
