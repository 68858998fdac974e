// Code page 437, the PC's character set: the display's font draws its 256
// codes, and a key text that types a character is its code. The lower half is
// ASCII; the upper half holds accented letters, Greek, box drawing and
// symbols, written here once as Unicode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torveld::display {

// The code 0x80..0xFF of a character of the upper half; none for a character
// the upper half does not hold (ASCII among them).
std::optional<uint8_t> UpperHalfCode(char32_t character);

// UTF-8 text as code page 437 bytes for the display's font: ASCII as it is,
// characters of the upper half as their code, any other character as '?'.
std::string ToCodePage437(std::string_view utf8);

// Calls visit(char32_t) for each character of UTF-8 text, in order;
// malformed bytes are skipped, and a sequence cut off at the end is dropped.
template <typename Visit>
void ForEachCharacter(std::string_view utf8, Visit visit) {
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    size_t length = 1;
    char32_t c = lead;
    if (lead >= 0xF0 && lead < 0xF8) {
      length = 4;
      c = lead & 0x07;
    } else if (lead >= 0xE0) {
      length = 3;
      c = lead & 0x0F;
    } else if (lead >= 0xC0) {
      length = 2;
      c = lead & 0x1F;
    } else if (lead >= 0x80) {
      ++i;  // a stray continuation byte
      continue;
    }
    if (i + length > utf8.size()) return;
    bool valid = lead < 0xF8;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (next & 0x3F);
    }
    if (valid) {
      visit(c);
      i += length;
    } else {
      ++i;
    }
  }
}

}  // namespace torveld::display
