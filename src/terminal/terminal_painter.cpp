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

}  // namespace

std::vector<std::string> SplitRows(const std::string& printed) {
  std::vector<std::string> rows;
  size_t start = 0;
  for (;;) {
    const size_t end = printed.find('\n', start);
    if (end == std::string::npos) {
      rows.push_back(printed.substr(start));
      return rows;
    }
    rows.push_back(printed.substr(start, end - start));
    start = end + 1;
  }
}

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

// The screen drawn on the canvas and printed.
std::string TerminalPainter::Cells(const PaintedScreen& screen) {
  std::array<uint32_t, 256> colours{};
  if (!screen.blank) {
    for (size_t i = 0; i < colours.size(); ++i) {
      const display::PaletteEntry& entry = (*screen.palette)[i & screen.pixelMask];
      // R, G, B, A in memory order.
      colours[i] = static_cast<uint32_t>(display::WidenComponent(entry.red)) |
                   static_cast<uint32_t>(display::WidenComponent(entry.green)) << 8 |
                   static_cast<uint32_t>(display::WidenComponent(entry.blue)) << 16 |
                   0xFF000000u;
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
  const ChafaLibrary& lib = chafa();
  lib.canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba_.data(),
                             display::kScreenWidth, display::kScreenHeight,
                             display::kScreenWidth * 4);
  GString* printed = lib.canvas_print(canvas_, termInfo_);
  std::string text(printed->str, printed->len);
  lib.string_free(printed, TRUE);
  return text;
}

std::string TerminalPainter::Paint(const TerminalSize& size, const PaintedScreen& screen) {
  std::string bytes;
  if (!known_ || size != size_ || TooSmall(size) != tooSmall_) {
    bytes = kClear;
    rows_.clear();
    note_.clear();
    known_ = true;
  }
  if (TooSmall(size)) {
    size_ = size;
    if (!tooSmall_ || bytes.size() > 0) {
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
  const std::string printed = Cells(screen);
  if (choice_.pixelMode == CHAFA_PIXEL_MODE_SYMBOLS) {
    std::vector<std::string> rows = SplitRows(printed);
    rows.resize(static_cast<size_t>(picture.rows));
    rows_.resize(rows.size());
    for (size_t row = 0; row < rows.size(); ++row) {
      if (rows[row] == rows_[row]) continue;
      bytes += MoveTo(picture.top + static_cast<int>(row), picture.left);
      bytes += rows[row];
      rows_[row] = std::move(rows[row]);
    }
  } else if (rows_.size() != 1 || rows_[0] != printed) {
    if (choice_.pixelMode == CHAFA_PIXEL_MODE_KITTY) bytes += kKittyDeleteAll;
    bytes += MoveTo(picture.top, picture.left);
    bytes += printed;
    rows_.assign(1, printed);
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
