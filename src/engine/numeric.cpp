/*
 * Checks an angle's magnitude first, then evaluates it with long double or SoftReal, whichever the
 * build's Real is.
 */
#include "engine/numeric.h"

namespace torveld::engine {

namespace {

// The trigonometric functions accept arguments up to 2^31 in magnitude.
constexpr double kTrigLimit = 2147483648.0;

void CheckTrigArgument(Real radians, Site site) {
  // Negating <= rather than testing > also refuses a long double NaN, which compares false;
  // exactly 2^31 still passes.
  if (!(Abs(radians) <= Real(kTrigLimit))) Fail(kIllegalFunctionCall, site);
}

#if defined(TORVELD_X87_REAL)
Real Sine(Real x) {
  return std::sin(x);
}
Real Cosine(Real x) {
  return std::cos(x);
}
#else
Real Sine(Real x) {
  return SoftReal::Sin(x);
}
Real Cosine(Real x) {
  return SoftReal::Cos(x);
}
#endif

}  // namespace

Real SinReal(Real radians, Site site) {
  CheckTrigArgument(radians, site);
  return Sine(radians);
}

Real CosReal(Real radians, Site site) {
  CheckTrigArgument(radians, site);
  return Cosine(radians);
}

Real TanReal(Real radians, Site site) {
  CheckTrigArgument(radians, site);
#if defined(TORVELD_X87_REAL)
  Real tangent = std::tan(radians);
  // Sine and cosine stay within 1; only the tangent can grow without bound, so its result is
  // checked too.
  if (std::isinf(tangent) || std::isnan(tangent)) Fail(kOverflow, site);
  return tangent;
#else
  return SoftReal::Tan(radians, site);
#endif
}

}  // namespace torveld::engine
