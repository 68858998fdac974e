// The arithmetic every computation of the engine follows.
//
// Integers are 16-bit two's complement and wrap without error. Reals are kept
// as IEEE singles (doubles only in the table builder) but every expression is
// evaluated in the x87 extended format, 64-bit significand, round to nearest,
// ties to even; a value is rounded to single only where it is stored. Callers
// write each expression one operation at a time, in the grouping the engine
// documents beside it, so nothing is regrouped, folded or fused (the build
// also passes -ffp-contract=off).
//
// Where `long double` is that format (x86), `Real` is `long double` and the
// processor does the work. Elsewhere (64-bit ARM, WebAssembly), and on x86
// too when built with TORVELD_SOFT_REAL, `Real` is SoftReal: the same format
// and the same rounding in software, so every build computes the same values
// bit for bit.
//
// A failing operation throws RunTimeError before it delivers a result, so the
// statement that called it assigns nothing.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/failing_steps.h"
#include "engine/real_format.h"
#include "engine/runtime_error.h"
#include "engine/soft_real.h"

namespace torveld::engine {

#if defined(TORVELD_X87_REAL)
using Real = long double;
#else
using Real = SoftReal;
#endif
// Every build evaluates with a 64-bit significand.
inline constexpr bool kExtendedEvaluation = std::numeric_limits<Real>::digits == 64;

using Site = StepSite;

// --- 16-bit integer arithmetic --------------------------------------------
// Computed in a wider type and wrapped through uint16_t, so overflow is the
// machine's wrap-around and never undefined behaviour.

constexpr int16_t Wrap16(int32_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value)));
}
constexpr int16_t Add16(int16_t a, int16_t b) {
  return Wrap16(int32_t{a} + b);
}
constexpr int16_t Sub16(int16_t a, int16_t b) {
  return Wrap16(int32_t{a} - b);
}
constexpr int16_t Mul16(int16_t a, int16_t b) {
  return Wrap16(int32_t{a} * b);
}
constexpr int16_t Neg16(int16_t a) {
  return Wrap16(-int32_t{a});
}
constexpr int16_t And16(int16_t a, int16_t b) {
  return Wrap16(static_cast<int32_t>(static_cast<uint16_t>(a) & static_cast<uint16_t>(b)));
}

// Quotient truncated toward zero. Only the constant 2 is ever a divisor; a
// zero divisor is a division by zero all the same.
inline int16_t IntQuotient(int16_t a, int16_t b, Site site = Site::current()) {
  if (b == 0) Fail(kDivisionByZero, site);
  return Wrap16(int32_t{a} / b);  // C++ division truncates toward zero
}
// a - b * IntQuotient(a, b): the remainder carries the sign of a.
inline int16_t IntRemainder(int16_t a, int16_t b, Site site = Site::current()) {
  if (b == 0) Fail(kDivisionByZero, site);
  return Wrap16(int32_t{a} % b);  // sign of the dividend
}
// Remainder of |a| / |b|, negated when a is negative; b's sign plays no part.
inline int32_t LongRemainder(int32_t a, int32_t b, Site site = Site::current()) {
  if (b == 0) Fail(kDivisionByZero, site);
  int64_t magnitude = (a < 0 ? -int64_t{a} : int64_t{a}) % (b < 0 ? -int64_t{b} : int64_t{b});
  return static_cast<int32_t>(a < 0 ? -magnitude : magnitude);
}

// --- reals -------------------------------------------------------------------

#if defined(TORVELD_X87_REAL)

inline Real IntToReal(int32_t value) {
  return static_cast<Real>(value);
}

// The operations below are inline: the ray caster calls them a few thousand
// times a frame, and a call apiece would cost more than the arithmetic.

// Nearest single, ties to even. A value beyond the single range is an overflow.
inline float StoreSingle(Real value, Site site = Site::current()) {
  float stored = static_cast<float>(value);
  if (std::isinf(stored) || std::isnan(stored)) Fail(kOverflow, site);
  return stored;
}
// Nearest double, ties to even.
inline double StoreDouble(Real value, Site site = Site::current()) {
  double stored = static_cast<double>(value);
  if (std::isinf(stored) || std::isnan(stored)) Fail(kOverflow, site);
  return stored;
}

namespace detail {

// The nearest integral value, ties to even: the current rounding mode, which
// the engine never leaves. rint rounds as nearbyint does but leaves out the
// save and restore of the floating-point environment that keeps the inexact
// flag clear; nothing here reads the flags, and on x87 that save and restore
// costs many times the rounding itself.
inline Real RoundIntegral(Real value) {
  return std::rint(value);
}

template <typename Integer>
inline Integer RoundChecked(Real value, Site site) {
  Real rounded = RoundIntegral(value);
  if (!(rounded >= static_cast<Real>(std::numeric_limits<Integer>::min()) &&
        rounded <= static_cast<Real>(std::numeric_limits<Integer>::max()))) {
    Fail(kOverflow, site);
  }
  // A whole number within 32 bits converts to double exactly, and from there
  // without touching the x87 control word.
  return static_cast<Integer>(static_cast<double>(rounded));
}

}  // namespace detail

// Nearest integer, ties to even; outside -32768..32767 is an overflow.
inline int16_t RoundToInt(Real value, Site site = Site::current()) {
  return detail::RoundChecked<int16_t>(value, site);
}
// Nearest integer, ties to even; outside the 32-bit range is an overflow.
inline int32_t RoundToLong(Real value, Site site = Site::current()) {
  return detail::RoundChecked<int32_t>(value, site);
}

// Largest integral value not above the argument; exact, no range limit.
// The nearest integral value is one too high exactly when it lies above the
// argument, which is then no whole number and below 2^63 in magnitude, so the
// subtraction is exact. -0, infinities and NaN come back as they went in.
inline Real FloorReal(Real value) {
  Real rounded = detail::RoundIntegral(value);
  return rounded > value ? rounded - 1 : rounded;
}

// Real division with the failures of the evaluation format: 0 / 0 is an
// invalid operation (overflow report), x / 0 a division by zero, and a
// quotient beyond the format's range an overflow.
inline Real Divide(Real dividend, Real divisor, Site site = Site::current()) {
  if (divisor == 0) Fail(dividend == 0 ? kOverflow : kDivisionByZero, site);
  Real quotient = dividend / divisor;
  if (std::isinf(quotient) || std::isnan(quotient)) Fail(kOverflow, site);
  return quotient;
}

// Absolute value: exact.
inline Real Abs(Real value) {
  return std::fabs(value);
}

#else  // the software real

inline Real IntToReal(int32_t value) {
  return Real(value);
}
// Nearest single, ties to even, in one rounding of the extended value; beyond
// the single range is an overflow.
inline float StoreSingle(Real value, Site site = Site::current()) {
  return value.StoreSingle(site);
}
// Nearest double, ties to even.
inline double StoreDouble(Real value, Site site = Site::current()) {
  return value.StoreDouble(site);
}
// Nearest integer, ties to even; outside -32768..32767 is an overflow.
inline int16_t RoundToInt(Real value, Site site = Site::current()) {
  return static_cast<int16_t>(value.RoundToInteger(INT16_MIN, INT16_MAX, site));
}
// Nearest integer, ties to even; outside the 32-bit range is an overflow.
inline int32_t RoundToLong(Real value, Site site = Site::current()) {
  return static_cast<int32_t>(value.RoundToInteger(INT32_MIN, INT32_MAX, site));
}
// Largest integral value not above the argument; exact, no range limit.
inline Real FloorReal(Real value) {
  return value.Floor();
}
// 0 / 0 is an invalid operation (overflow report), x / 0 a division by zero,
// and a quotient beyond the format's range an overflow.
inline Real Divide(Real dividend, Real divisor, Site site = Site::current()) {
  return Real::Quotient(dividend, divisor, site);
}
// Absolute value: exact.
inline Real Abs(Real value) {
  return value.Abs();
}

#endif

enum class Comparison { kLess, kEqual, kGreater };
// Exact comparison at full evaluation precision; -0 equals +0.
inline Comparison CompareReal(Real a, Real b) {
  if (a < b) return Comparison::kLess;
  if (a > b) return Comparison::kGreater;
  return Comparison::kEqual;
}

// Arguments in radians at full precision; beyond 2^31 in magnitude the call is
// refused as an illegal function call.
Real SinReal(Real radians, Site site = Site::current());
Real CosReal(Real radians, Site site = Site::current());
Real TanReal(Real radians, Site site = Site::current());

}  // namespace torveld::engine
