// What the terminal display should show, straight from libchafa, and what a
// terminal shows, read back from tmux, in one form to compare:
//
//   terminal_cells cell
//       the pixel size of one cell of the terminal on standard input, as
//       "WIDTH HEIGHT" (10 20 where it says none)
//   terminal_cells expect FRAME.png COLUMNS ROWS truecolor|256|16 WIDTH HEIGHT
//       the screen of COLUMNS x ROWS cells with FRAME drawn by chafa in the
//       given colours, symbols, in the largest 4:3 rectangle of cells of
//       WIDTH x HEIGHT pixels, centred; every other cell blank
//   terminal_cells picture FRAME.png COLUMNS ROWS sixel|kitty WIDTH HEIGHT
//       chafa's own printed image of FRAME for that rectangle, byte for byte
//   terminal_cells find STREAM FRAME.png COLUMNS ROWS sixel|kitty WIDTH HEIGHT
//       succeeds when the bytes a terminal took (STREAM) hold that picture
//       whole, right after the cursor was put at the rectangle's corner
//   terminal_cells parse COLUMNS ROWS < CAPTURE
//       the cells of `tmux capture-pane -e -p` output
//   terminal_cells png COLUMNS ROWS OUT.png < CAPTURE
//       those cells as a picture, 8 x 16 pixels a cell (truecolor captures):
//       block elements, sextants and box lines drawn as the shapes they
//       name, any other symbol as its colours mixed
//
// A cell is printed as "ROW COLUMN U+XXXX FOREGROUND BACKGROUND", colours as
// d (the default), iN (palette index) or rR,G,B, or - for a colour that
// does not show (a space's foreground, a full block's background).
#include <chafa.h>
#include <png.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/png_read.h"

extern char** environ;

namespace {

struct Cell {
  char32_t character = U' ';
  std::string foreground = "d";
  std::string background = "d";
};
using Screen = std::vector<std::vector<Cell>>;

[[noreturn]] void Fail(const std::string& why) {
  std::cerr << "terminal_cells: " << why << "\n";
  std::exit(2);
}

Screen Blank(int columns, int rows) {
  return Screen(static_cast<size_t>(rows), std::vector<Cell>(static_cast<size_t>(columns)));
}

void Print(const Screen& screen) {
  for (size_t row = 0; row < screen.size(); ++row) {
    for (size_t column = 0; column < screen[row].size(); ++column) {
      const Cell& cell = screen[row][column];
      // A space shows no foreground, a full block no background: those
      // colours are whatever came before, and nobody sees them.
      const bool space = cell.character == U' ', block = cell.character == U'\u2588';
      std::printf("%zu %zu U+%04X %s %s\n", row, column, static_cast<unsigned>(cell.character),
                  space ? "-" : cell.foreground.c_str(), block ? "-" : cell.background.c_str());
    }
  }
}

// Text with SGR colours (chafa's rows, or tmux's capture) into cells from
// (row, column) on; a line feed goes to the next row at `left`.
void Interpret(const std::string& text, Screen& screen, int row, int left) {
  std::string foreground = "d", background = "d";
  bool inverse = false;
  int column = left;
  for (size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte == 0x1B) {
      if (i + 1 >= text.size() || text[i + 1] != '[') Fail("an escape that is not CSI");
      size_t end = i + 2;
      while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
      if (end >= text.size()) Fail("an unfinished CSI");
      if (text[end] != 'm') Fail(std::string("CSI ... ") + text[end] + " is not SGR");
      std::vector<int> codes;
      std::stringstream parameters(text.substr(i + 2, end - i - 2));
      std::string part;
      while (std::getline(parameters, part, ';'))
        codes.push_back(part.empty() ? 0 : std::stoi(part));
      if (codes.empty()) codes.push_back(0);
      for (size_t k = 0; k < codes.size(); ++k) {
        const int code = codes[k];
        auto extended = [&](std::string& into) {
          if (k + 1 < codes.size() && codes[k + 1] == 5 && k + 2 < codes.size()) {
            into = "i" + std::to_string(codes[k + 2]);
            k += 2;
          } else if (k + 1 < codes.size() && codes[k + 1] == 2 && k + 4 < codes.size()) {
            into = "r" + std::to_string(codes[k + 2]) + "," + std::to_string(codes[k + 3]) + "," +
                   std::to_string(codes[k + 4]);
            k += 4;
          } else {
            Fail("a colour SGR without its values");
          }
        };
        if (code == 0) {
          foreground = background = "d";
          inverse = false;
        } else if (code == 7) {
          inverse = true;
        } else if (code == 27) {
          inverse = false;
        } else if (code == 39) {
          foreground = "d";
        } else if (code == 49) {
          background = "d";
        } else if (code >= 30 && code <= 37) {
          foreground = "i" + std::to_string(code - 30);
        } else if (code >= 90 && code <= 97) {
          foreground = "i" + std::to_string(code - 90 + 8);
        } else if (code >= 40 && code <= 47) {
          background = "i" + std::to_string(code - 40);
        } else if (code >= 100 && code <= 107) {
          background = "i" + std::to_string(code - 100 + 8);
        } else if (code == 38) {
          extended(foreground);
        } else if (code == 48) {
          extended(background);
        } else {
          Fail("SGR " + std::to_string(code) + " is not a colour");
        }
      }
      i = end + 1;
      continue;
    }
    if (byte == '\n') {
      ++row;
      column = left;
      ++i;
      continue;
    }
    if (byte == '\r') {
      ++i;
      continue;
    }
    // One UTF-8 character, one cell.
    int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t character = length == 1 ? byte : byte & (0x3F >> (length - 1));
    for (int k = 1; k < length; ++k) {
      if (i + static_cast<size_t>(k) >= text.size()) Fail("a cut UTF-8 character");
      character = (character << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += static_cast<size_t>(length);
    if (row < 0 || row >= static_cast<int>(screen.size()) || column < 0 ||
        column >= static_cast<int>(screen[0].size())) {
      Fail("a character outside the screen at row " + std::to_string(row) + ", column " +
           std::to_string(column));
    }
    Cell& cell = screen[static_cast<size_t>(row)][static_cast<size_t>(column)];
    cell.character = character;
    cell.foreground = inverse ? background : foreground;
    cell.background = inverse ? foreground : background;
    ++column;
  }
}

struct Rectangle {
  int left, top, columns, rows;
};

int cellWidth = 10, cellHeight = 20;

// The largest 4:3 rectangle of cells, centred: width x cellWidth : height x
// cellHeight = 4 : 3, rounded to the nearest cell.
Rectangle Picture(int columns, int rows) {
  int height = static_cast<int>((3.0 * columns * cellWidth) / (4.0 * cellHeight) + 0.5);
  int width = columns;
  if (height > rows) {
    height = rows;
    width = static_cast<int>((4.0 * rows * cellHeight) / (3.0 * cellWidth) + 0.5);
    if (width > columns) width = columns;
  }
  return {(columns - width) / 2, (rows - height) / 2, width, height};
}

std::string Draw(const std::string& path, const Rectangle& picture, ChafaCanvasMode canvasMode,
                 ChafaPixelMode pixelMode) {
  torveld::testing::IndexedPicture frame;
  if (!torveld::testing::ReadIndexedPng(path, frame)) Fail(path + " is not an indexed PNG");
  std::vector<unsigned char> rgba;
  for (uint8_t index : frame.pixels) {
    const auto& colour = frame.palette.at(index);
    rgba.insert(rgba.end(), {colour[0], colour[1], colour[2], 255});
  }
  ChafaTermDb* db = chafa_term_db_get_default();
  ChafaTermInfo* info = chafa_term_db_detect(db, environ);
  ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(db);
  chafa_term_info_supplement(info, fallback);
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, picture.columns, picture.rows);
  chafa_canvas_config_set_cell_geometry(config, cellWidth, cellHeight);
  chafa_canvas_config_set_canvas_mode(config, canvasMode);
  chafa_canvas_config_set_pixel_mode(config, pixelMode);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), frame.width,
                               frame.height, frame.width * 4);
  GString* printed = chafa_canvas_print(canvas, info);
  std::string text(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  chafa_term_info_unref(fallback);
  chafa_term_info_unref(info);
  return text;
}

// --- the capture as a picture ----------------------------------------------------

constexpr int kCellW = 8, kCellH = 16;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

Rgb ColourOf(const std::string& colour, bool foreground) {
  if (colour.size() > 1 && colour[0] == 'r') {
    Rgb rgb;
    std::sscanf(colour.c_str() + 1, "%d,%d,%d", &rgb.r, &rgb.g, &rgb.b);
    return rgb;
  }
  if (colour.size() > 1 && colour[0] == 'i') Fail("the picture is made from truecolor captures");
  return foreground ? Rgb{229, 229, 229} : Rgb{0, 0, 0};
}

// How much of pixel (x, y) of the cell the symbol covers, 0 to 1; -1 for a
// symbol not drawn here.
double Coverage(char32_t c, int x, int y) {
  const double fx = (x + 0.5) / kCellW, fy = (y + 0.5) / kCellH;
  if (c == U' ') return 0;
  if (c == 0x2580) return fy < 0.5;
  if (c >= 0x2581 && c <= 0x2588) return fy >= 1.0 - (c - 0x2580) / 8.0;
  if (c >= 0x2589 && c <= 0x258F) return fx < (0x2590 - c) / 8.0;
  if (c == 0x2590) return fx >= 0.5;
  if (c >= 0x2591 && c <= 0x2593) return (c - 0x2590) / 4.0;
  if (c == 0x2594) return fy < 1.0 / 8;
  if (c == 0x2595) return fx >= 7.0 / 8;
  if (c >= 0x2596 && c <= 0x259F) {
    // Quadrants: upper left 1, upper right 2, lower left 4, lower right 8.
    static const int kQuadrants[] = {4,         8,         1, 1 + 4 + 8, 1 + 8,
                                     1 + 2 + 4, 1 + 2 + 8, 2, 2 + 4,     2 + 4 + 8};
    const int bit = (fx < 0.5 ? 1 : 2) * (fy < 0.5 ? 1 : 4);
    return (kQuadrants[c - 0x2596] & bit) != 0;
  }
  if (c >= 0x1FB00 && c <= 0x1FB3B) {
    // Sextants: bit 0 upper left ... bit 5 lower right, without the
    // patterns other symbols have (the left and right halves).
    int pattern = static_cast<int>(c - 0x1FB00) + 1;
    if (pattern >= 21) ++pattern;
    if (pattern >= 42) ++pattern;
    const int bit = (fx < 0.5 ? 0 : 1) + 2 * std::min(2, static_cast<int>(fy * 3));
    return ((pattern >> bit) & 1) != 0;
  }
  // Box lines: arms from the centre (left, right, up, down), light or heavy.
  int arms = -1;  // 1 left, 2 right, 4 up, 8 down
  bool heavy = false;
  if (c >= 0x2500 && c <= 0x254F) {
    const int k = static_cast<int>(c - 0x2500);
    if (k <= 0x0B || k >= 0x4C) {
      // Straight lines, whole or dashed: light across, heavy across, light
      // down, heavy down.
      const int kind = k <= 3 ? k : k >= 0x4C ? k - 0x4C : (k - 4) % 4;
      arms = kind < 2 ? 3 : 12;
      heavy = kind % 2 == 1;
    } else if (k <= 0x0F) {
      arms = 2 + 8;
    } else if (k <= 0x13) {
      arms = 1 + 8;
    } else if (k <= 0x17) {
      arms = 2 + 4;
    } else if (k <= 0x1B) {
      arms = 1 + 4;
    } else if (k <= 0x23) {
      arms = 4 + 8 + 2;
    } else if (k <= 0x2B) {
      arms = 4 + 8 + 1;
    } else if (k <= 0x33) {
      arms = 1 + 2 + 8;
    } else if (k <= 0x3B) {
      arms = 1 + 2 + 4;
    } else {
      arms = 15;
    }
  } else if (c >= 0x2574 && c <= 0x257F) {
    static const int kHalves[] = {1, 4, 2, 8, 1, 4, 2, 8, 3, 12, 3, 12};
    arms = kHalves[c - 0x2574];
    heavy = c >= 0x2578 && c <= 0x257B;
  } else if (c == 0x2571 || c == 0x2572 || c == 0x2573) {
    const double d1 = std::abs(fx - (1 - fy)), d2 = std::abs(fx - fy);
    const bool rising = c != 0x2572 && d1 < 0.09, falling = c != 0x2571 && d2 < 0.09;
    return rising || falling;
  }
  if (arms < 0) return -1;
  const double half = heavy ? 1.0 : 0.5;  // pixels either side of the centre line
  const double cx = kCellW / 2.0, cy = kCellH / 2.0;
  const double px = x + 0.5, py = y + 0.5;
  const bool onRow = std::abs(py - cy) <= half, onColumn = std::abs(px - cx) <= half;
  return ((arms & 1) && onRow && px <= cx + half) || ((arms & 2) && onRow && px >= cx - half) ||
         ((arms & 4) && onColumn && py <= cy + half) || ((arms & 8) && onColumn && py >= cy - half);
}

void WritePng(const Screen& screen, const std::string& path) {
  const int width = static_cast<int>(screen[0].size()) * kCellW;
  const int height = static_cast<int>(screen.size()) * kCellH;
  std::vector<png_byte> pixels(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Cell& cell = screen[static_cast<size_t>(y / kCellH)][static_cast<size_t>(x / kCellW)];
      const Rgb fg = ColourOf(cell.foreground, true), bg = ColourOf(cell.background, false);
      double cover = Coverage(cell.character, x % kCellW, y % kCellH);
      if (cover < 0) cover = 0.3;
      png_byte* at = &pixels[(static_cast<size_t>(y) * width + x) * 3];
      at[0] = static_cast<png_byte>(bg.r + (fg.r - bg.r) * cover + 0.5);
      at[1] = static_cast<png_byte>(bg.g + (fg.g - bg.g) * cover + 0.5);
      at[2] = static_cast<png_byte>(bg.b + (fg.b - bg.b) * cover + 0.5);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), width * 3, nullptr)) {
    Fail("cannot write " + path + ": " + image.message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "cell") {
    winsize size{};
    if (::ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0 &&
        size.ws_xpixel > 0 && size.ws_ypixel > 0) {
      std::printf("%d %d\n", size.ws_xpixel / size.ws_col, size.ws_ypixel / size.ws_row);
    } else {
      std::printf("10 20\n");
    }
    return 0;
  }
  if (args.size() >= 7 && args[0] != "parse" && args[0] != "png") {
    cellWidth = std::stoi(args[args.size() - 2]);
    cellHeight = std::stoi(args[args.size() - 1]);
    args.resize(args.size() - 2);
  } else if (args.empty() || (args[0] != "parse" && args[0] != "png")) {
    Fail("the cell's WIDTH and HEIGHT are missing");
  }
  if (args.size() == 5 && (args[0] == "expect" || args[0] == "picture")) {
    const int columns = std::stoi(args[2]), rows = std::stoi(args[3]);
    const Rectangle picture = Picture(columns, rows);
    if (args[0] == "picture") {
      const ChafaPixelMode mode = args[4] == "sixel" ? CHAFA_PIXEL_MODE_SIXELS
                                  : args[4] == "kitty"
                                      ? CHAFA_PIXEL_MODE_KITTY
                                      : (Fail("no such protocol"), CHAFA_PIXEL_MODE_SYMBOLS);
      const std::string image = Draw(args[1], picture, CHAFA_CANVAS_MODE_TRUECOLOR, mode);
      std::fwrite(image.data(), 1, image.size(), stdout);
      return 0;
    }
    const ChafaCanvasMode mode = args[4] == "truecolor" ? CHAFA_CANVAS_MODE_TRUECOLOR
                                 : args[4] == "256"     ? CHAFA_CANVAS_MODE_INDEXED_256
                                 : args[4] == "16"
                                     ? CHAFA_CANVAS_MODE_INDEXED_16
                                     : (Fail("no such colours"), CHAFA_CANVAS_MODE_TRUECOLOR);
    Screen screen = Blank(columns, rows);
    Interpret(Draw(args[1], picture, mode, CHAFA_PIXEL_MODE_SYMBOLS), screen, picture.top,
              picture.left);
    Print(screen);
    return 0;
  }
  if (args.size() == 6 && args[0] == "find") {
    std::FILE* file = std::fopen(args[1].c_str(), "rb");
    if (file == nullptr) Fail("cannot read " + args[1]);
    std::string stream;
    char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
      stream.append(buffer, got);
    std::fclose(file);
    const int columns = std::stoi(args[3]), rows = std::stoi(args[4]);
    const Rectangle picture = Picture(columns, rows);
    const ChafaPixelMode mode = args[5] == "sixel" ? CHAFA_PIXEL_MODE_SIXELS
                                : args[5] == "kitty"
                                    ? CHAFA_PIXEL_MODE_KITTY
                                    : (Fail("no such protocol"), CHAFA_PIXEL_MODE_SYMBOLS);
    const std::string corner =
        "\x1b[" + std::to_string(picture.top + 1) + ";" + std::to_string(picture.left + 1) + "H";
    const std::string image = Draw(args[2], picture, CHAFA_CANVAS_MODE_TRUECOLOR, mode);
    if (image.size() < 16) Fail("chafa drew no picture");
    return stream.find(corner + image) != std::string::npos ? 0 : 1;
  }
  if (args.size() == 4 && args[0] == "png") {
    Screen screen = Blank(std::stoi(args[1]), std::stoi(args[2]));
    const std::string capture((std::istreambuf_iterator<char>(std::cin)), {});
    Interpret(capture, screen, 0, 0);
    WritePng(screen, args[3]);
    return 0;
  }
  if (args.size() == 3 && args[0] == "parse") {
    Screen screen = Blank(std::stoi(args[1]), std::stoi(args[2]));
    const std::string capture((std::istreambuf_iterator<char>(std::cin)), {});
    Interpret(capture, screen, 0, 0);
    Print(screen);
    return 0;
  }
  Fail("usage: expect|picture FRAME.png COLUMNS ROWS MODE, or parse COLUMNS ROWS");
}
