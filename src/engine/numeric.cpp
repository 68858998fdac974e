#include "engine/numeric.h"

namespace torveld::engine {

namespace {

// The trigonometric functions accept arguments up to 2^31 in magnitude.
constexpr double kTrigLimit = 2147483648.0;

void CheckTrigArgument(Real radians, Site site) {
  if (!(Abs(radians) <= Real(kTrigLimit))) Fail(kIllegalFunctionCall, site);
}

#if defined(TORVELD_X87_REAL)
Real Sine(Real x) { return std::sin(x); }
Real Cosine(Real x) { return std::cos(x); }
Real Tangent(Real x) { return std::tan(x); }
#else
// The software real takes the double-precision functions at the argument
// rounded to double. Wherever the engine calls them (the tables' 1921 angles
// and 321 column angles, which are doubles, and the 65 view angles a walk can
// face) every single stored from their results equals the x87's: the exact
// values lie far enough from every rounding midpoint (the tests check each).
Real Sine(Real x) { return Real(std::sin(static_cast<double>(x))); }
Real Cosine(Real x) { return Real(std::cos(static_cast<double>(x))); }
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
  Real tangent = Tangent(radians);
  if (std::isinf(tangent) || std::isnan(tangent)) Fail(kOverflow, site);
  return tangent;
#else
  const double tangent = std::tan(static_cast<double>(radians));
  if (std::isinf(tangent) || std::isnan(tangent)) Fail(kOverflow, site);
  return Real(tangent);
#endif
}

}  // namespace torveld::engine
