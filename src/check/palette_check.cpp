// The palette file's checks: its length, components above 63, and colours
// that hide the text or the floor.
#include <array>
#include <cstdlib>

#include "check/check_findings.h"
#include "format/world_format.h"

namespace torveld::check {

// Length is judged first, then the components, then the colours that must stand apart. An empty
// file returns at once, since the one message already covers what the later checks would find.
std::vector<Diagnostic> CheckPalette(const files::FileHead& file, const std::string& name) {
  Findings out(name);
  const std::string& bytes = file.bytes;
  if (bytes.empty()) {
    out.Warning("the palette is empty; every colour is black and nothing can be seen");
    return out.Take();
  }
  if (bytes.size() < format::kPaletteBytes) {
    // For example, 100 bytes give 33 complete entries and 1 byte over, so entry 33 lacks 2
    // components and entries 34 to 255 are black.
    int complete = static_cast<int>(bytes.size() / 3);
    int partial = static_cast<int>(bytes.size() % 3);
    std::string what =
        Plural(static_cast<int>(bytes.size()), "byte", "bytes") + " instead of 768: ";
    if (partial) {
      what += "entry " + std::to_string(complete) + " lacks " +
              Plural(3 - partial, "component", "components") + " (they are 0)";
    }
    int firstBlack = complete + (partial ? 1 : 0);
    // With 766 or 767 bytes entry 255 is only partly there and firstBlack is 256, so no black
    // range is named.
    if (firstBlack <= 255) {
      what += std::string(partial ? "; " : "") +
              (firstBlack == 255 ? std::string("entry 255 is black")
                                 : "entries " + std::to_string(firstBlack) + " to 255 are black");
    }
    out.Warning(what);
  } else if (file.size > format::kPaletteBytes) {
    out.Note(std::to_string(file.size) + " bytes; the viewer reads the first 768");
  }
  int high = 0;
  static const char* kComponent[3] = {"red", "green", "blue"};
  for (size_t i = 0; i < bytes.size() && i < format::kPaletteBytes; ++i) {
    unsigned v = static_cast<uint8_t>(bytes[i]);
    if (v > 63) {
      // Byte 4 with value 70 is reported as entry 1 green, shown as 6.
      out.Often(high, Severity::kWarning, 0, 0,
                "entry " + std::to_string(i / 3) + " " + kComponent[i % 3] + " is " +
                    std::to_string(v) + ", above 63; the display uses the low 6 bits and shows " +
                    std::to_string(v & 63));
    }
  }
  out.Tally(high, "components above 63");
  // The text is drawn in colours 160, 120 and 161 on colour 0.
  auto entry = [&](int e) {
    std::array<int, 3> c{};
    for (int k = 0; k < 3; ++k) {
      size_t i = static_cast<size_t>(3 * e + k);
      // A component the file lacks counts as 0 and a present one is cut to 6 bits, so the
      // comparisons below see the colours as displayed.
      c[k] = i < bytes.size() ? static_cast<uint8_t>(bytes[i]) & 63 : 0;
    }
    return c;
  };
  std::array<int, 3> background = entry(0);
  for (int e : {160, 120, 161}) {
    std::array<int, 3> c = entry(e);
    int difference = std::abs(c[0] - background[0]) + std::abs(c[1] - background[1]) +
                     std::abs(c[2] - background[2]);
    // The difference is summed over the three components: against black, (4, 4, 3) gives 11 and is
    // warned about, (4, 4, 4) gives 12 and passes.
    if (difference < 12) {
      out.Warning("text colour " + std::to_string(e) +
                  (difference == 0 ? " is the same as" : " is hardly different from") +
                  " colour 0 behind the text; the title " +
                  (e == 161 ? std::string("wait message") : std::string("lines")) +
                  " cannot be read");
    }
  }
  if (entry(36) == entry(215))
    out.Note("the ceiling (colour 36) and the floor (colour 215) are the same colour");
  return out.Take();
}

}  // namespace torveld::check
