#include "files/quoted.h"

#include <cstdint>

namespace torveld::files {
namespace {

// The length of the printable character at `at`: 1 for printable ASCII, 2
// to 4 for valid UTF-8 (shortest form, no surrogate, at most U+10FFFF) of a
// character outside the C1 controls; 0 for a byte to escape.
size_t PrintableLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t first = byte(at);
  if (first >= 0x20 && first < 0x7F) return 1;
  if (first < 0xC2 || first > 0xF4) return 0;  // controls, DEL, continuations, overlong
  const size_t length = first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
  if (at + length > text.size()) return 0;
  uint32_t code = first & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < length; ++i) {
    const uint8_t next = byte(at + i);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (code >= 0x80 && code <= 0x9F) return 0;  // the C1 controls (CSI is U+009B)
  return length;
}

}  // namespace

std::string Quoted(std::string_view text) {
  bool plain = true;
  for (size_t at = 0; at < text.size() && plain;) {
    const size_t length = PrintableLength(text, at);
    plain = length > 0;
    at += length;
  }
  if (plain) return std::string(text);
  std::string quoted = "$'";
  for (size_t at = 0; at < text.size();) {
    const size_t length = PrintableLength(text, at);
    if (length > 0) {
      const char c = text[at];
      if (length == 1 && (c == '\\' || c == '\'')) quoted.push_back('\\');
      quoted.append(text.substr(at, length));
      at += length;
      continue;
    }
    const auto byte = static_cast<uint8_t>(text[at++]);
    switch (byte) {
      case '\t':
        quoted.append("\\t");
        break;
      case '\n':
        quoted.append("\\n");
        break;
      case '\r':
        quoted.append("\\r");
        break;
      default:
        quoted.push_back('\\');
        quoted.push_back(static_cast<char>('0' + (byte >> 6)));
        quoted.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
        quoted.push_back(static_cast<char>('0' + (byte & 7)));
    }
  }
  quoted.push_back('\'');
  return quoted;
}

}  // namespace torveld::files
