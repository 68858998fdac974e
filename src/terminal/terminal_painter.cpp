#include "terminal/terminal_painter.h"

#include <algorithm>
#include <array>

namespace torveld::terminal {

namespace {

constexpr char kClear[] = "\x1b[0m\x1b[2J";
constexpr char kEraseLine[] = "\x1b[0m\x1b[2K";
// Every placed kitty image removed, before the next is placed where it was.
constexpr char kKittyDeleteAll[] = "\x1b_Ga=d\x1b\\";

// The cursor to a cell (0-based).
std::string MoveTo(int row, int column) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

// A line of text cut to `columns` characters (the note is ASCII but for
// quoted names, whose bytes are kept whole).
std::string Fit(std::string line, int columns) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (static_cast<int>(line.size()) > columns) {
    size_t cut = static_cast<size_t>(std::max(columns, 0));
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
  }
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return line;
}

// A symbol as UTF-8.
void AppendUtf8(uint32_t symbol, std::string& into) {
  if (symbol < 0x80) {
    into += static_cast<char>(symbol);
  } else if (symbol < 0x800) {
    into += static_cast<char>(0xC0 | (symbol >> 6));
    into += static_cast<char>(0x80 | (symbol & 0x3F));
  } else if (symbol < 0x10000) {
    into += static_cast<char>(0xE0 | (symbol >> 12));
    into += static_cast<char>(0x80 | ((symbol >> 6) & 0x3F));
    into += static_cast<char>(0x80 | (symbol & 0x3F));
  } else {
    into += static_cast<char>(0xF0 | (symbol >> 18));
    into += static_cast<char>(0x80 | ((symbol >> 12) & 0x3F));
    into += static_cast<char>(0x80 | ((symbol >> 6) & 0x3F));
    into += static_cast<char>(0x80 | (symbol & 0x3F));
  }
}

}  // namespace

TerminalPainter::TerminalPainter(const OutputChoice& choice, ChafaTermInfo* termInfo)
    : choice_(choice), termInfo_(termInfo), rgba_(display::kFrameBytes * 4) {}

TerminalPainter::~TerminalPainter() {
  if (canvas_ != nullptr) chafa().canvas_unref(canvas_);
}

void TerminalPainter::Forget() {
  known_ = false;
}

void TerminalPainter::Reconfigure(const TerminalSize& size, const CellRect& picture) {
  if (canvas_ != nullptr && size == size_) return;
  if (canvas_ != nullptr) chafa().canvas_unref(canvas_);
  canvas_ = nullptr;
  const ChafaLibrary& lib = chafa();
  ChafaCanvasConfig* config = lib.canvas_config_new();
  lib.canvas_config_set_geometry(config, picture.columns, picture.rows);
  const CellShape cell = CellPixels(size);
  lib.canvas_config_set_cell_geometry(config, cell.width, cell.height);
  lib.canvas_config_set_canvas_mode(config, choice_.canvasMode);
  lib.canvas_config_set_pixel_mode(config, choice_.pixelMode);
  canvas_ = lib.canvas_new(config);
  lib.canvas_config_unref(config);
  size_ = size;
}

// The screen drawn on the canvas.
void TerminalPainter::Draw(const PaintedScreen& screen) {
  std::array<uint32_t, 256> colours{};
  if (!screen.blank) {
    for (size_t i = 0; i < colours.size(); ++i) {
      const display::PaletteEntry& entry = (*screen.palette)[i & screen.pixelMask];
      // R, G, B, A in memory order.
      colours[i] = static_cast<uint32_t>(display::WidenComponent(entry.red)) |
                   static_cast<uint32_t>(display::WidenComponent(entry.green)) << 8 |
                   static_cast<uint32_t>(display::WidenComponent(entry.blue)) << 16 | 0xFF000000u;
    }
  } else {
    colours.fill(0xFF000000u);
  }
  uint8_t* out = rgba_.data();
  for (int i = 0; i < display::kFrameBytes; ++i, out += 4) {
    const uint32_t colour = colours[screen.blank ? 0 : screen.frame[i]];
    out[0] = static_cast<uint8_t>(colour);
    out[1] = static_cast<uint8_t>(colour >> 8);
    out[2] = static_cast<uint8_t>(colour >> 16);
    out[3] = 0xFF;
  }
  chafa().canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba_.data(),
                                 display::kScreenWidth, display::kScreenHeight,
                                 display::kScreenWidth * 4);
}

std::string TerminalPainter::Printed() {
  GString* printed = chafa().canvas_print(canvas_, termInfo_);
  std::string text(printed->str, printed->len);
  chafa().string_free(printed, TRUE);
  return text;
}

// The SGR sequence that takes the colours from `current` to the cell's, as
// chafa's printing writes them: 38;2;R;G;B and 48;2;R;G;B in truecolor,
// 38;5;N and 48;5;N with 256 colours, 30-37, 90-97 and 40-47, 100-107 with
// 16. A colour chafa leaves to the terminal (an index past the palette) is
// the default, 39 or 49.
std::string TerminalPainter::Colours(const Cell& cell, const Cell& current) const {
  auto one = [this](int32_t colour, bool foreground) {
    const char* base = foreground ? "38" : "48";
    if (choice_.canvasMode == CHAFA_CANVAS_MODE_TRUECOLOR) {
      if (colour < 0) return std::string(foreground ? "39" : "49");
      return std::string(base) + ";2;" + std::to_string((colour >> 16) & 0xFF) + ";" +
             std::to_string((colour >> 8) & 0xFF) + ";" + std::to_string(colour & 0xFF);
    }
    if (colour < 0 || colour > 255) return std::string(foreground ? "39" : "49");
    if (choice_.canvasMode == CHAFA_CANVAS_MODE_INDEXED_256 || colour >= 16) {
      return std::string(base) + ";5;" + std::to_string(colour);
    }
    const int first = foreground ? (colour < 8 ? 30 : 90) : (colour < 8 ? 40 : 100);
    return std::to_string(first + colour % 8);
  };
  std::string parameters;
  if (cell.foreground != current.foreground) parameters = one(cell.foreground, true);
  if (cell.background != current.background) {
    parameters += (parameters.empty() ? "" : ";") + one(cell.background, false);
  }
  return parameters.empty() ? std::string() : "\x1b[" + parameters + "m";
}

// The cells of the canvas that differ from those sent last, and the cells
// kept for the next frame.
std::string TerminalPainter::ChangedCells(const CellRect& picture) {
  // A cursor move costs about as much as sending two cells again.
  constexpr int kLongestGap = 2;
  const ChafaLibrary& lib = chafa();
  const size_t count = static_cast<size_t>(picture.columns) * static_cast<size_t>(picture.rows);
  const bool all = cells_.size() != count;
  if (all) cells_.assign(count, Cell{});
  std::vector<Cell> now(count);
  std::vector<bool> changed(count);
  for (int y = 0; y < picture.rows; ++y) {
    for (int x = 0; x < picture.columns; ++x) {
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(picture.columns) + x;
      Cell& cell = now[at];
      cell.symbol = lib.canvas_get_char_at(canvas_, x, y);
      gint foreground = 0, background = 0;
      lib.canvas_get_raw_colors_at(canvas_, x, y, &foreground, &background);
      cell.foreground = foreground;
      cell.background = background;
      changed[at] = all || !(cell == cells_[at]);
    }
  }
  std::string bytes;
  Cell current{0, -1, -1};  // the terminal's default colours
  std::string symbol;
  for (int y = 0; y < picture.rows; ++y) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(picture.columns);
    int x = 0;
    while (x < picture.columns) {
      if (!changed[row + x]) {
        ++x;
        continue;
      }
      // A run from here to the last change with no longer gap before it.
      int end = x + 1, last = x;
      while (end < picture.columns && end - last <= kLongestGap) {
        if (changed[row + end]) last = end;
        ++end;
      }
      bytes += MoveTo(picture.top + y, picture.left + x);
      for (int column = x; column <= last; ++column) {
        const Cell& cell = now[row + column];
        if (cell.symbol == 0) continue;  // the right half of a wide symbol
        bytes += Colours(cell, current);
        current.foreground = cell.foreground;
        current.background = cell.background;
        AppendUtf8(cell.symbol, bytes);
      }
      x = last + 1;
    }
  }
  if (!bytes.empty()) bytes += "\x1b[0m";
  cells_ = std::move(now);
  return bytes;
}

std::string TerminalPainter::Paint(const TerminalSize& size, const PaintedScreen& screen) {
  std::string bytes;
  if (!known_ || size != size_ || TooSmall(size) != tooSmall_) {
    bytes = kClear;
    cells_.clear();
    image_.clear();
    note_.clear();
    known_ = true;
  }
  if (TooSmall(size)) {
    size_ = size;
    if (!tooSmall_ || !bytes.empty()) {
      // As much of the message as fits, from the top left on.
      const std::string lines[] = {"Terminal too small:", "needs 20 x 8 cells"};
      const int columns = std::max(size.columns, 1);
      for (int i = 0; i < 2 && i < size.rows; ++i) {
        bytes += MoveTo(i, 0) + Fit(lines[i], columns);
      }
    }
    tooSmall_ = true;
    if (canvas_ != nullptr) chafa().canvas_unref(canvas_);
    canvas_ = nullptr;
    return bytes;
  }
  tooSmall_ = false;
  const CellRect picture = PlacePicture(size);
  Reconfigure(size, picture);
  Draw(screen);
  if (choice_.pixelMode == CHAFA_PIXEL_MODE_SYMBOLS) {
    bytes += ChangedCells(picture);
  } else {
    std::string image = Printed();
    if (image != image_) {
      if (choice_.pixelMode == CHAFA_PIXEL_MODE_KITTY) bytes += kKittyDeleteAll;
      bytes += MoveTo(picture.top, picture.left);
      bytes += image;
      image_ = std::move(image);
    }
  }
  // The note in the last row, where the picture leaves it free.
  const int noteRow = size.rows - 1;
  const std::string note =
      noteRow >= picture.top + picture.rows ? Fit(screen.note, size.columns) : std::string();
  if (note != note_) {
    bytes += MoveTo(noteRow, 0) + kEraseLine + note;
    note_ = note;
  }
  return bytes;
}

}  // namespace torveld::terminal
