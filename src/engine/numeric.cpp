#include "engine/numeric.h"

namespace torveld::engine {

namespace {

// The trigonometric functions accept arguments up to 2^31 in magnitude.
constexpr Real kTrigLimit = 2147483648.0L;

void CheckTrigArgument(Real radians, Site site) {
  if (!(std::fabs(radians) <= kTrigLimit)) Fail(kIllegalFunctionCall, site);
}

}  // namespace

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
