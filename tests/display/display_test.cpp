// The in-memory display: mode entry, the DAC ports, vertical lines, character
// cells, console output, the default palette and the font.
#include "display/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <tuple>
#include <vector>

namespace torveld::display {
namespace {

// Each test starts on a fresh Display already switched to graphics mode, so the frame buffer,
// palette, cursor and colour are at their entry state. Derived fixtures inherit this, which is why
// parameterised cases cannot affect one another.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { device.EnterGraphicsMode(); }
  // Pixels lie row by row with one byte each, so (x, y) is at y * kScreenWidth + x. No bounds
  // check here: callers must keep x and y on the screen.
  uint8_t Pixel(int x, int y) const { return device.FrameBuffer()[y * kScreenWidth + x]; }
  // Tests fill with a value other than 0 and the drawing colour, so that an untouched pixel can be
  // told from one drawn as background.
  void Fill(uint8_t value) { std::fill_n(device.FrameBuffer(), kFrameBytes, value); }
  Display device;
};

// Every piece of state is first moved away from its entry value, so a reset that forgets one of
// them shows up in the checks after the second mode entry.
TEST_F(DisplayTest, EnteringGraphicsModeStartsAfresh) {
  Fill(77);
  device.SetTextColour(3);
  device.SetTextCursor(9, 17);
  device.WritePort(kPortPixelMask, 0x0F);
  // The index write and a single data byte leave entry 15 with red written and green due next; the
  // end of the test relies on this half-finished triplet.
  device.WritePort(kPortWriteIndex, 15);
  device.WritePort(kPortPaletteData, 1);
  device.SetTextWidth80();

  device.EnterGraphicsMode();
  EXPECT_EQ(device.CurrentMode(), Mode::kGraphics);
  EXPECT_TRUE(std::all_of(device.FrameBuffer(), device.FrameBuffer() + kFrameBytes,
                          [](uint8_t p) { return p == 0; }));
  EXPECT_EQ(device.TextColour(), 15);
  EXPECT_EQ(device.CursorRow(), 1);
  EXPECT_EQ(device.CursorColumn(), 1);
  EXPECT_EQ(device.TextColumns(), 40);
  EXPECT_EQ(device.Registers(), DefaultPalette());
  EXPECT_EQ(device.PixelMask(), 0xFF);
  // A triplet cut off by the mode switch does not carry over: the next data
  // byte after an index write is red again.
  device.WritePort(kPortWriteIndex, 4);
  // Had the component position survived the mode switch and the index write, 11 would land in
  // green and red would keep its old value.
  device.WritePort(kPortPaletteData, 11);
  EXPECT_EQ(device.Registers()[4].red, 11);
}

// The DAC as the ports drive it.
struct PortCase {
  // The writes are replayed in order as port and value; afterwards just the register numbered
  // `entry` is compared with `expected`.
  const char* name;
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  int entry;
  PaletteEntry expected;
};

class DacTest : public DisplayTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(DacTest, RegistersTakeTheLowSixBitsInRedGreenBlueOrder) {
  const PortCase& c = GetParam();
  for (auto [port, value] : c.writes) device.WritePort(port, value);
  EXPECT_EQ(device.Registers()[c.entry], c.expected) << c.name;
}

// The values cover the masking to six bits (0x7F gives 63, 0x40 gives 0, 0xFF gives 63) and the
// order of writes. After three data bytes the index moves on, so index 255 followed by six bytes
// puts 21, 22, 23 into entry 0. A new index write drops an unfinished triplet: 30 is replaced by
// 40, not followed by it. Writes to 0x3C7 and 0x3DA in the middle must not disturb the index.
INSTANTIATE_TEST_SUITE_P(
    Ports, DacTest,
    ::testing::Values(
        PortCase{"OneEntry", {{0x3C8, 7}, {0x3C9, 1}, {0x3C9, 2}, {0x3C9, 3}}, 7, {1, 2, 3}},
        PortCase{"Byte7FShowsAs63",
                 {{0x3C8, 0}, {0x3C9, 0x7F}, {0x3C9, 0x40}, {0x3C9, 0xFF}},
                 0,
                 {63, 0, 63}},
        PortCase{
            "IndexMovesOnAfterBlue",
            {{0x3C8, 9}, {0x3C9, 1}, {0x3C9, 2}, {0x3C9, 3}, {0x3C9, 4}, {0x3C9, 5}, {0x3C9, 6}},
            10,
            {4, 5, 6}},
        PortCase{"IndexWrapsAfterEntry255",
                 {{0x3C8, 255},
                  {0x3C9, 1},
                  {0x3C9, 2},
                  {0x3C9, 3},
                  {0x3C9, 21},
                  {0x3C9, 22},
                  {0x3C9, 23}},
                 0,
                 {21, 22, 23}},
        PortCase{"IndexWriteRestartsAtRed",
                 {{0x3C8, 5}, {0x3C9, 30}, {0x3C8, 5}, {0x3C9, 40}, {0x3C9, 41}, {0x3C9, 42}},
                 5,
                 {40, 41, 42}},
        PortCase{"OtherPortsAreIgnored",
                 {{0x3C8, 2}, {0x3C7, 9}, {0x3DA, 9}, {0x3C9, 1}, {0x3C9, 2}, {0x3C9, 3}},
                 2,
                 {1, 2, 3}}),
    [](const ::testing::TestParamInfo<PortCase>& info) { return info.param.name; });

// The mask is held apart from the registers: writing 0x3C must not alter any stored palette entry.
TEST_F(DisplayTest, PixelMaskPortKeepsItsValue) {
  device.WritePort(kPortPixelMask, 0x3C);
  EXPECT_EQ(device.PixelMask(), 0x3C);
  EXPECT_EQ(device.Registers(), DefaultPalette());
}

// Both ends of the line are inclusive and may come in either order or off the screen. The expected
// rows are given in rising order after clipping.
struct LineCase {
  const char* name;
  int x, y1, y2;
  int expectFirst, expectLast;  // rows coloured; expectFirst > expectLast means none
};

class VerticalLineTest : public DisplayTest, public ::testing::WithParamInterface<LineCase> {};

// The whole screen is compared, not just the column, so a line that spills into a neighbouring
// column or past its ends fails too. The background 5 differs from the line colour 200.
TEST_P(VerticalLineTest, ColoursExactlyTheClippedRows) {
  const LineCase& c = GetParam();
  Fill(5);
  device.VerticalLine(c.x, c.y1, c.y2, 200);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      bool inLine = x == c.x && y >= c.expectFirst && y <= c.expectLast;
      ASSERT_EQ(Pixel(x, y), inLine ? 200 : 5) << c.name << " at " << x << "," << y;
    }
  }
}

// Rows are clipped, so -300 to 3 colours rows 0 to 3, while a column off the screen draws nothing
// at all. Column 320 matters because y * 320 + 320 is the first pixel of the next row: without a
// check on x the line would appear at the left edge.
INSTANTIATE_TEST_SUITE_P(Lines, VerticalLineTest,
                         ::testing::Values(LineCase{"Inside", 10, 20, 180, 20, 180},
                                           LineCase{"SinglePixel", 319, 199, 199, 199, 199},
                                           LineCase{"EndsGivenInReverse", 0, 50, 40, 40, 50},
                                           LineCase{"ClippedAtTop", 5, -300, 3, 0, 3},
                                           LineCase{"ClippedAtBottom", 6, 190, 5000, 190, 199},
                                           LineCase{"ClippedBothEnds", 7, -1, 200, 0, 199},
                                           LineCase{"EntirelyAbove", 8, -20, -1, 1, 0},
                                           LineCase{"EntirelyBelow", 9, 200, 260, 1, 0},
                                           LineCase{"LeftOfScreen", -1, 0, 199, 1, 0},
                                           LineCase{"RightOfScreen", 320, 0, 199, 1, 0}),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                           // The case name becomes part of the test name, so it must be unique in
                           // the suite and free of spaces and punctuation.
                           return info.param.name;
                         });

// The 8 x 8 cell at (row, column) must show `code` in `colour` on colour 0.
void ExpectCell(const Display& device, int row, int column, uint8_t code, uint8_t colour) {
  const std::array<uint8_t, 8>& glyph = Glyph(code);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Text rows and columns count from 1, hence the subtraction: cell (3, 5) begins at pixel x =
      // 32, y = 16.
      int px = (column - 1) * 8 + x, py = (row - 1) * 8 + y;
      // The top bit of a glyph row is its leftmost pixel, so x = 0 tests 0x80 and x = 7 tests
      // 0x01.
      uint8_t want = (glyph[y] & (0x80 >> x)) ? colour : 0;
      // A fatal failure here leaves this helper but not the calling test, which goes on with its
      // next check.
      ASSERT_EQ(device.FrameBuffer()[py * kScreenWidth + px], want)
          << "cell " << row << "," << column << " pixel " << x << "," << y;
    }
  }
}

// Over a fill of 99 the clear bits of the glyph must turn to 0, which proves that the cell is
// opaque; the pixels outside must still be 99.
TEST_F(DisplayTest, CharacterFillsItsCellOpaquelyAndTouchesNothingElse) {
  Fill(99);
  device.SetTextColour(42);
  device.SetTextCursor(3, 5);
  device.DrawCharacter('A');
  ExpectCell(device, 3, 5, 'A', 42);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      // Cell (3, 5) in pixels: columns 32 to 39 and rows 16 to 23.
      bool inCell = x >= 32 && x < 40 && y >= 16 && y < 24;
      if (!inCell) {
        ASSERT_EQ(Pixel(x, y), 99) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(device.CursorRow(), 3);
  EXPECT_EQ(device.CursorColumn(), 6);
}

// After 'X' in column 40 the cursor has nowhere to go, so 'Y' overwrites the same cell.
// DrawCharacter neither wraps nor scrolls here, unlike ConsoleWrite.
TEST_F(DisplayTest, CursorStopsAtTheLastColumnAndRowTwentyFiveIsDrawable) {
  device.SetTextCursor(25, 40);
  device.DrawCharacter('X');
  device.DrawCharacter('Y');
  ExpectCell(device, 25, 40, 'Y', 15);
  EXPECT_EQ(device.CursorRow(), 25);
  EXPECT_EQ(device.CursorColumn(), 40);
}

// Positions are clamped to 1..25 and 1..40 when set, so the cursor read back is the held one and a
// later draw uses it.
TEST_F(DisplayTest, CursorOutsideTheGridIsHeldInside) {
  device.SetTextCursor(0, 0);
  EXPECT_EQ(device.CursorRow(), 1);
  EXPECT_EQ(device.CursorColumn(), 1);
  device.SetTextCursor(99, 99);
  EXPECT_EQ(device.CursorRow(), 25);
  EXPECT_EQ(device.CursorColumn(), 40);
  device.DrawCharacter('#');  // must stay inside the frame buffer
  ExpectCell(device, 25, 40, '#', 15);
}

// From column 38, 'a', 'b' and 'c' fill columns 38 to 40 and 'd' goes to row 6, column 1. The line
// end then leads to row 7, where 'Z' leaves the cursor in column 2.
TEST_F(DisplayTest, ConsoleOutputFollowsLineControlsAndWraps) {
  device.SetTextColour(12);
  device.SetTextCursor(5, 38);
  device.ConsoleWrite("abcd\r\nZ");
  ExpectCell(device, 5, 38, 'a', 12);
  ExpectCell(device, 5, 40, 'c', 12);
  ExpectCell(device, 6, 1, 'd', 12);  // wrapped after the last column
  ExpectCell(device, 7, 1, 'Z', 12);  // CR to column 1, LF one row down
  EXPECT_EQ(device.CursorRow(), 7);
  EXPECT_EQ(device.CursorColumn(), 2);
}

TEST_F(DisplayTest, ConsoleLineFeedOnTheLastRowScrollsThePictureUpOneCell) {
  // The pattern makes a missed scroll visible: eight rows are 2560 bytes, and 2560 * 7 leaves 99
  // modulo 251, so a pixel never equals the one eight rows below it.
  for (int i = 0; i < kFrameBytes; ++i) device.FrameBuffer()[i] = static_cast<uint8_t>(i * 7 % 251);
  // Scrolling changes the frame buffer in place, so the old picture must be copied before the line
  // feed.
  std::vector<uint8_t> before(device.FrameBuffer(), device.FrameBuffer() + kFrameBytes);
  device.SetTextCursor(25, 1);
  device.ConsoleWrite("\n");
  EXPECT_EQ(device.CursorRow(), 25);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      // Row y now shows the former row y + 8, and the eight rows freed at the bottom are colour 0.
      uint8_t want = y < kScreenHeight - 8 ? before[(y + 8) * kScreenWidth + x] : 0;
      ASSERT_EQ(Pixel(x, y), want) << x << "," << y;
    }
  }
}

TEST_F(DisplayTest, TextModesAreClearedAndHaveTheirWidths) {
  device.SetTextCursor(10, 10);
  device.EnterTextMode();
  EXPECT_EQ(device.CurrentMode(), Mode::kText40);
  EXPECT_EQ(device.TextColumns(), 40);
  EXPECT_EQ(device.CursorRow(), 1);
  device.SetTextWidth80();
  EXPECT_EQ(device.CurrentMode(), Mode::kText80);
  EXPECT_EQ(device.TextColumns(), 80);
  // Column 70 would be held at 40 in the narrow mode, so this shows that the cursor limit follows
  // the current text width.
  device.SetTextCursor(3, 70);
  EXPECT_EQ(device.CursorColumn(), 70);
  device.ClearTextScreen();
  EXPECT_EQ(device.CursorRow(), 1);
  EXPECT_EQ(device.CursorColumn(), 1);
  EXPECT_EQ(device.TextColour(), 7);  // light grey on black
}

TEST(DefaultPaletteTest, HasTheTextColoursAGreyRampAndDistinctColours) {
  const Palette& palette = DefaultPalette();
  EXPECT_EQ(palette[0], (PaletteEntry{0, 0, 0}));
  EXPECT_EQ(palette[7], (PaletteEntry{42, 42, 42}));
  EXPECT_EQ(palette[15], (PaletteEntry{63, 63, 63}));
  // DAC components have six bits, so 63 is the brightest value an entry may hold.
  for (const PaletteEntry& e : palette) {
    ASSERT_LE(std::max({e.red, e.green, e.blue}), 63);
  }
  EXPECT_EQ(palette[16], (PaletteEntry{0, 0, 0}));
  EXPECT_EQ(palette[31], (PaletteEntry{63, 63, 63}));
  // Equal components make a grey, and each step must be strictly brighter than the one before,
  // from black at 16 to white at 31.
  for (int i = 17; i < 32; ++i) {
    EXPECT_EQ(palette[i].red, palette[i].green);
    EXPECT_EQ(palette[i].red, palette[i].blue);
    EXPECT_GT(palette[i].red, palette[i - 1].red);
  }
  std::set<std::tuple<int, int, int>> colours;
  for (int i = 32; i < 248; ++i)
    colours.insert({palette[i].red, palette[i].green, palette[i].blue});
  // A set drops repeats, so two equal entries among 32 to 247 would bring its size below 216.
  EXPECT_EQ(colours.size(), 216u) << "the colour rings hold no repeats";
}

// Counts the lit pixels of a glyph over its eight rows; 0 means a blank cell.
int SetPixels(const std::array<uint8_t, 8>& glyph) {
  int n = 0;
  for (uint8_t row : glyph) n += __builtin_popcount(row);
  return n;
}

TEST(FontTest, EveryCharacterButTheBlanksIsDrawnAndPrintableOnesDiffer) {
  for (int code = 0; code < 256; ++code) {
    bool blank = code == 0x00 || code == 0x20 || code == 0xFF;
    // Comparing the two truths catches both errors: a character left undrawn and a blank code with
    // pixels in it.
    EXPECT_EQ(SetPixels(Glyph(code)) == 0, blank) << "code " << code;
  }
  std::set<std::array<uint8_t, 8>> shapes;
  for (int code = 0x20; code <= 0x7E; ++code) shapes.insert(Glyph(code));
  // Codes 0x20 to 0x7E are 95 characters, the space included, so 95 different shapes are due.
  EXPECT_EQ(shapes.size(), 0x7F - 0x20u) << "two printable characters look the same";
}

TEST(FontTest, LettersAndDigitsLeaveTheLastColumnFreeAndCapitalsTheLastRow) {
  for (int code = 0; code < 128; ++code) {
    if (!std::isalnum(code)) continue;
    // Bit 0 is the rightmost pixel. Cells stand side by side without spacing, so this free column
    // is what separates neighbouring letters.
    for (uint8_t row : Glyph(code)) EXPECT_EQ(row & 1, 0) << "code " << code;
    if (std::isupper(code) || std::isdigit(code)) {
      EXPECT_EQ(Glyph(code)[7], 0) << "code " << code;
    }
  }
}

TEST(FontTest, TheLettersOfTheMessagesAreTheirOwnShapes) {
  // Code 0xE1 is listed twice because it must be confused neither with 'B' nor with 's'.
  const std::pair<uint8_t, char> accented[] = {{0x81, 'u'}, {0x84, 'a'}, {0x94, 'o'}, {0x9A, 'U'},
                                               {0x8E, 'A'}, {0x99, 'O'}, {0xE1, 'B'}, {0xE1, 's'}};
  for (auto [code, base] : accented) {
    EXPECT_NE(Glyph(code), Glyph(static_cast<uint8_t>(base))) << "code " << int(code);
  }
  // Lowercase umlauts carry their dots above the plain letter.
  for (auto [code, base] : {std::pair<uint8_t, char>{0x81, 'u'}, {0x84, 'a'}, {0x94, 'o'}}) {
    EXPECT_NE(Glyph(code)[0], 0);
    // From row 2 down the glyph must equal the plain letter, so a change to 'a', 'o' or 'u' there
    // has to be made in the umlaut as well.
    for (int row = 2; row < 8; ++row) EXPECT_EQ(Glyph(code)[row], Glyph(base)[row]);
  }
}

// Box drawing cells join their neighbours: a line leaving a cell's right edge
// meets the same line entering the next cell's left edge.
TEST(FontTest, BoxDrawingLinesMeetAcrossCells) {
  // Gathers pixel column x of a glyph into one byte, the top row ending up in bit 7, so that two
  // cell edges can be compared as plain numbers.
  auto column = [](uint8_t code, int x) {
    uint8_t bits = 0;
    for (int y = 0; y < 8; ++y) bits = bits << 1 | ((Glyph(code)[y] >> (7 - x)) & 1);
    return bits;
  };
  EXPECT_EQ(column(0xC4, 7), column(0xC4, 0));  // ─ ─
  EXPECT_EQ(column(0xDA, 7), column(0xC4, 0));  // ┌─
  EXPECT_EQ(column(0xC9, 7), column(0xCD, 0));  // ╔═
  EXPECT_EQ(column(0xCD, 7), column(0xBB, 0));  // ═╗
  // Vertical joins need no helper: the bottom row byte of the upper cell is compared with the top
  // row byte of the lower one.
  EXPECT_EQ(Glyph(0xB3)[7], Glyph(0xC0)[0]);    // │ above └
  EXPECT_EQ(Glyph(0xBA)[7], Glyph(0xC8)[0]);    // ║ above ╚
  EXPECT_EQ(Glyph(0xCE)[7], Glyph(0xBA)[0]);    // ╬ above ║
}

}  // namespace
}  // namespace torveld::display
