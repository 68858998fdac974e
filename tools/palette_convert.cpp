/*
 * Converts a palette of 256 entries with 6-bit components to a GIMP text palette or a PNG of
 * swatches, and back. On the way out, PaletteAsShown turns file bytes into a full array, and both
 * writers take their 8-bit colours from WidenPalette. On the way in, both readers pass each
 * component through NarrowComponent and return the palette file's bytes in entry order. Input that
 * cannot be a palette throws ToolError, while a short or out-of-range one is completed or cut,
 * with a warning added to the caller's list.
 */
#include "palette_convert.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "capture/png_capture.h"
#include "tool_error.h"

namespace torveld::tool {
namespace {

std::string TrimRight(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  return line;
}

std::string TrimLeft(const std::string& line) {
  size_t start = line.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : line.substr(start);
}

}  // namespace

// Tries all 64 values and keeps the one whose widened form is nearest, so it stays the inverse of
// WidenComponent however that rounds. On a tie the lower value wins, as only a smaller distance
// replaces the best.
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

std::array<uint8_t, kPaletteBytes> PaletteAsShown(const std::string& bytes, const std::string& name,
                                                  std::vector<std::string>& warnings) {
  // Starts as zeros, so the components a short file lacks are black without further work.
  std::array<uint8_t, kPaletteBytes> palette{};
  if (bytes.size() < kPaletteBytes) {
    warnings.push_back(name + ": " + std::to_string(bytes.size()) +
                       " bytes instead of 768; the missing components are 0 (black)");
  } else if (bytes.size() > kPaletteBytes) {
    warnings.push_back(name + ": more than 768 bytes; only the first 768 are the palette");
  }
  int cut = 0;
  for (size_t i = 0; i < kPaletteBytes && i < bytes.size(); ++i) {
    uint8_t v = static_cast<uint8_t>(bytes[i]);
    if (v > 63) ++cut;
    // Keeps the low 6 bits and does not clamp: 64 becomes 0 and 200 becomes 8. The count of such
    // bytes gives one warning instead of one for each.
    palette[i] = v & 63;
  }
  if (cut > 0) {
    warnings.push_back(name + ": " + std::to_string(cut) +
                       " components above 63; the display uses their low 6 bits");
  }
  return palette;
}

std::vector<Rgb> WidenPalette(const std::array<uint8_t, kPaletteBytes>& palette) {
  std::vector<Rgb> colours(kPaletteEntries);
  for (int e = 0; e < kPaletteEntries; ++e) {
    colours[e] = {display::WidenComponent(palette[3 * e]),
                  display::WidenComponent(palette[3 * e + 1]),
                  display::WidenComponent(palette[3 * e + 2])};
  }
  return colours;
}

std::string PaletteToGpl(const std::array<uint8_t, kPaletteBytes>& palette,
                         const std::string& paletteName) {
  std::string text = "GIMP Palette\nName: " + paletteName + "\nColumns: 16\n#\n";
  std::vector<Rgb> colours = WidenPalette(palette);
  for (int e = 0; e < kPaletteEntries; ++e) {
    char line[64];
    // The longest line, "255 255 255", a tab, "entry 255" and the line feed, has 22 characters,
    // well within the buffer.
    std::snprintf(line, sizeof line, "%3d %3d %3d\tentry %d\n", colours[e].r, colours[e].g,
                  colours[e].b, e);
    text += line;
  }
  return text;
}

std::string GplToPalette(const std::string& text, const std::string& name,
                         std::vector<std::string>& warnings) {
  std::istringstream in(text);
  std::string line;
  int lineNumber = 0;
  std::string palette;
  // Captures by reference, so the message carries the number of the line being read. It throws and
  // never returns, so the code after a call can rely on the test having passed.
  auto fail = [&](const std::string& what) {
    throw ToolError(name + ":" + std::to_string(lineNumber) + ": " + what);
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    // Also drops the CR that getline leaves on a file with CR LF line ends; otherwise the
    // comparison with the first line would fail.
    line = TrimRight(line);
    if (lineNumber == 1) {
      if (line != "GIMP Palette")
        fail("not a GIMP palette (the first line is not \"GIMP Palette\")");
      continue;
    }
    std::string body = TrimLeft(line);
    if (body.empty() || body[0] == '#' || body.rfind("Name:", 0) == 0 ||
        body.rfind("Columns:", 0) == 0) {
      continue;
    }
    std::istringstream fields(body);
    int r, g, b;
    // Whatever follows the third number, such as a colour name, is ignored.
    if (!(fields >> r >> g >> b)) fail("expected three numbers, red green blue: \"" + body + "\"");
    for (int v : {r, g, b}) {
      if (v < 0 || v > 255) fail("component " + std::to_string(v) + " is outside 0..255");
    }
    // The string grows by three bytes a colour, so it meets 768 exactly after 256 colours. Testing
    // before the append still allows comments and blank lines after the last colour.
    if (palette.size() == kPaletteBytes) fail("more than 256 colours; the palette has 256 entries");
    for (int v : {r, g, b})
      palette.push_back(static_cast<char>(NarrowComponent(static_cast<uint8_t>(v))));
  }
  if (lineNumber == 0) throw ToolError(name + ": empty file, not a GIMP palette");
  if (palette.size() < kPaletteBytes) {
    // With two colours the string has 6 bytes, so the message says 2 colours and entries 2 to 255.
    warnings.push_back(name + ": " + std::to_string(palette.size() / 3) + " colours; entries " +
                       std::to_string(palette.size() / 3) + " to 255 are black");
    palette.resize(kPaletteBytes, '\0');
  }
  return palette;
}

std::string PaletteToSwatchPng(const std::array<uint8_t, kPaletteBytes>& palette) {
  PngImage image;
  image.width = image.height = 16 * kSwatchSize;
  image.indexed = true;
  image.palette = WidenPalette(palette);
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // The pixel's value is the entry's number, counted along rows of 16: the swatch in row 2,
      // column 3 gets 2 * 16 + 3 = 35.
      image.pixels[static_cast<size_t>(y) * image.width + x] =
          static_cast<uint8_t>((y / kSwatchSize) * 16 + x / kSwatchSize);
    }
  }
  return EncodePng(image);
}

std::string SwatchPngToPalette(const std::string& pngBytes, const std::string& name) {
  PngImage image = DecodePng(pngBytes, name);
  // The tests for less than 16 are needed as well, since 0 is a multiple of 16. At exactly 16 x 16
  // each swatch is one pixel.
  if (image.width < 16 || image.height < 16 || image.width % 16 || image.height % 16) {
    throw ToolError(name + ": " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) +
                    " pixels; a swatch picture is 16 x 16 swatches of equal size "
                    "(sides that are multiples of 16)");
  }
  int swatchWidth = image.width / 16;
  int swatchHeight = image.height / 16;
  std::string palette;
  for (int e = 0; e < kPaletteEntries; ++e) {
    // Only the middle pixel of a swatch is read, so its edges do not matter. In a 160 x 160
    // picture, entry 35 is read at x = 3 * 10 + 5 = 35, y = 2 * 10 + 5 = 25.
    int x = (e % 16) * swatchWidth + swatchWidth / 2;
    int y = (e / 16) * swatchHeight + swatchHeight / 2;
    size_t pixel = static_cast<size_t>(y) * image.width + x;
    Rgb colour;
    if (image.indexed) {
      uint8_t index = image.pixels[pixel];
      // A picture's colour table may have fewer than 256 colours, so the index is tested before it
      // is used.
      if (index >= image.palette.size()) {
        throw ToolError(name + ": swatch " + std::to_string(e) + " uses colour " +
                        std::to_string(index) + ", beyond the picture's colour table");
      }
      colour = image.palette[index];
    } else {
      colour = {image.pixels[3 * pixel], image.pixels[3 * pixel + 1], image.pixels[3 * pixel + 2]};
    }
    palette.push_back(static_cast<char>(NarrowComponent(colour.r)));
    palette.push_back(static_cast<char>(NarrowComponent(colour.g)));
    palette.push_back(static_cast<char>(NarrowComponent(colour.b)));
  }
  return palette;
}

}  // namespace torveld::tool
