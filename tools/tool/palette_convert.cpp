/*
 * Converts the 768 palette bytes to GIMP text or an indexed swatch picture, and reads either form
 * back. The exports widen all entries first; the imports narrow each 8-bit component and show the
 * same value to a Rounding, whose Note adds at most one warning after the whole input is read.
 * Faulty input throws ToolError at the first fault found, so a caller gets either a full 768 bytes
 * or nothing.
 */
#include "tool/palette_convert.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "display/display.h"
#include "files/quoted.h"
#include "tool/tool_error.h"

namespace torveld::tool {
namespace {

std::string TrimRight(std::string line) {
  // The carriage return goes too, so a file with CR LF line ends still matches the exact first
  // line that GplToPalette asks for.
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  return line;
}

std::string TrimLeft(const std::string& line) {
  size_t start = line.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : line.substr(start);
}

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Indexed by the component counter of both imports, which must therefore go through red, green and
// blue in this order.
const char* const kComponentNames[3] = {"red", "green", "blue"};

// The 8-bit components that fall between two of the 64 levels a palette
// holds, rounded to the nearest: counted, and the first one kept for the note.
struct Rounding {
  int count = 0;
  std::string first;
  void See(uint8_t value, int entry, int component) {
    const uint8_t narrowed = check::NarrowComponent(value);
    // A value that survives narrowing and widening is one of the 64 levels and needs no note. 255
    // narrows to 63 and widens to 255 again; 128 lies between 125 and 130, is kept as 32 and shown
    // as 130.
    if (display::WidenComponent(narrowed) == value) return;
    if (count++ == 0) {
      first = "entry " + std::to_string(entry) + " " + kComponentNames[component] + " " +
              std::to_string(value) + " is kept as " + std::to_string(narrowed) + " (shown as " +
              std::to_string(display::WidenComponent(narrowed)) + ")";
    }
  }
  void Note(const std::string& name, std::vector<std::string>& warnings) const {
    if (count == 0) return;
    warnings.push_back(files::Quoted(name) + ": " + std::to_string(count) +
                       (count == 1 ? " component lies" : " components lie") +
                       " between the 64 levels a palette file holds (0..63) and " +
                       (count == 1 ? "was" : "were") +
                       " rounded to the nearest; the first: " + first);
  }
};

std::string HexColour(check::Rgb c) {
  // Exactly enough: the hash sign, six digits and the closing zero.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
  return text;
}

}  // namespace

std::string WithoutByteOrderMark(const std::string& text) {
  // A search backwards from position 0 can match only at the start, so the same bytes further on
  // are left alone.
  return text.rfind(kUtf8ByteOrderMark, 0) == 0 ? text.substr(kUtf8ByteOrderMark.size()) : text;
}

std::string PaletteToGpl(const std::array<uint8_t, format::kPaletteBytes>& palette,
                         const std::string& paletteName) {
  std::string text = "GIMP Palette\nName: " + paletteName + "\nColumns: 16\n#\n";
  std::vector<check::Rgb> colours = check::WidenPalette(palette);
  for (int e = 0; e < format::kPaletteEntries; ++e) {
    char line[64];
    std::snprintf(line, sizeof line, "%3d %3d %3d\tentry %d\n", colours[e].r, colours[e].g,
                  colours[e].b, e);
    text += line;
  }
  return text;
}

std::string GplToPalette(const std::string& text, const std::string& name,
                         std::vector<std::string>& warnings) {
  std::istringstream in(WithoutByteOrderMark(text));
  std::string line;
  int lineNumber = 0;
  std::string palette;
  Rounding rounding;
  // Holds lineNumber by reference, so each message names the line being read at that moment. It
  // always throws, and the code after a call relies on that.
  auto fail = [&](const std::string& what) {
    throw ToolError(files::Quoted(name) + ":" + std::to_string(lineNumber) + ": " + what);
  };
  while (std::getline(in, line)) {
    ++lineNumber;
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
    // Whatever follows the third number is not read, so a colour's name, such as the "entry 5"
    // that PaletteToGpl writes, does no harm.
    if (!(fields >> r >> g >> b)) {
      // The line as it is, or with what a terminal would take for commands
      // shown as escapes.
      const std::string shown = files::Quoted(body);
      fail("expected three numbers, red green blue: " +
           (shown == body ? "\"" + body + "\"" : shown));
    }
    for (int v : {r, g, b}) {
      // Checked before the cast to 8 bits, which would turn 256 into 0.
      if (v < 0 || v > 255) fail("component " + std::to_string(v) + " is outside 0..255");
    }
    // Each colour adds three bytes, so the size hits 768 exactly after the 256th, and the next one
    // is refused before anything is added.
    if (palette.size() == format::kPaletteBytes)
      fail("more than 256 colours; the palette has 256 entries");
    // Taken before the loop below adds to the palette: 15 bytes so far means entry 5.
    const int entry = static_cast<int>(palette.size() / 3);
    int component = 0;
    for (int v : {r, g, b}) {
      rounding.See(static_cast<uint8_t>(v), entry, component++);
      palette.push_back(static_cast<char>(check::NarrowComponent(static_cast<uint8_t>(v))));
    }
  }
  // An empty text never enters the loop, so the test of the first line has not run.
  if (lineNumber == 0) throw ToolError(files::Quoted(name) + ": empty file, not a GIMP palette");
  rounding.Note(name, warnings);
  if (palette.size() < format::kPaletteBytes) {
    // The size must be read before the padding: 48 bytes give "16 colours; entries 16 to 255 are
    // black".
    warnings.push_back(files::Quoted(name) + ": " + std::to_string(palette.size() / 3) +
                       " colours; entries " + std::to_string(palette.size() / 3) +
                       " to 255 are black");
    palette.resize(format::kPaletteBytes, '\0');
  }
  return palette;
}

std::string PaletteToSwatchPng(const std::array<uint8_t, format::kPaletteBytes>& palette) {
  PngImage image;
  image.width = image.height = 16 * kSwatchSize;
  image.indexed = true;
  image.palette = check::WidenPalette(palette);
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // The pixel holds the entry number itself: x = 40, y = 20 gives 1 * 16 + 2 = 18. The last
      // swatch gives 255, which still fits a byte.
      image.pixels[static_cast<size_t>(y) * image.width + x] =
          static_cast<uint8_t>((y / kSwatchSize) * 16 + x / kSwatchSize);
    }
  }
  return EncodePng(image);
}

std::string SwatchPngToPalette(const std::string& pngBytes, const std::string& name) {
  std::vector<std::string> warnings;
  // Components are still rounded here, but the warning about it is dropped.
  return SwatchPngToPalette(pngBytes, name, warnings);
}

std::string SwatchPngToPalette(const std::string& pngBytes, const std::string& name,
                               std::vector<std::string>& warnings) {
  PngImage image = DecodePng(pngBytes, name);
  // The lower bound also rejects a side of 0, which is a multiple of 16 but would leave swatches
  // without pixels.
  if (image.width < 16 || image.height < 16 || image.width % 16 || image.height % 16) {
    throw ToolError(files::Quoted(name) + ": " + std::to_string(image.width) + " x " +
                    std::to_string(image.height) +
                    " pixels; a swatch picture is 16 x 16 swatches of equal size "
                    "(sides that are multiples of 16)");
  }
  // Width and height are divided separately, so swatches need not be square: 320 x 160 pixels make
  // swatches of 20 x 10.
  int swatchWidth = image.width / 16;
  int swatchHeight = image.height / 16;
  auto colourAt = [&](int e, int x, int y) {
    size_t pixel = static_cast<size_t>(y) * image.width + x;
    if (!image.indexed) {
      return check::Rgb{image.pixels[3 * pixel], image.pixels[3 * pixel + 1],
                        image.pixels[3 * pixel + 2]};
    }
    uint8_t index = image.pixels[pixel];
    // A picture's colour table may hold fewer than 256 colours, so the index is checked before the
    // lookup. The entry e serves only the message.
    if (index >= image.palette.size()) {
      throw ToolError(files::Quoted(name) + ": swatch " + std::to_string(e) + " uses colour " +
                      std::to_string(index) + ", beyond the picture's colour table");
    }
    return image.palette[index];
  };
  std::string palette;
  Rounding rounding;
  for (int e = 0; e < format::kPaletteEntries; ++e) {
    const int left = (e % 16) * swatchWidth, top = (e / 16) * swatchHeight;
    const check::Rgb colour = colourAt(e, left, top);
    // Every pixel of a swatch is its colour: a picture with borders, or
    // smoothed, would give colours nobody chose.
    for (int y = top; y < top + swatchHeight; ++y) {
      for (int x = left; x < left + swatchWidth; ++x) {
        const check::Rgb other = colourAt(e, x, y);
        // Colours are compared after the table lookup, so two indexes of equal colour pass. They
        // are compared before narrowing, so 128 and 130 in one swatch are refused although both
        // would be kept as 32.
        if (other == colour) continue;
        throw ToolError(files::Quoted(name) + ": swatch " + std::to_string(e) + " (swatch row " +
                        std::to_string(e / 16) + ", column " + std::to_string(e % 16) +
                        ", pixels x " + std::to_string(left) + ".." +
                        std::to_string(left + swatchWidth - 1) + ", y " + std::to_string(top) +
                        ".." + std::to_string(top + swatchHeight - 1) + ") is not one colour: x " +
                        std::to_string(x) + ", y " + std::to_string(y) + " is " + HexColour(other) +
                        ", its corner " + HexColour(colour) +
                        "; each of the 16 x 16 swatches must be one colour");
      }
    }
    int component = 0;
    for (uint8_t value : {colour.r, colour.g, colour.b}) {
      rounding.See(value, e, component++);
      palette.push_back(static_cast<char>(check::NarrowComponent(value)));
    }
  }
  rounding.Note(name, warnings);
  return palette;
}

}  // namespace torveld::tool
