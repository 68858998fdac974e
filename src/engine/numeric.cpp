#include "engine/numeric.h"

#include <limits>

namespace torveld::engine {

namespace {

// The trigonometric functions accept arguments up to 2^31 in magnitude.
constexpr Real kTrigLimit = 2147483648.0L;

template <typename Integer>
Integer RoundChecked(Real value, Site site) {
  // nearbyint follows the current rounding mode, which the engine never
  // leaves: round to nearest, ties to even.
  Real rounded = std::nearbyint(value);
  if (!(rounded >= static_cast<Real>(std::numeric_limits<Integer>::min()) &&
        rounded <= static_cast<Real>(std::numeric_limits<Integer>::max()))) {
    Fail(kOverflow, site);
  }
  return static_cast<Integer>(rounded);
}

void CheckTrigArgument(Real radians, Site site) {
  if (!(std::fabs(radians) <= kTrigLimit)) Fail(kIllegalFunctionCall, site);
}

}  // namespace

int16_t IntQuotient(int16_t a, int16_t b, Site site) {
  if (b == 0) Fail(kDivisionByZero, site);
  return Wrap16(int32_t{a} / b);  // C++ division truncates toward zero
}

int16_t IntRemainder(int16_t a, int16_t b, Site site) {
  if (b == 0) Fail(kDivisionByZero, site);
  return Wrap16(int32_t{a} % b);  // sign of the dividend
}

int32_t LongRemainder(int32_t a, int32_t b, Site site) {
  if (b == 0) Fail(kDivisionByZero, site);
  int64_t magnitude = (a < 0 ? -int64_t{a} : int64_t{a}) % (b < 0 ? -int64_t{b} : int64_t{b});
  return static_cast<int32_t>(a < 0 ? -magnitude : magnitude);
}

float StoreSingle(Real value, Site site) {
  float stored = static_cast<float>(value);
  if (std::isinf(stored) || std::isnan(stored)) Fail(kOverflow, site);
  return stored;
}

double StoreDouble(Real value, Site site) {
  double stored = static_cast<double>(value);
  if (std::isinf(stored) || std::isnan(stored)) Fail(kOverflow, site);
  return stored;
}

int16_t RoundToInt(Real value, Site site) {
  return RoundChecked<int16_t>(value, site);
}

int32_t RoundToLong(Real value, Site site) {
  return RoundChecked<int32_t>(value, site);
}

Real Divide(Real dividend, Real divisor, Site site) {
  if (divisor == 0) Fail(dividend == 0 ? kOverflow : kDivisionByZero, site);
  Real quotient = dividend / divisor;
  if (std::isinf(quotient) || std::isnan(quotient)) Fail(kOverflow, site);
  return quotient;
}

Real SinReal(Real radians, Site site) {
  CheckTrigArgument(radians, site);
  return std::sin(radians);
}

Real CosReal(Real radians, Site site) {
  CheckTrigArgument(radians, site);
  return std::cos(radians);
}

Real TanReal(Real radians, Site site) {
  CheckTrigArgument(radians, site);
  Real tangent = std::tan(radians);
  if (std::isinf(tangent) || std::isnan(tangent)) Fail(kOverflow, site);
  return tangent;
}

}  // namespace torveld::engine
