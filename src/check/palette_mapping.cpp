/*
 * Converts between the 6-bit components of a palette and 8-bit RGB pictures. File bytes pass
 * through PaletteAsShown and WidenPalette, and MapRgbToPalette then asks NearestPaletteIndex for
 * each pixel. NarrowComponent goes the other way for a single component. Nothing is kept between
 * calls; what had to be adjusted is reported through the caller's warnings or the mapping's
 * counters.
 */
#include "check/palette_mapping.h"

#include <cstdlib>

#include "display/display.h"
#include "files/quoted.h"

namespace torveld::check {

// Tries all 64 components and keeps the first least distance. Value 2 lies 2 away from both 0 and
// 4, the widenings of 0 and 1, so it gives 0.
uint8_t NarrowComponent(uint8_t value) {
  int best = 0;
  int bestDistance = 1 << 30;
  for (int v = 0; v < 64; ++v) {
    int distance = std::abs(display::WidenComponent(static_cast<uint8_t>(v)) - value);
    if (distance < bestDistance) {
      best = v;
      bestDistance = distance;
    }
  }
  return static_cast<uint8_t>(best);
}

std::array<uint8_t, format::kPaletteBytes> PaletteAsShown(const std::string& bytes,
                                                          const std::string& name,
                                                          std::vector<std::string>& warnings) {
  std::array<uint8_t, format::kPaletteBytes> palette{};
  if (bytes.size() < format::kPaletteBytes) {
    warnings.push_back(files::Quoted(name) + ": " + std::to_string(bytes.size()) +
                       " bytes instead of 768; the missing components are 0 (black)");
  } else if (bytes.size() > format::kPaletteBytes) {
    warnings.push_back(files::Quoted(name) +
                       ": more than 768 bytes; only the first 768 are the palette");
  }
  int cut = 0;
  for (size_t i = 0; i < format::kPaletteBytes && i < bytes.size(); ++i) {
    uint8_t v = static_cast<uint8_t>(bytes[i]);
    if (v > 63) ++cut;
    palette[i] = v & 63;
  }
  if (cut > 0) {
    warnings.push_back(files::Quoted(name) + ": " + std::to_string(cut) +
                       " components above 63; the display uses their low 6 bits");
  }
  return palette;
}

std::vector<Rgb> WidenPalette(const std::array<uint8_t, format::kPaletteBytes>& palette) {
  std::vector<Rgb> colours(format::kPaletteEntries);
  for (int e = 0; e < format::kPaletteEntries; ++e) {
    colours[e] = {display::WidenComponent(palette[3 * e]),
                  display::WidenComponent(palette[3 * e + 1]),
                  display::WidenComponent(palette[3 * e + 2])};
  }
  return colours;
}

uint8_t NearestPaletteIndex(const std::vector<Rgb>& palette, Rgb colour) {
  int best = 0;
  // Negative means no entry has been measured yet, so entry 0 is taken whatever its distance; an
  // empty palette would give 0 as well.
  long bestDistance = -1;
  for (size_t e = 0; e < palette.size(); ++e) {
    long dr = palette[e].r - colour.r, dg = palette[e].g - colour.g, db = palette[e].b - colour.b;
    long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      best = static_cast<int>(e);
      bestDistance = distance;
    }
  }
  return static_cast<uint8_t>(best);
}

// The palette must hold at least one entry, because the chosen one is read back for comparison.
RgbMapping MapRgbToPalette(const std::vector<Rgb>& palette, const uint8_t* rgb, size_t pixels) {
  RgbMapping mapped;
  mapped.indices.resize(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    const Rgb colour{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    mapped.indices[i] = NearestPaletteIndex(palette, colour);
    if (palette[mapped.indices[i]] == colour) continue;
    // Only the first miss finds the counter at 0; firstInexact means nothing while inexact is 0.
    if (mapped.inexact++ == 0) mapped.firstInexact = i;
  }
  return mapped;
}

}  // namespace torveld::check
