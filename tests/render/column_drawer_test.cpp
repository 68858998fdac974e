// The wall column drawer against the machine code it stands for. The
// installed bytes run in the interpreter (frame buffer at segment A000, the
// texture image in a segment of its own with the store at offset 7, the ten
// parameter words on the stack) and every frame the native routine draws must
// equal the interpreter's, pixel for pixel.
#include "render/column_drawer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/display.h"
#include "engine/engine_state.h"
#include "format/world_format.h"
#include "render/column_code.h"
#include "support/x86_interpreter.h"

namespace torveld::render {
namespace {

constexpr uint8_t kUntouched = 0xFF;  // never a texel of the test images, never 0

// One call of the column routine: the per-column values and the offset word.
struct RoutineCall {
  int16_t height;
  int16_t top;
  int16_t bottom;
  int16_t texture;  // 1-based, as wallTexture
  int16_t column;
  int16_t screenColumn;
  uint16_t frameOffset = 0;
};

// A slice as the ray caster shapes it: centred on the horizon row.
RoutineCall Centred(int16_t height, int16_t texture, int16_t column, int16_t screenColumn) {
  int16_t top = static_cast<int16_t>(engine::kHorizonRow - height / 2);
  return {height, top, static_cast<int16_t>(top + height), texture, column, screenColumn};
}

std::string Describe(const RoutineCall& s) {
  return "height " + std::to_string(s.height) + " top " + std::to_string(s.top) + " bottom " +
         std::to_string(s.bottom) + " texture " + std::to_string(s.texture) + " column " +
         std::to_string(s.column) + " screen column " + std::to_string(s.screenColumn) +
         " frame offset " + std::to_string(s.frameOffset);
}

// Texel values 1..254 that change from byte to byte without a pattern a
// stepping mistake could follow.
void FillScrambled(uint8_t* image) {
  for (uint32_t i = 0; i < format::kTextureFileBytes; ++i) {
    uint32_t h = i * 2654435761u;
    h ^= h >> 15;
    image[i] = static_cast<uint8_t>(1 + (h % 254));
  }
}

// Every texel names its own step: step r shows as r + 1.
void FillWithSteps(uint8_t* image) {
  for (int i = 0; i < format::kTextureFileBytes; ++i) image[i] = static_cast<uint8_t>(i % 64 + 1);
}

// The installed column routine and the caller around it, in the interpreter.
class MachineRig {
 public:
  static constexpr uint16_t kCodeSegment = 0x1000;
  static constexpr uint16_t kTextureSegment = 0x2000;
  static constexpr uint16_t kCallerDataSegment = 0x3000;
  static constexpr uint16_t kStackSegment = 0x8000;
  static constexpr uint16_t kStackTop = 0xFFF0;
  static constexpr uint16_t kFrameSegment = 0xA000;
  static constexpr uint16_t kReturnSegment = 0x0F00;
  static constexpr uint16_t kReturnOffset = 0x0123;
  static constexpr uint16_t kCallerBp = 0x1234;
  static constexpr uint16_t kStoreOffset = format::kTextureHeaderBytes;

  MachineRig(const uint8_t* code, const uint8_t* image) {
    std::memcpy(Address(kCodeSegment), code, engine::kColumnCodeBytes);
    std::memcpy(Address(kTextureSegment), image, format::kTextureFileBytes);
  }

  // The whole 64 KiB segment, so writes past the screen would show too.
  uint8_t* FrameSegment() { return Address(kFrameSegment); }
  const uint8_t* TextureSegment() { return Address(kTextureSegment); }

  // A far call with the ten words; the routine must come back with them
  // removed and the caller's registers restored.
  ::testing::AssertionResult Call(const RoutineCall& s, uint64_t maxInstructions = 5'000'000) {
    x86::Machine& m = machine_;
    m.Seg(x86::kSS) = kStackSegment;
    m.Reg(x86::kSP) = kStackTop;
    m.Seg(x86::kDS) = kCallerDataSegment;
    m.Seg(x86::kES) = kCallerDataSegment;
    m.Reg(x86::kBP) = kCallerBp;
    const uint16_t words[10] = {kFrameSegment,
                                s.frameOffset,
                                kTextureSegment,
                                kStoreOffset,
                                static_cast<uint16_t>(s.texture - 1),
                                static_cast<uint16_t>(s.column),
                                static_cast<uint16_t>(s.screenColumn),
                                static_cast<uint16_t>(s.top),
                                static_cast<uint16_t>(s.bottom),
                                static_cast<uint16_t>(s.height)};
    for (uint16_t word : words) m.Push16(word);
    m.Push16(kReturnSegment);
    m.Push16(kReturnOffset);
    m.Seg(x86::kCS) = kCodeSegment;
    m.IP() = 0;
    m.RunUntil(kReturnSegment, kReturnOffset, maxInstructions);
    if (m.Reg(x86::kSP) != kStackTop) return ::testing::AssertionFailure() << "stack not restored";
    if (m.Seg(x86::kDS) != kCallerDataSegment || m.Reg(x86::kBP) != kCallerBp) {
      return ::testing::AssertionFailure() << "caller's ds or bp not restored";
    }
    return ::testing::AssertionSuccess();
  }

  x86::Machine& machine() { return machine_; }

 private:
  uint8_t* Address(uint16_t segment) {
    return machine_.Memory() + x86::Machine::Linear(segment, 0);
  }

  x86::Machine machine_;
};

// The drawer, installed, with an image whose texels are all different from
// their neighbours, and the machine code beside it.
class ColumnDrawerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = engine::AllocateState();
    InstallColumnRoutine(state_->columnCode);
    FillScrambled(state_->world.textureImage);
    rig_ = std::make_unique<MachineRig>(state_->columnCode, state_->world.textureImage);
    nativeFrame_.assign(display::kFrameBytes, kUntouched);
  }
  void TearDown() override { state_.reset(); }

  void DrawNative(const RoutineCall& s) {
    ColumnRoutine(nativeFrame_.data(), s.frameOffset, state_->world.textureImage,
                  static_cast<uint16_t>(s.texture - 1), static_cast<uint16_t>(s.column),
                  static_cast<uint16_t>(s.screenColumn), s.top, s.bottom, s.height);
  }

  // Both drawers on untouched frames; the first differing pixel is reported.
  ::testing::AssertionResult SameAsMachine(const RoutineCall& s) {
    std::fill(nativeFrame_.begin(), nativeFrame_.end(), kUntouched);
    std::memset(rig_->FrameSegment(), kUntouched, 65536);
    DrawNative(s);
    ::testing::AssertionResult called = rig_->Call(s);
    if (!called) return called << " for " << Describe(s);
    const uint8_t* machineFrame = rig_->FrameSegment();
    for (int i = 0; i < display::kFrameBytes; ++i) {
      if (nativeFrame_[i] != machineFrame[i]) {
        return ::testing::AssertionFailure()
               << "pixel (" << i % 320 << ", " << i / 320 << ") native " << int{nativeFrame_[i]}
               << " machine " << int{machineFrame[i]} << " for " << Describe(s);
      }
    }
    // With the offset word 0 and a column on the screen the machine code
    // itself stays on the screen.
    if (s.frameOffset == 0 && s.screenColumn >= 0 && s.screenColumn < 320) {
      for (int i = display::kFrameBytes; i < 65536; ++i) {
        if (machineFrame[i] != kUntouched) {
          return ::testing::AssertionFailure()
                 << "machine wrote offset " << i << " for " << Describe(s);
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  void ExpectAllSame(const std::vector<RoutineCall>& slices) {
    int failures = 0;
    for (const RoutineCall& s : slices) {
      ::testing::AssertionResult same = SameAsMachine(s);
      EXPECT_TRUE(same);
      if (!same && ++failures == 5) break;
    }
    // Nothing ever writes the texture store.
    EXPECT_EQ(
        std::memcmp(rig_->TextureSegment(), state_->world.textureImage, format::kTextureFileBytes),
        0);
  }

  std::unique_ptr<engine::State> state_;
  std::unique_ptr<MachineRig> rig_;
  std::vector<uint8_t> nativeFrame_;
};

constexpr int16_t kScreenColumns[] = {0, 319, 1, 318, 160, 77};

TEST_F(ColumnDrawerTest, MatchesMachineForEverySliceTheRayCasterShapes) {
  std::vector<RoutineCall> slices;
  std::vector<int16_t> heights;
  for (int h = 2; h <= 400; h += 2) heights.push_back(static_cast<int16_t>(h));
  for (int h = 402; h <= 2400; h += 38) heights.push_back(static_cast<int16_t>(h));
  // Up to the largest heights: the accumulator wraps above 32703.
  for (int h : {4000, 9998, 16000, 32700, 32702, 32704, 32706, 32766}) {
    heights.push_back(static_cast<int16_t>(h));
  }
  for (size_t k = 0; k < heights.size(); ++k) {
    slices.push_back(Centred(heights[k], static_cast<int16_t>(1 + k % 14),
                             static_cast<int16_t>((k * 23) % 64), kScreenColumns[k % 6]));
  }
  ExpectAllSame(slices);
}

TEST_F(ColumnDrawerTest, MatchesMachineForEveryTextureAndColumn) {
  // Texture 1, column 0 includes the seven texels that show the header bytes.
  const int16_t heights[] = {2, 6, 10, 32, 64, 100, 128, 160, 200, 320, 374};
  std::vector<RoutineCall> slices;
  int k = 0;
  for (int16_t texture = 1; texture <= 14; ++texture) {
    for (int16_t column = 0; column < 64; ++column, ++k) {
      slices.push_back(Centred(heights[k % 11], texture, column,
                               static_cast<int16_t>((texture * 64 + column) % 320)));
    }
  }
  ExpectAllSame(slices);
}

TEST_F(ColumnDrawerTest, MatchesMachineForSlicesOffTheHorizon) {
  // Tops above the screen, between row 0 and the view, in the view and below
  // it; odd heights as well, which the ray caster never makes.
  const int16_t tops[] = {-400, -87, -60, -1, 0, 1, 5, 19, 20, 21, 99, 179, 180, 181, 250};
  const int16_t heights[] = {1, 2, 3, 7, 10, 63, 64, 65, 100, 159, 160, 161, 199, 320, 374, 501};
  std::vector<RoutineCall> slices;
  int k = 0;
  for (int16_t top : tops) {
    for (int16_t height : heights) {
      slices.push_back({height, top, static_cast<int16_t>(top + height),
                        static_cast<int16_t>(1 + k % 14), static_cast<int16_t>((k * 37) % 64),
                        kScreenColumns[k % 6]});
      ++k;
    }
  }
  for (int16_t height = 1; height < 100; height += 2) {
    slices.push_back(Centred(height, static_cast<int16_t>(1 + height % 14),
                             static_cast<int16_t>(height % 64), 5));
  }
  ExpectAllSame(slices);
}

TEST_F(ColumnDrawerTest, MatchesMachineForIrregularRowRanges) {
  // wallBottom not wallTop + wallHeight: above it (only wallTop is
  // processed), equal, far below, and a top at the bottom of the row range.
  const std::vector<RoutineCall> slices = {
      {64, 100, 50, 3, 9, 10},    {64, 100, 100, 3, 9, 11},      {64, 20, 19, 4, 10, 12},
      {64, 19, 19, 4, 10, 13},    {10, 30, 170, 5, 11, 14},      {200, 30, 100, 6, 12, 15},
      {7, -50, 32766, 7, 13, 16}, {64, -32768, 200, 8, 14, 17},  {1, -200, 190, 9, 15, 18},
      {5, -3000, 20, 10, 16, 19}, {32766, 181, 500, 11, 17, 20}, {2, 180, 180, 12, 18, 21},
  };
  ExpectAllSame(slices);
}

TEST_F(ColumnDrawerTest, MatchesMachineForScatteredSlices) {
  // Any height from 1 up, any top and bottom around the view, any texture
  // number the ray caster can pass: a fixed pseudo-random sweep.
  uint32_t seed = 0x2545F491u;
  auto next = [&seed](int range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
  };
  std::vector<RoutineCall> slices;
  for (int k = 0; k < 800; ++k) {
    int16_t height = static_cast<int16_t>(1 + next(k % 4 == 0 ? 40 : 1200));
    int16_t top = static_cast<int16_t>(next(900) - 650);
    int16_t bottom = static_cast<int16_t>(k % 3 == 0 ? top + next(1500) - 100 : top + height);
    slices.push_back({height, top, bottom, static_cast<int16_t>(next(16)),
                      static_cast<int16_t>(next(64)), static_cast<int16_t>(next(320))});
  }
  ExpectAllSame(slices);
}

TEST_F(ColumnDrawerTest, MatchesMachineForTexturesOutsideTheStore) {
  // Texture 15 (a map value of 9 on a vertical face) lies past the store and
  // texture 0 (a column without a hit) wraps to the top of the segment: both
  // read the empty rest of the texture segment.
  std::vector<RoutineCall> slices;
  for (int16_t texture : {0, 15, 16}) {
    for (int16_t column : {0, 1, 62, 63}) {
      for (int16_t height : {2, 64, 320}) {
        slices.push_back(Centred(height, texture, column, column));
      }
    }
  }
  ExpectAllSame(slices);
  // They show palette index 0, not a byte from beyond the image.
  DrawNative(Centred(160, 15, 63, 7));
  for (int row = 20; row <= 180; ++row) EXPECT_EQ(nativeFrame_[row * 320 + 7], 0) << row;
}

TEST_F(ColumnDrawerTest, MatchesMachineOnTheScreenForAnyFrameOffset) {
  std::vector<RoutineCall> slices;
  for (uint16_t offset : {1, 640, 0xFF00, 0xFFFF}) {
    for (int16_t height : {64, 374}) {
      RoutineCall s = Centred(height, 2, 33, 319);
      s.frameOffset = offset;
      slices.push_back(s);
    }
  }
  ExpectAllSame(slices);
}

TEST_F(ColumnDrawerTest, HeightZeroDrawsNothingWhereTheMachineCodeNeverEnds) {
  // The stepping of a zero height never ends: the accumulator stays above 0.
  EXPECT_ANY_THROW(rig_->Call({0, 100, 100, 1, 0, 0}, 200'000));
  for (int16_t height : {0, -2, -1, -374, -32768}) {
    DrawNative({height, 100, static_cast<int16_t>(100 + height), 1, 0, 0});
    DrawNative({height, 30, 170, 1, 0, 0});
  }
  EXPECT_TRUE(std::all_of(nativeFrame_.begin(), nativeFrame_.end(),
                          [](uint8_t p) { return p == kUntouched; }));
}

// --- the texel stepping, seen on the screen, for both drawers ---------------------

enum class Drawer { kNative, kMachine };

class SteppingTest : public ::testing::TestWithParam<Drawer> {
 protected:
  void SetUp() override {
    state_ = engine::AllocateState();
    InstallColumnRoutine(state_->columnCode);
    FillWithSteps(state_->world.textureImage);
    rig_ = std::make_unique<MachineRig>(state_->columnCode, state_->world.textureImage);
  }
  void TearDown() override { state_.reset(); }
  std::unique_ptr<engine::State> state_;

  // The frame after drawing one slice on an untouched screen.
  std::vector<uint8_t> Draw(const RoutineCall& s) {
    std::vector<uint8_t> frame(display::kFrameBytes, kUntouched);
    if (GetParam() == Drawer::kNative) {
      ColumnRoutine(frame.data(), 0, state_->world.textureImage,
                    static_cast<uint16_t>(s.texture - 1), static_cast<uint16_t>(s.column),
                    static_cast<uint16_t>(s.screenColumn), s.top, s.bottom, s.height);
    } else {
      std::memset(rig_->FrameSegment(), kUntouched, 65536);
      EXPECT_TRUE(rig_->Call(s));
      std::memcpy(frame.data(), rig_->FrameSegment(), display::kFrameBytes);
    }
    return frame;
  }

  // The steps that rows from..to of the slice's column show.
  static std::vector<int> StepsShown(const std::vector<uint8_t>& frame, int x, int from, int to) {
    std::vector<int> steps;
    for (int row = from; row <= to; ++row) steps.push_back(frame[row * 320 + x] - 1);
    return steps;
  }

  // Pixels changed anywhere but rows 20..180 of column x.
  static int WrittenOutside(const std::vector<uint8_t>& frame, int x) {
    int count = 0;
    for (int i = 0; i < display::kFrameBytes; ++i) {
      bool inside = i % 320 == x && i / 320 >= 20 && i / 320 <= 180;
      if (!inside && frame[i] != kUntouched) ++count;
    }
    return count;
  }

  std::unique_ptr<MachineRig> rig_;
};

// Steps 0, then `repeat` rows each of steps first..last.
std::vector<int> StepsRun(int zeros, int first, int last, int repeat) {
  std::vector<int> steps(zeros, 0);
  for (int step = first; step <= last; ++step) steps.insert(steps.end(), repeat, step);
  return steps;
}

TEST_P(SteppingTest, ShortSlicesSkipStepsAndTallOnesRepeatThem) {
  struct Case {
    int16_t height;
    std::vector<int> steps;  // rows wallTop..wallBottom
  };
  std::vector<int> every2nd{0};
  for (int step = 1; step <= 63; step += 2) every2nd.push_back(step);
  const Case cases[] = {
      {2, {0, 31, 63}},
      {10, {0, 6, 12, 19, 25, 31, 38, 44, 51, 57, 63}},
      {32, every2nd},
      {64, StepsRun(2, 1, 63, 1)},
      {128, StepsRun(3, 1, 63, 2)},
  };
  for (const Case& c : cases) {
    RoutineCall s = Centred(c.height, 3, 17, 200);
    auto frame = Draw(s);
    EXPECT_EQ(StepsShown(frame, 200, s.top, s.bottom), c.steps) << "height " << c.height;
    EXPECT_EQ(WrittenOutside(frame, 200), 0) << "height " << c.height;
  }
}

TEST_P(SteppingTest, SlicesTallerThanTheViewShowTheMiddleOfTheColumn) {
  struct Case {
    int16_t height;
    int firstStep;  // shown on row 20
    int lastStep;   // shown on row 180
  } cases[] = {{160, 0, 63}, {320, 15, 47}, {374, 18, 45}};
  for (const Case& c : cases) {
    RoutineCall s = Centred(c.height, 14, 63, 319);
    auto frame = Draw(s);
    auto steps = StepsShown(frame, 319, 20, 180);
    EXPECT_EQ(steps.front(), c.firstStep) << c.height;
    EXPECT_EQ(steps.back(), c.lastStep) << c.height;
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end())) << c.height;
    EXPECT_EQ(WrittenOutside(frame, 319), 0) << c.height;
  }
  // Height 320 (top -60): step 0 on six rows, then five rows per step, of
  // which rows 20..180 are rows 80..240 of the slice.
  auto frame = Draw(Centred(320, 5, 40, 0));
  std::vector<int> whole = StepsRun(6, 1, 63, 5);
  EXPECT_EQ(StepsShown(frame, 0, 20, 180),
            std::vector<int>(whole.begin() + 80, whole.begin() + 241));
}

TEST_P(SteppingTest, HeightsPastTheAccumulatorsRangeStayOnStepZero) {
  // Above 32703 the 16-bit accumulator wraps from 32704 to -32768 before it
  // ever exceeds the height, so the texel never moves.
  auto frame = Draw(Centred(32766, 2, 8, 100));
  EXPECT_EQ(StepsShown(frame, 100, 20, 180), std::vector<int>(161, 0));
  // The tallest height that still steps shows the middle of the column.
  frame = Draw(Centred(32702, 2, 8, 100));
  auto steps = StepsShown(frame, 100, 20, 180);
  EXPECT_EQ(steps.front(), 31);
  EXPECT_EQ(steps.back(), 32);
}

TEST_P(SteppingTest, RowsAboveTheScreenDoNotMoveTheCopiedRows) {
  // From wallTop -87 the pixel offset wraps below 0 on the rows before row
  // 0; row 20 still lands at 20 * 320 + screenColumn.
  for (int16_t x : {0, 319}) {
    auto frame = Draw(Centred(374, 1, 0, x));
    for (int row = 20; row <= 180; ++row) EXPECT_NE(frame[row * 320 + x], kUntouched) << row;
    EXPECT_EQ(WrittenOutside(frame, x), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(BothDrawers, SteppingTest,
                         ::testing::Values(Drawer::kNative, Drawer::kMachine),
                         [](const auto& info) {
                           return info.param == Drawer::kNative ? "Native" : "Machine";
                         });

// --- installation -----------------------------------------------------------------

TEST(HexTextToNumber, ReadsTheHexadecimalPrefix) {
  EXPECT_EQ(HexTextToNumber("&h1E"), 30.0);
  EXPECT_EQ(HexTextToNumber("&hCA"), 202.0);
  EXPECT_EQ(HexTextToNumber("&h00"), 0.0);
  EXPECT_EQ(HexTextToNumber("&Hff"), 255.0);
  EXPECT_EQ(HexTextToNumber("&h7G"), 7.0);  // up to the first other character
  EXPECT_EQ(HexTextToNumber("1E"), 0.0);
}

TEST(InstallColumnRoutine, DecodesTheRoutineAndLeavesTheLastByte) {
  std::unique_ptr<engine::State> state_ = engine::AllocateState();
  state_->columnCode[113] = 0x5A;  // a byte the decoding must not reach
  InstallColumnRoutine(state_->columnCode);
  const uint8_t* code = state_->columnCode;
  EXPECT_EQ(std::vector<uint8_t>(code, code + 4), (std::vector<uint8_t>{0x1E, 0x55, 0x89, 0xE5}));
  EXPECT_EQ(std::vector<uint8_t>(code + 110, code + 113), (std::vector<uint8_t>{0xCA, 0x14, 0x00}));
  EXPECT_EQ(code[113], 0x5A);
  state_ = engine::AllocateState();
  InstallColumnRoutine(state_->columnCode);
  EXPECT_EQ(state_->columnCode[113], 0);
}

// --- the calls the ray caster makes ---------------------------------------------

class ColumnCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = engine::AllocateState();
    InstallColumnRoutine(state_->columnCode);
    FillScrambled(state_->world.textureImage);
    display_.EnterGraphicsMode();
  }
  void TearDown() override { state_.reset(); }

  display::Display display_;
  std::unique_ptr<engine::State> state_;
};

TEST_F(ColumnCallsTest, DrawSpanSetsBothEndRows) {
  DrawSpan(display_, 7, 20, 21, 36);
  const uint8_t* frame = display_.FrameBuffer();
  int painted = 0;
  for (int i = 0; i < display::kFrameBytes; ++i) painted += frame[i] != 0;
  EXPECT_EQ(painted, 2);
  EXPECT_EQ(frame[20 * 320 + 7], 36);
  EXPECT_EQ(frame[21 * 320 + 7], 36);
}

TEST_F(ColumnCallsTest, DrawWallColumnCallsTheRoutineWithTheSlice) {
  // Engine state in, the machine code's picture out, with the words the
  // system's call passes: segment A000, offset 0, the store at offset 7.
  MachineRig rig(state_->columnCode, state_->world.textureImage);
  std::memset(rig.FrameSegment(), 0, 65536);
  const RoutineCall slices[] = {Centred(64, 1, 0, 0), Centred(374, 14, 63, 319),
                                Centred(100, 15, 5, 160), Centred(12, 0, 0, 161),
                                Centred(160, 9, 31, 20)};
  for (const RoutineCall& s : slices) {
    DrawWallColumn(display_, state_->world,
                   {.screenColumn = s.screenColumn,
                    .wallTexture = s.texture,
                    .textureColumn = s.column,
                    .wallHeight = s.height,
                    .wallTop = s.top,
                    .wallBottom = s.bottom});
    ASSERT_TRUE(rig.Call(s));
  }
  EXPECT_EQ(std::memcmp(display_.FrameBuffer(), rig.FrameSegment(), display::kFrameBytes), 0);
}

}  // namespace
}  // namespace torveld::render
