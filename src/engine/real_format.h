// Which evaluation format the build's reals use: the x87's long double where
// long double is that format and the build does not ask for the software
// real (TORVELD_SOFT_REAL), the software real (soft_real.h) otherwise.
#pragma once

#include <cfloat>

#if LDBL_MANT_DIG == 64 && !defined(TORVELD_SOFT_REAL)
#define TORVELD_X87_REAL 1
#endif

namespace torveld::engine {

#if defined(TORVELD_X87_REAL)
inline constexpr const char* kRealArithmetic = "x87 extended (long double)";
#else
inline constexpr const char* kRealArithmetic = "software extended (64-bit significand)";
#endif

}  // namespace torveld::engine
