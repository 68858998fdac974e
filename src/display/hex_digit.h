// The value of a hexadecimal digit, for every place that reads hexadecimal
// text: the column routine's bytes, the font's band headers, the \xNN of
// --keys, the texture tail the world tool keeps in a sheet.
#pragma once

namespace torveld::display {

// 0..15 for 0-9, A-F and a-f; -1 for any other character.
constexpr int HexDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

}  // namespace torveld::display
