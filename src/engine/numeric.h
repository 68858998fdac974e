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
// Where `long double` has no 64-bit significand (not x86), `Real` falls back
// to `double`. That gives the same angle tables and the same step
// displacements bit for bit; elsewhere results differ only where an exact
// value lies within a few parts in 2^53 of a rounding midpoint.
//
// A failing operation throws RunTimeError before it delivers a result, so the
// statement that called it assigns nothing.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <source_location>

#include "engine/runtime_error.h"

namespace torveld::engine {

#if LDBL_MANT_DIG == 64
using Real = long double;
inline constexpr bool kExtendedEvaluation = true;
#else
using Real = double;
inline constexpr bool kExtendedEvaluation = false;
#endif

using Site = std::source_location;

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
int16_t IntQuotient(int16_t a, int16_t b, Site site = Site::current());
// a - b * IntQuotient(a, b): the remainder carries the sign of a.
int16_t IntRemainder(int16_t a, int16_t b, Site site = Site::current());
// Remainder of |a| / |b|, negated when a is negative; b's sign plays no part.
int32_t LongRemainder(int32_t a, int32_t b, Site site = Site::current());

// --- reals -------------------------------------------------------------------

inline Real IntToReal(int32_t value) {
  return static_cast<Real>(value);
}

// Nearest single, ties to even. A value beyond the single range is an overflow.
float StoreSingle(Real value, Site site = Site::current());
// Nearest double, ties to even.
double StoreDouble(Real value, Site site = Site::current());

// Nearest integer, ties to even; outside -32768..32767 is an overflow.
int16_t RoundToInt(Real value, Site site = Site::current());
// Nearest integer, ties to even; outside the 32-bit range is an overflow.
int32_t RoundToLong(Real value, Site site = Site::current());

// Largest integral value not above the argument; exact, no range limit.
inline Real FloorReal(Real value) {
  return std::floor(value);
}

enum class Comparison { kLess, kEqual, kGreater };
// Exact comparison at full evaluation precision; -0 equals +0.
inline Comparison CompareReal(Real a, Real b) {
  if (a < b) return Comparison::kLess;
  if (a > b) return Comparison::kGreater;
  return Comparison::kEqual;
}

// Real division with the failures of the evaluation format: 0 / 0 is an
// invalid operation (overflow report), x / 0 a division by zero, and a
// quotient beyond the format's range an overflow.
Real Divide(Real dividend, Real divisor, Site site = Site::current());

// Arguments in radians at full precision; beyond 2^31 in magnitude the call is
// refused as an illegal function call.
Real SinReal(Real radians, Site site = Site::current());
Real CosReal(Real radians, Site site = Site::current());
Real TanReal(Real radians, Site site = Site::current());

}  // namespace torveld::engine
