// An 8-bit RGB colour, as pictures hold them.
#pragma once

#include <cstdint>

namespace torveld::check {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

}  // namespace torveld::check
