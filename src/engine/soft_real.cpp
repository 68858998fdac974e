#include "engine/soft_real.h"

#include <cmath>
#include <ostream>

namespace torveld::engine {

namespace {

using Wide = SoftReal::Wide;

int LeadingBit(Wide value) {  // value != 0
  const uint64_t high = static_cast<uint64_t>(value >> 64);
  return high != 0 ? 127 - __builtin_clzll(high)
                   : 63 - __builtin_clzll(static_cast<uint64_t>(value));
}

// magnitude >> shift rounded to nearest, ties to even, for shift >= 1; the
// bits shifted out, plus a fraction below them when `sticky`, decide.
Wide ShiftRounded(Wide magnitude, int shift, bool sticky) {
  if (shift > 128) return 0;  // below half the unit
  if (shift == 128) {
    const Wide half = Wide{1} << 127;
    return magnitude > half || (magnitude == half && sticky) ? 1 : 0;
  }
  const Wide kept = magnitude >> shift;
  const Wide rest = magnitude & ((Wide{1} << shift) - 1);
  const Wide half = Wide{1} << (shift - 1);
  const bool up = rest > half || (rest == half && (sticky || (kept & 1)));
  return kept + up;
}

// The magnitude m * 2^unit (m != 0, at most 64 bits) rounded once to a
// binary format of `precision` bits whose smallest unit is `smallestUnit`:
// the result's magnitude and its unit (magnitude < 2^precision, or 0).
void RoundToPrecision(uint64_t m, int unit, int precision, int smallestUnit, uint64_t& out,
                      int& outUnit) {
  int shift = 63 - __builtin_clzll(m) - (precision - 1);
  if (unit + shift < smallestUnit) shift = smallestUnit - unit;
  if (shift <= 0) {
    out = m << -shift;
  } else {
    out = static_cast<uint64_t>(ShiftRounded(m, shift, false));
    if (out >> precision) {  // rounded up to the next power of two
      out >>= 1;
      ++shift;
    }
  }
  outUnit = unit + shift;
}

}  // namespace

SoftReal SoftReal::Round(bool negative, Wide magnitude, int unit, bool sticky, StepSite site) {
  const uint16_t sign = negative ? kSignBit : 0;
  if (magnitude == 0) return FromBits(sign, 0);
  int shift = LeadingBit(magnitude) - 63;
  if (unit + shift < kSmallestUnit) shift = kSmallestUnit - unit;
  uint64_t significand;
  if (shift <= 0) {
    significand = static_cast<uint64_t>(magnitude) << -shift;
  } else {
    Wide rounded = ShiftRounded(magnitude, shift, sticky);
    if (rounded >> 64) {  // rounded up to 2^64
      rounded >>= 1;
      ++shift;
    }
    significand = static_cast<uint64_t>(rounded);
  }
  if (significand == 0) return FromBits(sign, 0);  // underflow to zero
  const int resultUnit = unit + shift;
  // A leading integer bit makes a normal value; without it the unit is the
  // smallest and the value is subnormal (biased exponent 0).
  const int exponent = (significand >> 63) ? resultUnit + 63 + kBias : 0;
  if (exponent > kLargestExponent) Fail(kOverflow, site);
  return FromBits(static_cast<uint16_t>(sign | exponent), significand);
}

SoftReal SoftReal::Sum(SoftReal a, SoftReal b, StepSite site) {
  if (b.IsZero()) {
    // -0 + -0 is -0; a zero sum of opposite zeros is +0.
    if (a.IsZero()) return FromBits(a.IsNegative() && b.IsNegative() ? kSignBit : 0, 0);
    return a;
  }
  if (a.IsZero()) return b;
  if (MagnitudeLess(a, b)) std::swap(a, b);
  // The larger operand with 63 bits of room below it; the smaller aligned to
  // that, the bits shifted out of it kept as a sticky fraction.
  const int unit = a.Unit() - 63;
  const Wide x = Wide{a.significand_} << 63;
  const int offset = b.Unit() - unit;  // <= 63
  Wide y;
  bool sticky = false;
  if (offset >= 0) {
    y = Wide{b.significand_} << offset;
  } else if (offset > -128) {
    y = Wide{b.significand_} >> -offset;
    sticky = (Wide{b.significand_} << (128 + offset)) != 0;
  } else {
    y = 0;
    sticky = true;
  }
  Wide sum;
  if (a.IsNegative() == b.IsNegative()) {
    sum = x + y;
  } else {
    // x - (y + f) for a fraction 0 < f < 1 is (x - y - 1) + (1 - f).
    sum = x - y - (sticky ? 1 : 0);
    if (sum == 0) return SoftReal();  // exact cancellation gives +0
  }
  return Round(a.IsNegative(), sum, unit, sticky, site);
}

SoftReal SoftReal::Product(SoftReal a, SoftReal b, StepSite site) {
  const bool negative = a.IsNegative() != b.IsNegative();
  if (a.IsZero() || b.IsZero()) return FromBits(negative ? kSignBit : 0, 0);
  return Round(negative, Wide{a.significand_} * b.significand_, a.Unit() + b.Unit(), false, site);
}

SoftReal SoftReal::Quotient(SoftReal a, SoftReal b, StepSite site) {
  if (b.IsZero()) Fail(a.IsZero() ? kOverflow : kDivisionByZero, site);  // 0 / 0 is invalid
  const bool negative = a.IsNegative() != b.IsNegative();
  if (a.IsZero()) return FromBits(negative ? kSignBit : 0, 0);
  // Both significands with a leading integer bit (subnormals shifted up).
  const int shiftA = __builtin_clzll(a.significand_), shiftB = __builtin_clzll(b.significand_);
  const uint64_t dividend = a.significand_ << shiftA, divisor = b.significand_ << shiftB;
  int unit = (a.Unit() - shiftA) - (b.Unit() - shiftB) - 64;
  const Wide numerator = Wide{dividend} << 64;
  Wide quotient = numerator / divisor;
  Wide remainder = numerator - quotient * divisor;
  if ((quotient >> 64) == 0) {  // dividend < divisor: one more quotient bit
    remainder <<= 1;
    quotient <<= 1;
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= 1;
    }
    --unit;
  }
  // 65 quotient bits and the remainder's sticky fraction.
  return Round(negative, quotient, unit, remainder != 0, site);
}

int64_t SoftReal::RoundToInteger(int64_t low, int64_t high, StepSite site) const {
  if (IsZero()) return 0;
  const int unit = Unit();
  uint64_t magnitude;
  if (unit >= 0) {
    Fail(kOverflow, site);  // at least 2^63
  } else if (-unit >= 64) {
    // Below 1: 0, or 1 above a half (exactly a half rounds to the even 0).
    magnitude = (-unit == 64 && significand_ > (uint64_t{1} << 63)) ? 1 : 0;
  } else {
    magnitude = static_cast<uint64_t>(ShiftRounded(significand_, -unit, false));
  }
  // magnitude <= 2^63 here
  const bool fits = IsNegative() ? magnitude <= uint64_t{0} - static_cast<uint64_t>(low)
                                 : magnitude <= static_cast<uint64_t>(high);
  if (!fits) Fail(kOverflow, site);
  return IsNegative() ? static_cast<int64_t>(uint64_t{0} - magnitude)
                      : static_cast<int64_t>(magnitude);
}

SoftReal SoftReal::Floor() const {
  const int unit = Unit();
  if (IsZero() || unit >= 0) return *this;
  uint64_t whole, fraction;
  if (-unit >= 64) {
    whole = 0;
    fraction = significand_;
  } else {
    whole = significand_ >> -unit;
    fraction = significand_ & ((uint64_t{1} << -unit) - 1);
  }
  if (fraction == 0) return *this;
  if (IsNegative()) ++whole;  // toward minus infinity; whole < 2^63 before
  if (whole == 0) return SoftReal();
  return Normalized(IsNegative(), whole, 0);
}

float SoftReal::ToSingle(const StepSite* site) const {
  const uint32_t sign = IsNegative() ? 0x80000000u : 0;
  if (IsZero()) return __builtin_bit_cast(float, sign);
  uint64_t m;
  int unit;
  RoundToPrecision(significand_, Unit(), 24, -149, m, unit);
  uint32_t bits = sign;
  if (m != 0) {
    const int exponent = (m >> 23) ? unit + 23 + 127 : 0;
    if (exponent >= 0xFF) {
      if (site) Fail(kOverflow, *site);
      return __builtin_bit_cast(float, sign | 0x7F800000u);
    }
    bits |= (static_cast<uint32_t>(exponent) << 23) | (static_cast<uint32_t>(m) & 0x7FFFFF);
  }
  return __builtin_bit_cast(float, bits);
}

double SoftReal::ToDouble(const StepSite* site) const {
  const uint64_t sign = IsNegative() ? uint64_t{1} << 63 : 0;
  if (IsZero()) return __builtin_bit_cast(double, sign);
  uint64_t m;
  int unit;
  RoundToPrecision(significand_, Unit(), 53, -1074, m, unit);
  uint64_t bits = sign;
  if (m != 0) {
    const int exponent = (m >> 52) ? unit + 52 + 1023 : 0;
    if (exponent >= 0x7FF) {
      if (site) Fail(kOverflow, *site);
      return __builtin_bit_cast(double, sign | 0x7FF0000000000000ull);
    }
    bits |= (static_cast<uint64_t>(exponent) << 52) | (m & 0xFFFFFFFFFFFFFull);
  }
  return __builtin_bit_cast(double, bits);
}

SoftReal SoftReal::Sin(SoftReal radians) {
  return SoftReal(std::sin(static_cast<double>(radians)));
}
SoftReal SoftReal::Cos(SoftReal radians) {
  return SoftReal(std::cos(static_cast<double>(radians)));
}
SoftReal SoftReal::Tan(SoftReal radians, StepSite site) {
  return SoftReal(std::tan(static_cast<double>(radians)), site);
}

#if LDBL_MANT_DIG == 64

// The x87 format itself: the same 80 bits.
SoftReal::SoftReal(long double value, StepSite site) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &value, sizeof value);
  std::memcpy(&significand_, bytes, 8);
  std::memcpy(&signExponent_, bytes + 8, 2);
  if ((signExponent_ & 0x7FFF) == 0x7FFF) Fail(kOverflow, site);
  if ((signExponent_ & 0x7FFF) != 0 && !(significand_ >> 63)) Fail(kOverflow, site);  // unnormal
  if ((signExponent_ & 0x7FFF) == 0 && (significand_ >> 63)) {
    signExponent_ |= 1;  // a pseudo-denormal: the same value with exponent 1
  }
}

SoftReal::operator long double() const {
  long double value = 0;
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &significand_, 8);
  std::memcpy(bytes + 8, &signExponent_, 2);
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

#elif LDBL_MANT_DIG == 113

// IEEE quad: the same exponent range, 113 bits; rounded once to 64.
SoftReal::SoftReal(long double value, StepSite site) {
  const Wide bits = __builtin_bit_cast(Wide, value);
  const bool negative = static_cast<uint64_t>(bits >> 127);
  const int exponent = static_cast<int>(static_cast<uint64_t>(bits >> 112) & 0x7FFF);
  const Wide fraction = bits & ((Wide{1} << 112) - 1);
  if (exponent == 0x7FFF) Fail(kOverflow, site);
  if (exponent == 0 && fraction == 0) {
    *this = FromBits(negative ? kSignBit : 0, 0);
    return;
  }
  const Wide magnitude = exponent == 0 ? fraction : fraction | (Wide{1} << 112);
  const int unit = (exponent == 0 ? 1 : exponent) - 16383 - 112;
  // Round's sticky fraction is not needed: the magnitude holds every bit.
  *this = Round(negative, magnitude, unit, false, site);
}

SoftReal::operator long double() const {
  // Both formats have the bias 16383 and the same exponent field; quad's
  // fraction has 112 bits below an implicit integer bit, and the x87's
  // subnormals are quad subnormals with the same field of 0.
  const Wide sign = Wide{IsNegative()} << 127;
  const Wide exponent = Wide{static_cast<uint64_t>(signExponent_ & 0x7FFF)} << 112;
  const Wide fraction = (Wide{significand_} << 49) & ((Wide{1} << 112) - 1);
  return __builtin_bit_cast(long double, sign | exponent | fraction);
}

#else

// long double is a double.
SoftReal::SoftReal(long double value, StepSite site) : SoftReal(static_cast<double>(value), site) {}

SoftReal::operator long double() const {
  return static_cast<double>(*this);
}

#endif

void PrintTo(const SoftReal& value, std::ostream* out) {
  const auto flags = out->flags();
  *out << static_cast<double>(value) << " (" << std::hex << value.SignExponent() << ':'
       << value.Significand() << ')';
  out->flags(flags);
}

}  // namespace torveld::engine
