// The terminal display's decisions (the picture's cells, the colours and
// protocol for a terminal) and its painter against the real libchafa: what
// a frame sends when nothing, a little or everything changed.
#include "terminal/terminal_painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <regex>
#include <set>
#include <string>

#include "display/display.h"
#include "terminal/chafa_library.h"
#include "terminal/terminal_geometry.h"

namespace torveld::terminal {
namespace {

// Tables of terminal sizes and abilities first check the pure decisions: where the picture goes,
// whether the terminal is too small, the cell's shape, and the colours and protocol. The fixture
// then builds a terminal description and a banded frame, and its tests look for escape sequences
// in the bytes that Paint returns. A painter remembers what it last sent, so the order of the
// Paint calls within a test matters: the same size and frame a second time must give an empty
// string.
struct PlaceCase {
  const char* name;
  TerminalSize size;
  CellRect picture;
};

TEST(TerminalGeometry, PicturesAreFourByThreeCentred) {
  // The rectangles read left, top, columns, rows, counted from 0. With 1:2 cells, 24 rows allow 24
  // * 8 / 3 = 64 columns, and half of the 16 left over gives the left edge 8. When the width is
  // the limit, rows follow from it: 20 columns give 7.5 rows, rounded to 8. An odd remainder
  // rounds the edge down: 160 - 133 = 27 gives 13.
  const PlaceCase cases[] = {
      // No pixel size: cells twice as tall as wide; 4:3 is then 8 columns to 3 rows.
      {"80 x 24: as tall as the terminal", {80, 24}, {8, 0, 64, 24}},
      {"100 x 30: exactly 80 x 30", {100, 30}, {10, 0, 80, 30}},
      {"80 x 50: as wide, letterboxed above and below", {80, 50}, {0, 10, 80, 30}},
      {"20 x 8: the smallest, rounded to the nearest cell", {20, 8}, {0, 0, 20, 8}},
      {"21 x 8: 8 rows make 21.3 columns", {21, 8}, {0, 0, 21, 8}},
      {"160 x 50: 133 columns of 50 rows", {160, 50}, {13, 0, 133, 50}},
      // The terminal's pixel size gives the cell's shape.
      {"square cells: 80 x 60 cells of 10 x 10", {80, 60, 800, 600}, {0, 0, 80, 60}},
      {"square cells, wide terminal", {120, 60, 1200, 600}, {20, 0, 80, 60}},
      {"9 x 18 cells: 1:2 as without pixels", {80, 24, 720, 432}, {8, 0, 64, 24}},
      {"8 x 10 cells: 3 rows make 3.2 columns", {100, 30, 800, 300}, {25, 0, 50, 30}},
      {"no size at all", {0, 0}, {0, 0, 0, 0}},
  };
  for (const PlaceCase& c : cases) {
    EXPECT_EQ(PlacePicture(c.size), c.picture) << c.name;
  }
}

TEST(TerminalGeometry, TooSmallBelowTwentyByEight) {
  // Either dimension below its limit is enough: 200 columns do not make up for 7 rows.
  const std::pair<TerminalSize, bool> cases[] = {{{20, 8}, false}, {{19, 8}, true},
                                                 {{20, 7}, true},  {{200, 7}, true},
                                                 {{0, 0}, true},   {{300, 100}, false}};
  for (const auto& [size, small] : cases) {
    EXPECT_EQ(TooSmall(size), small) << size.columns << " x " << size.rows;
  }
}

TEST(TerminalGeometry, CellPixelsFromThePixelSizeOrOneToTwo) {
  EXPECT_EQ(CellPixels({80, 24, 0, 0}), (CellShape{10, 20}));
  // One pixel dimension without the other is not used; the shape stays 10 x 20. With both, it is
  // pixels divided by cells: 640 / 80 = 8 and 384 / 24 = 16.
  EXPECT_EQ(CellPixels({80, 24, 640, 0}), (CellShape{10, 20}));
  EXPECT_EQ(CellPixels({80, 24, 640, 384}), (CellShape{8, 16}));
  EXPECT_EQ(CellPixels({100, 30, 1600, 960}), (CellShape{16, 32}));
}

struct ChoiceCase {
  const char* name;
  Drawing drawing;
  TerminalAbilities abilities;
  ChafaCanvasMode canvas;
  ChafaPixelMode pixels;
  bool note;
};

TEST(TerminalGeometry, ColoursAndProtocolFromTheTerminal) {
  TerminalAbilities truecolor;
  truecolor.direct = truecolor.indexed256 = true;
  TerminalAbilities only256;
  only256.indexed256 = true;
  TerminalAbilities saysTruecolor = only256;
  saysTruecolor.colortermTruecolor = true;
  TerminalAbilities only16;
  // With no ability set, the choice falls to 16 colours.
  TerminalAbilities sixel = only256;
  sixel.sixel = true;
  TerminalAbilities kitty = truecolor;
  // Sixel is set as well, here and for iTerm2 below, so that these cases test the precedence and
  // not merely the detection.
  kitty.kitty = kitty.sixel = true;
  TerminalAbilities iterm = truecolor;
  iterm.iterm2 = iterm.sixel = true;
  // All of the truecolor abilities are kept, so the 16 colours expected below can come only from
  // known being false.
  TerminalAbilities unknown = truecolor;
  unknown.known = false;
  // An explicit drawing decides the pixel mode alone, while the colours still follow the
  // abilities: kitty asked of a 256-colour terminal keeps the indexed canvas.
  const ChoiceCase cases[] = {
      {"truecolor terminal", Drawing::kAuto, truecolor, CHAFA_CANVAS_MODE_TRUECOLOR,
       CHAFA_PIXEL_MODE_SYMBOLS, false},
      {"256 colours", Drawing::kAuto, only256, CHAFA_CANVAS_MODE_INDEXED_256,
       CHAFA_PIXEL_MODE_SYMBOLS, false},
      {"256 colours, COLORTERM=truecolor", Drawing::kAuto, saysTruecolor,
       CHAFA_CANVAS_MODE_TRUECOLOR, CHAFA_PIXEL_MODE_SYMBOLS, false},
      {"16 colours", Drawing::kAuto, only16, CHAFA_CANVAS_MODE_INDEXED_16, CHAFA_PIXEL_MODE_SYMBOLS,
       false},
      {"sixel terminal", Drawing::kAuto, sixel, CHAFA_CANVAS_MODE_INDEXED_256,
       CHAFA_PIXEL_MODE_SIXELS, false},
      {"kitty before sixel", Drawing::kAuto, kitty, CHAFA_CANVAS_MODE_TRUECOLOR,
       CHAFA_PIXEL_MODE_KITTY, false},
      {"iTerm2 before sixel", Drawing::kAuto, iterm, CHAFA_CANVAS_MODE_TRUECOLOR,
       CHAFA_PIXEL_MODE_ITERM2, false},
      {"symbols asked on a kitty terminal", Drawing::kSymbols, kitty, CHAFA_CANVAS_MODE_TRUECOLOR,
       CHAFA_PIXEL_MODE_SYMBOLS, false},
      {"sixel asked on a symbols terminal", Drawing::kSixel, truecolor, CHAFA_CANVAS_MODE_TRUECOLOR,
       CHAFA_PIXEL_MODE_SIXELS, false},
      {"kitty asked", Drawing::kKitty, only256, CHAFA_CANVAS_MODE_INDEXED_256,
       CHAFA_PIXEL_MODE_KITTY, false},
      {"unknown terminal: 16 colours, a note", Drawing::kAuto, unknown,
       CHAFA_CANVAS_MODE_INDEXED_16, CHAFA_PIXEL_MODE_SYMBOLS, true},
  };
  for (const ChoiceCase& c : cases) {
    const OutputChoice choice = ChooseOutput(c.drawing, c.abilities, "xterm-foo");
    EXPECT_EQ(choice.canvasMode, c.canvas) << c.name;
    EXPECT_EQ(choice.pixelMode, c.pixels) << c.name;
    EXPECT_EQ(!choice.note.empty(), c.note) << c.name;
    if (c.note) EXPECT_NE(choice.note.find("\"xterm-foo\" is not known"), std::string::npos);
  }
  EXPECT_NE(ChooseOutput(Drawing::kAuto, unknown, "").note.find("TERM is not set"),
            std::string::npos);
}

// --- the painter, with the real library -------------------------------------------

class TerminalPainterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadChafa();
    char term[] = "TERM=xterm-256color";
    char colorterm[] = "COLORTERM=truecolor";
    // A made-up environment, ended by a null pointer as the library expects, keeps the result
    // independent of the terminal the tests run in.
    char* environment[] = {term, colorterm, nullptr};
    info_ = chafa().term_db_detect(chafa().term_db_get_default(), environment);
    // As the display does: the protocols' sequences from the generic entry.
    ChafaTermInfo* fallback = chafa().term_db_get_fallback_info(chafa().term_db_get_default());
    // Supplementing fills in only the sequences info_ lacks and copies them, so the fallback's
    // reference can be dropped at once.
    chafa().term_info_supplement(info_, fallback);
    chafa().term_info_unref(fallback);
    // A picture with something in every cell row: bands of colours.
    palette_ = display::DefaultPalette();
    for (int y = 0; y < display::kScreenHeight; ++y) {
      for (int x = 0; x < display::kScreenWidth; ++x) {
        // Values stay within 16 to 215 and change every 20 pixels across and every 10 down: x 40,
        // y 30 gives 16 + 2 + 3 = 21.
        frame_[static_cast<size_t>(y * display::kScreenWidth + x)] =
            static_cast<uint8_t>(16 + (x / 20 + y / 10) % 200);
      }
    }
  }
  void TearDown() override { chafa().term_info_unref(info_); }

  PaintedScreen Screen() const {
    PaintedScreen screen;
    // The screen points into the fixture's arrays, so a test that edits frame_ changes what the
    // next Paint reads.
    screen.frame = frame_.data();
    screen.palette = &palette_;
    return screen;
  }

  // The rows (1-based) the bytes put the cursor on.
  static std::set<int> RowsMovedTo(const std::string& bytes) {
    // A set counts a row once, however many moves go to it.
    std::set<int> rows;
    const std::regex move("\x1b\\[([0-9]+);([0-9]+)H");
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), move);
         it != std::sregex_iterator(); ++it) {
      rows.insert(std::stoi((*it)[1]));
    }
    return rows;
  }

  ChafaTermInfo* info_ = nullptr;
  std::array<uint8_t, display::kFrameBytes> frame_{};
  display::Palette palette_{};
};

TEST_F(TerminalPainterTest, OnlyChangedRowsAreSent) {
  TerminalPainter painter({CHAFA_CANVAS_MODE_TRUECOLOR, CHAFA_PIXEL_MODE_SYMBOLS, {}}, info_);
  const TerminalSize size{100, 30};
  const std::string first = painter.Paint(size, Screen());
  ASSERT_TRUE(first.starts_with("\x1b[0m\x1b[2J")) << "the first paint clears the screen";
  EXPECT_EQ(RowsMovedTo(first).size(), 30u) << "the first paint draws every row";
  EXPECT_EQ(painter.Paint(size, Screen()), "") << "an unchanged frame sends nothing";
  // The screen's bottom rows (the last 20 pixel rows: 3 cell rows of 30)
  // changed: only those cell rows go.
  std::fill(frame_.end() - 20 * display::kScreenWidth, frame_.end(), 15);
  const std::string bottom = painter.Paint(size, Screen());
  const std::set<int> rows = RowsMovedTo(bottom);
  ASSERT_FALSE(rows.empty());
  // With 200 pixel rows on 30 cell rows, a cell row covers about 6.7, so the last 20 are rows 28
  // to 30. The limits here and below allow one row more.
  EXPECT_GE(*rows.begin(), 27) << "a row above the change was sent";
  EXPECT_LE(rows.size(), 4u);
  EXPECT_EQ(bottom.find("\x1b[2J"), std::string::npos) << "no clear for a few rows";
  EXPECT_LT(bottom.size() * 5, first.size());
}

TEST_F(TerminalPainterTest, ResizeForgetAndTooSmallDrawWhole) {
  TerminalPainter painter({CHAFA_CANVAS_MODE_INDEXED_256, CHAFA_PIXEL_MODE_SYMBOLS, {}}, info_);
  painter.Paint({80, 24}, Screen());
  // A new size changes the picture's cell grid, so the painter has to clear and send all 40 rows.
  const std::string resized = painter.Paint({120, 40}, Screen());
  EXPECT_TRUE(resized.starts_with("\x1b[0m\x1b[2J"));
  EXPECT_EQ(RowsMovedTo(resized).size(), 40u);
  // Size and frame stay the same, so without this call the next Paint would send nothing.
  painter.Forget();
  const std::string again = painter.Paint({120, 40}, Screen());
  EXPECT_TRUE(again.starts_with("\x1b[0m\x1b[2J"));
  EXPECT_EQ(RowsMovedTo(again).size(), 40u);
  const std::string small = painter.Paint({19, 30}, Screen());
  EXPECT_NE(small.find("Terminal too small"), std::string::npos);
  // The sequence sets a 256-colour foreground, which the indexed canvas uses for picture cells.
  EXPECT_EQ(small.find("\x1b[38;5"), std::string::npos) << "no picture in a terminal too small";
  EXPECT_EQ(painter.Paint({19, 30}, Screen()), "") << "the message once";
  // At 40 x 15 the picture fills the terminal exactly (15 * 8 / 3 = 40), and the clear also
  // removes the message.
  const std::string grown = painter.Paint({40, 15}, Screen());
  EXPECT_TRUE(grown.starts_with("\x1b[0m\x1b[2J"));
  EXPECT_EQ(RowsMovedTo(grown).size(), 15u);
}

TEST_F(TerminalPainterTest, TheNoteGoesUnderThePictureWhereARowIsFree) {
  TerminalPainter painter({CHAFA_CANVAS_MODE_TRUECOLOR, CHAFA_PIXEL_MODE_SYMBOLS, {}}, info_);
  PaintedScreen screen = Screen();
  screen.note = "torveld: a note\n";
  // 80 x 40: the picture is 80 x 30, rows 6 to 35; row 40 is free.
  const std::string free = painter.Paint({80, 40}, screen);
  // The attributes are reset before the line is erased, because a terminal may fill erased cells
  // with the current background colour.
  EXPECT_NE(free.find("\x1b[40;1H\x1b[0m\x1b[2Ktorveld: a note"), std::string::npos);
  // 100 x 30: the picture fills every row; no note over it.
  const std::string full = painter.Paint({100, 30}, screen);
  EXPECT_EQ(full.find("a note"), std::string::npos);
}

TEST_F(TerminalPainterTest, GraphicsProtocolsSendOnePictureWhenItChanges) {
  for (ChafaPixelMode mode : {CHAFA_PIXEL_MODE_SIXELS, CHAFA_PIXEL_MODE_KITTY}) {
    // A new painter for each mode remembers nothing of the previous one, so its first Paint sends
    // the whole picture.
    TerminalPainter painter({CHAFA_CANVAS_MODE_TRUECOLOR, mode, {}}, info_);
    const std::string first = painter.Paint({100, 30}, Screen());
    // Sixel data opens with the device control string, kitty graphics with an application program
    // command followed by G.
    const std::string introducer = mode == CHAFA_PIXEL_MODE_SIXELS ? "\x1bP" : "\x1b_G";
    // The picture's left edge is 10 counted from 0, and cursor positions count from 1, hence
    // column 11.
    EXPECT_NE(first.find("\x1b[1;11H" + introducer), std::string::npos);
    EXPECT_EQ(painter.Paint({100, 30}, Screen()), "");
    // The frame carries over from the sixel round to the kitty round. Filling with 15 again would
    // leave it unchanged and nothing would be sent, so the second round uses 40.
    std::fill(frame_.begin(), frame_.begin() + 40 * display::kScreenWidth,
              mode == CHAFA_PIXEL_MODE_SIXELS ? 15 : 40);
    EXPECT_NE(painter.Paint({100, 30}, Screen()).find(introducer), std::string::npos);
  }
}

}  // namespace
}  // namespace torveld::terminal
