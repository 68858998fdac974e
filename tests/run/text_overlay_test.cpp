// PrintAt on the graphics screen: the system's texts in place, opaque cells,
// the cursor behind the text, no scrolling, error 5 before anything is drawn.
#include "run/text_overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display.h"
#include "engine/runtime_error.h"

namespace torveld::run {
namespace {

using display::kScreenWidth;

// Counts the TextDrawn notifications, so that a test can tell one call for a whole text from one
// per character, and see that a refused text sends none.
class CountingDisplay : public display::Display {
 public:
  void TextDrawn() override { ++textsDrawn; }
  int textsDrawn = 0;
};

class PrintAtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device.EnterGraphicsMode();
    // A picture under the text, so that opaque cells and untouched pixels show.
    for (int i = 0; i < display::kFrameBytes; ++i) device.FrameBuffer()[i] = 1 + i % 200;
    // The picture holds the values 1 to 200 and no 0, so a cell background of 0 shows against
    // every pixel it covers.
    before.assign(device.FrameBuffer(), device.FrameBuffer() + display::kFrameBytes);
  }
  // The screen as `before` with `text` drawn into the cells from (row, column).
  std::vector<uint8_t> Expected(std::vector<uint8_t> picture, int row, int column, int colour,
                                const std::string& text) {
    // Nothing is clipped here, so the text must fit into columns up to 40; for a longer one a test
    // puts the result together from pieces that fit.
    for (size_t i = 0; i < text.size(); ++i) {
      const auto& glyph = display::Glyph(static_cast<uint8_t>(text[i]));
      // Rows and columns count from 1 in cells of 8 by 8 pixels: row 24, column 3 starts at y 184,
      // x 16.
      int left = (column - 1 + static_cast<int>(i)) * 8, top = (row - 1) * 8;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          // Bit 7 of a glyph row is its leftmost pixel. A clear bit writes 0 instead of keeping
          // the picture, which is what makes a cell opaque.
          picture[(top + y) * kScreenWidth + left + x] =
              (glyph[y] & (0x80 >> x)) ? static_cast<uint8_t>(colour) : 0;
        }
      }
    }
    // The picture came in by value, so `before` stays as it was and one result can be the ground
    // for the next text.
    return picture;
  }
  std::vector<uint8_t> Screen() const {
    return {device.FrameBuffer(), device.FrameBuffer() + display::kFrameBytes};
  }

  CountingDisplay device;
  std::vector<uint8_t> before;
};

struct SystemText {
  const char* name;
  int16_t row, column, colour;
  const char* text;
};

class SystemTextTest : public PrintAtTest, public ::testing::WithParamInterface<SystemText> {};

TEST_P(SystemTextTest, LandsInItsCellsAndLeavesTheCursorBehindIt) {
  const SystemText& t = GetParam();
  run::PrintAt(device, t.row, t.column, t.colour, t.text);
  EXPECT_EQ(Screen(), Expected(before, t.row, t.column, t.colour, t.text));
  EXPECT_EQ(device.TextColour(), t.colour);
  EXPECT_EQ(device.CursorRow(), t.row);
  // This sum holds because every text listed ends before column 40: the first title line has 39
  // characters, so from column 1 the cursor comes to rest on 40.
  EXPECT_EQ(device.CursorColumn(), t.column + static_cast<int>(std::string(t.text).size()));
  EXPECT_EQ(device.textsDrawn, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SystemTextTest,
    ::testing::Values(
        SystemText{"FirstTitleLine", 1, 1, 160, "KX Lumenfield Engine by Halvoran Tessin"},
        SystemText{"SecondTitleLine", 2, 5, 120, "MX Conversion by Dorian T. Vasse"},
        SystemText{"HelpLine", 24, 3, 160, "Use NumberPad to Move, [ESC] to Exit"},
        SystemText{"WaitMessage", 12, 3, 161, "Please Wait - Building Trig Tables..."}),
    [](const ::testing::TestParamInfo<SystemText>& info) { return info.param.name; });

TEST_F(PrintAtTest, TheStartUpTextsTogetherDoNotScrollOrDisturbEachOther) {
  run::PrintAt(device, 1, 1, 160, "KX Lumenfield Engine by Halvoran Tessin");
  run::PrintAt(device, 2, 5, 120, "MX Conversion by Dorian T. Vasse");
  run::PrintAt(device, 24, 3, 160, "Use NumberPad to Move, [ESC] to Exit");
  run::PrintAt(device, 12, 3, 161, "Please Wait - Building Trig Tables...");
  std::vector<uint8_t> want =
      Expected(before, 1, 1, 160, "KX Lumenfield Engine by Halvoran Tessin");
  want = Expected(want, 2, 5, 120, "MX Conversion by Dorian T. Vasse");
  want = Expected(want, 24, 3, 160, "Use NumberPad to Move, [ESC] to Exit");
  want = Expected(want, 12, 3, 161, "Please Wait - Building Trig Tables...");
  EXPECT_EQ(Screen(), want);
}

// The text fills columns 37 to 40. The cursor would come to 41, which is no column, so it stays on
// 40.
TEST_F(PrintAtTest, TextEndingInColumnFortyLeavesTheCursorThere) {
  run::PrintAt(device, 25, 37, 9, "ABCD");
  EXPECT_EQ(Screen(), Expected(before, 25, 37, 9, "ABCD"));
  EXPECT_EQ(device.CursorColumn(), 40);
}

// The a and b take columns 38 and 39; c, d, e and f all land in column 40, each over the last, and
// opaque cells leave only the f.
TEST_F(PrintAtTest, TextRunningPastColumnFortyOverwritesTheLastCell) {
  run::PrintAt(device, 3, 38, 20, "abcdef");
  std::vector<uint8_t> want = Expected(before, 3, 38, 20, "ab");
  want = Expected(want, 3, 40, 20, "f");
  EXPECT_EQ(Screen(), want) << "no wrap onto row 4, no scrolling";
  EXPECT_EQ(device.CursorRow(), 3);
  EXPECT_EQ(device.CursorColumn(), 40);
}

TEST_F(PrintAtTest, EmptyTextOnlyPlacesColourAndCursor) {
  run::PrintAt(device, 7, 9, 33, "");
  EXPECT_EQ(Screen(), before);
  EXPECT_EQ(device.TextColour(), 33);
  EXPECT_EQ(device.CursorRow(), 7);
  EXPECT_EQ(device.CursorColumn(), 9);
}

struct BadCall {
  const char* name;
  int16_t row, column, colour;
};

// Each case breaks one limit and keeps the other two arguments in range, so the error can come
// from that argument alone.
class PrintAtRangeTest : public PrintAtTest, public ::testing::WithParamInterface<BadCall> {};

TEST_P(PrintAtRangeTest, OutOfRangeIsErrorFiveBeforeAnythingIsDrawn) {
  const BadCall& c = GetParam();
  // No case uses 44 or 6, so a colour or cursor set before the check would show.
  device.SetTextColour(44);
  device.SetTextCursor(6, 6);
  try {
    run::PrintAt(device, c.row, c.column, c.colour, "Text");
    FAIL() << "no run-time error";
  } catch (const engine::RunTimeError& error) {
    EXPECT_EQ(error.number(), engine::kIllegalFunctionCall);
  }
  EXPECT_EQ(Screen(), before);
  EXPECT_EQ(device.TextColour(), 44);
  EXPECT_EQ(device.CursorRow(), 6);
  EXPECT_EQ(device.CursorColumn(), 6);
  EXPECT_EQ(device.textsDrawn, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, PrintAtRangeTest,
    ::testing::Values(BadCall{"ColourBelow0", 1, 1, -1}, BadCall{"Colour256", 1, 1, 256},
                      BadCall{"Row0", 0, 1, 15}, BadCall{"Row26", 26, 1, 15},
                      BadCall{"Column0", 1, 0, 15}, BadCall{"Column41", 1, 41, 15},
                      BadCall{"RowNegative", -32768, 1, 15}),
    [](const ::testing::TestParamInfo<BadCall>& info) { return info.param.name; });

TEST_F(PrintAtTest, TheLimitsThemselvesAreAllowed) {
  run::PrintAt(device, 25, 40, 255, "x");
  // Colour 0 on a background of 0 turns the whole cell to 0, visible only because the picture has
  // no 0 in it.
  run::PrintAt(device, 1, 1, 0, "y");
  std::vector<uint8_t> want = Expected(before, 25, 40, 255, "x");
  EXPECT_EQ(Screen(), Expected(want, 1, 1, 0, "y"));
}

}  // namespace
}  // namespace torveld::run
