// The fast paths of the view against the reference, column by column casting
// and painting (the AVX2 path where the processor has AVX2, and the portable
// double walks everywhere), on random views: random maps closed and open, walls of every
// value the map gives (value 9 shows texture 15, past the texture store),
// positions across the whole 16-bit range, on grid lines and with faces under
// the feet, every angle. Frame bytes, each column's slice and the run-time
// error (number, location, report text) must be identical. Both paths start
// from the same random frame contents, so a pixel written outside rows
// 20..180, or left unwritten inside them, shows.
//
// The tables the builder makes give no run-time error after the first
// column; a view now and then has one table entry set to a value the builder
// never makes (huge, negative, zero, infinite, not a number), which makes
// some columns fail mid-frame: the columns before the failing one must be
// painted, and the error must be the one the reference raises.
//
// ./test runs 20,000 views; TORVELD_FAST_PATH_VIEWS=n runs n. A local run of
// 2,000,000 views passed (about three minutes): 196,117 failing before the
// first column, 16,684 mid-frame; with the built tables none of the
// 1,152,239,360 columns of the fast path was cast by the reference code, and
// the odd table entries sent 6,920 columns to the reference walks and 2,565
// to the column drawers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "display/display.h"
#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#include "format/world_format.h"
#include "render/ray_caster.h"
#include "render/render_testing.h"
#include "support/engine_run.h"
#include "support/random_view.h"
#include "support/world.h"

namespace torveld::render {
namespace {

using namespace torveld::engine;

struct Outcome {
  std::vector<uint8_t> frame;
  std::optional<std::string> error;  // number, location and report text
};

std::string ErrorText(const RunTimeError& error) {
  return std::to_string(error.number()) + " " + std::to_string(error.location().segment) + ":" +
         std::to_string(error.location().offset) + " " + error.Describe();
}

template <typename Render>
Outcome RenderFrom(display::Display& screen, const std::vector<uint8_t>& start, int16_t angle,
                   Render render) {
  std::memcpy(screen.FrameBuffer(), start.data(), start.size());
  Outcome outcome;
  try {
    render(angle);
  } catch (const RunTimeError& error) {
    outcome.error = ErrorText(error);
  }
  outcome.frame.assign(screen.FrameBuffer(), screen.FrameBuffer() + display::kFrameBytes);
  return outcome;
}

// One entry of one of the angle tables set to an odd value; undone by Undo.
struct TablePoke {
  float* entry = nullptr;
  float saved = 0.0f;
  void Apply(engine::AngleTables& angleTables, std::mt19937& random) {
    auto& [TangentTable, CotangentTable, YAdvanceTable, XAdvanceTable, ColumnScaleTable,
           SecantTable, CosecantTable] = angleTables;
    float* const tables[] = {TangentTable, CotangentTable,   YAdvanceTable, XAdvanceTable,
                             SecantTable,  ColumnScaleTable, CosecantTable};
    static constexpr float kValues[] = {3.0e38f,
                                        -3.0e38f,
                                        -12000.0f,
                                        0.0f,
                                        -0.0f,
                                        1.0e-30f,
                                        std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::quiet_NaN()};
    std::uniform_int_distribution<int> table(0, 6), value(0, 7);
    const int t = table(random);
    std::uniform_int_distribution<int> index(0, t == 5 ? 319 : 1919);
    entry = tables[t] + index(random);
    saved = *entry;
    *entry = kValues[value(random)];
  }
  void Undo() {
    if (entry != nullptr) *entry = saved;
    entry = nullptr;
  }
};

size_t ViewCount() {
  if (const char* text = std::getenv("TORVELD_FAST_PATH_VIEWS"))
    return std::strtoull(text, nullptr, 10);
  return 20000;
}

using Cast = void (*)(const View&, int16_t, ViewSlices&, int16_t&);
using Render = void (*)(const View&, int16_t);

class ViewPaths : public testing::EngineTest {
 protected:
  void SetUp() override {
    testing::SetUpClosedWorld(*run.state);
    // The header and the last store bytes: texture 15 of column 0 reads them.
    for (int i = 0; i < format::kTextureHeaderBytes; ++i)
      textureImage[i] = static_cast<uint8_t>(0xC0 + i);
  }
  // The path of `cast` and `render` against the reference on random views;
  // with `recordsRays`, the cast's ray ends are compared with the reference's.
  void CheckRandomViews(Cast cast, Render render, bool recordsRays);
  // The hand-over of the textures at a column `cast`'s walks leave to the
  // reference code (see CheckHandOvers below).
  void CheckHandOvers(Cast cast);
  FastPathCounters& fastPathCounters = run.cache.fastPathCounters;
};

// The AVX2 walks and the vector painter.
class FastPath : public ViewPaths {
 protected:
  void SetUp() override {
    if (!FastPathAvailable()) GTEST_SKIP() << "this processor has no AVX2";
    ViewPaths::SetUp();
  }
};

// The portable double walks (any processor) and the column drawers.
class PortablePath : public ViewPaths {};

TEST_F(FastPath, RandomViewsMatchTheReference) {
  CheckRandomViews(CastViewFast, RenderViewFast, false);
}

TEST_F(PortablePath, RandomViewsMatchTheReference) {
  CheckRandomViews(CastViewPortable, RenderViewPortable, true);
}

// A column the double walks cannot show exact, anywhere in a group of eight,
// and the frame's other columns all exact: its height scale negated, so its
// height would be negative, which only the reference code makes. The walker
// carries the textures up to the column before, the ray caster casts that
// column with the textures as those columns left them, and the columns after
// it carry on from what it left; any texture taken from a column on the wrong
// side of the hand-over shows in the slices.
TEST_F(FastPath, TheTexturesCarryOnAcrossAColumnLeftToTheReference) {
  CheckHandOvers(CastViewFast);
}

TEST_F(PortablePath, TheTexturesCarryOnAcrossAColumnLeftToTheReference) {
  CheckHandOvers(CastViewPortable);
}

void ViewPaths::CheckHandOvers(Cast cast) {
  std::mt19937 random(31);
  std::uniform_int_distribution<int> columns(0, display::kScreenWidth - 1);
  constexpr int kViews = 2000;
  int handedOver = 0;
  for (int v = 0; v < kViews; ++v) {
    if (v % 20 == 0) testing::RandomMap(random, v % 40 == 0, world.mapGrid);
    const testing::RandomView drawn = testing::NextRandomView(random);
    playerX = drawn.playerX;
    playerY = drawn.playerY;
    const int column = columns(random);
    float& scale = ColumnScaleTable[column];
    const float saved = scale;
    scale = -scale;
    ViewSlices referenceSlices{}, slices{};
    int16_t referenceCast = -1, castColumns = -1;
    std::optional<std::string> referenceError, error;
    try {
      CastView(View(), drawn.viewAngle, referenceSlices, referenceCast);
    } catch (const RunTimeError& e) {
      referenceError = ErrorText(e);
    }
    const uint64_t castBefore = fastPathCounters.referenceCastColumns;
    try {
      cast(View(), drawn.viewAngle, slices, castColumns);
    } catch (const RunTimeError& e) {
      error = ErrorText(e);
    }
    scale = saved;
    const std::string where = "view " + std::to_string(v) + ", column " + std::to_string(column);
    ASSERT_EQ(error, referenceError) << where;
    ASSERT_EQ(castColumns, referenceCast) << where;
    for (int c = 0; c < referenceCast; ++c) {
      ASSERT_EQ(slices[c].wallTexture, referenceSlices[c].wallTexture) << where << ": " << c;
      ASSERT_EQ(slices[c].wallHeight, referenceSlices[c].wallHeight) << where << ": " << c;
    }
    if (!referenceError && fastPathCounters.referenceCastColumns == castBefore + 1) ++handedOver;
  }
  // Most views show a whole frame with the one column cast by the reference.
  EXPECT_GT(handedOver, kViews / 2);
}

void ViewPaths::CheckRandomViews(Cast cast, Render render, bool recordsRays) {
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> poke(0, 9);
  std::uniform_int_distribution<size_t> startAt(0, display::kFrameBytes);
  std::vector<uint8_t> pool(2 * display::kFrameBytes);
  for (uint8_t& b : pool) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> start(display::kFrameBytes);
  const size_t views = ViewCount();
  size_t errorsAtSetUp = 0, errorsMidFrame = 0;
  uint64_t unpokedColumns = 0, unpokedReferenceColumns = 0;
  const FastPathCounters before = fastPathCounters;
  for (size_t v = 0; v < views; ++v) {
    if (v % 100 == 0) testing::RandomMap(random, v % 200 == 0, world.mapGrid);
    const testing::RandomView drawn = testing::NextRandomView(random);
    playerX = drawn.playerX;
    playerY = drawn.playerY;
    const int16_t view = drawn.viewAngle;
    const size_t from = startAt(random);
    std::memcpy(start.data(), pool.data() + from, start.size());
    TablePoke poked;
    if (poke(random) == 0) poked.Apply(tables, random);
    const uint64_t castBefore = fastPathCounters.referenceCastColumns;

    ViewSlices referenceSlices{}, fastSlices{};
    int16_t referenceCast = -1, fastCast = -1;
    std::optional<std::string> referenceCastError, fastCastError;
    RayEnds referenceEnds{}, fastEnds{};
    run.cache.rayEnds = &referenceEnds;
    try {
      CastView(View(), view, referenceSlices, referenceCast);
    } catch (const RunTimeError& error) {
      referenceCastError = ErrorText(error);
      (referenceCast == 0 ? errorsAtSetUp : errorsMidFrame)++;
    }
    run.cache.rayEnds = recordsRays ? &fastEnds : nullptr;
    try {
      cast(View(), view, fastSlices, fastCast);
    } catch (const RunTimeError& error) {
      fastCastError = ErrorText(error);
    }
    run.cache.rayEnds = nullptr;

    const Outcome reference =
        RenderFrom(screen, start, view, [&](int16_t a) { RenderViewReference(View(), a); });
    const Outcome fast = RenderFrom(screen, start, view, [&](int16_t a) { render(View(), a); });
    const std::string where = "view " + std::to_string(v) + ": (" + std::to_string(playerX) + ", " +
                              std::to_string(playerY) + ") at " + std::to_string(view);
    ASSERT_EQ(fastCastError, referenceCastError) << where;
    ASSERT_EQ(fastCast, referenceCast) << where;
    for (int c = 0; c < referenceCast; ++c) {
      const Slice& r = referenceSlices[c];
      const Slice& s = fastSlices[c];
      ASSERT_TRUE(s.screenColumn == r.screenColumn && s.wallTexture == r.wallTexture &&
                  s.textureColumn == r.textureColumn && s.wallHeight == r.wallHeight &&
                  s.wallTop == r.wallTop && s.wallBottom == r.wallBottom)
          << where << ", column " << c << ": texture " << s.wallTexture << "/" << r.wallTexture
          << ", texture column " << s.textureColumn << "/" << r.textureColumn << ", height "
          << s.wallHeight << "/" << r.wallHeight;
      const RayEnd &a = fastEnds[c], &b = referenceEnds[c];
      ASSERT_TRUE(!recordsRays ||
                  (a.x == b.x && a.y == b.y && a.distance == b.distance && a.cellX == b.cellX &&
                   a.cellY == b.cellY && a.vertical == b.vertical))
          << where << ", column " << c << ": ray end (" << a.x << ", " << a.y << ") cell ("
          << a.cellX << ", " << a.cellY << ") / (" << b.x << ", " << b.y << ") cell (" << b.cellX
          << ", " << b.cellY << ")";
    }
    ASSERT_EQ(fast.error, reference.error) << where;
    ASSERT_EQ(reference.error.has_value(), referenceCast < display::kScreenWidth) << where;
    if (fast.frame != reference.frame) {
      for (size_t i = 0; i < reference.frame.size(); ++i) {
        ASSERT_EQ(fast.frame[i], reference.frame[i])
            << where << ", pixel (" << i % 320 << ", " << i / 320 << ")";
      }
    }
    if (poked.entry == nullptr) {
      unpokedReferenceColumns += fastPathCounters.referenceCastColumns - castBefore;
      unpokedColumns += 2 * display::kScreenWidth;
    }
    poked.Undo();
  }
  // Both kinds of failure were met, or the test has not shown the order.
  EXPECT_GT(errorsAtSetUp, 0u);
  EXPECT_GT(errorsMidFrame, 0u);
  // Each view is cast twice by the path (its cast, its render).
  std::printf(
      "%zu views, %zu failing before the first column, %zu mid-frame; of the double "
      "walks' columns %llu of %llu cast by the reference code with the built tables; in "
      "all, odd table entries included, %llu cast and %llu painted by it\n",
      views, errorsAtSetUp, errorsMidFrame,
      static_cast<unsigned long long>(unpokedReferenceColumns),
      static_cast<unsigned long long>(unpokedColumns),
      static_cast<unsigned long long>(fastPathCounters.referenceCastColumns -
                                      before.referenceCastColumns),
      static_cast<unsigned long long>(fastPathCounters.referencePaintedColumns -
                                      before.referencePaintedColumns));
}

// The painter on slices of any shape, not only those the ray caster makes:
// odd, negative and huge heights, tops and bottoms anywhere, textures and
// texture columns past the store. The plain ones are painted by the vector
// code, the rest by the column drawers, and the frame is the reference's.
// Some rounds have only plain slices of columns within the store, as the ray
// caster makes them, so that whole groups of columns take the painter's
// common path, with heights of the whole range; the last rounds give every
// even height up to 1000 to a whole run of 32 columns, where the band of
// rows that shows a wall ends with that one height's.
TEST_F(FastPath, PainterMatchesTheColumnDrawersOnAnySlices) {
  using testing::SliceRound;
  std::mt19937 random(77);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> start(display::kFrameBytes);
  // Every even height first; then slices of any shape, a quarter of the
  // rounds all plain; then the runs of one height.
  constexpr int kMixedRounds = 400;
  for (int round = 0;
       round < testing::kEveryHeightRounds + kMixedRounds + testing::kRunHeightRounds; ++round) {
    ViewSlices slices;
    const int mixed = round - testing::kEveryHeightRounds;
    if (mixed < 0) {
      testing::RandomSlices(random, SliceRound::kEveryHeight, round, slices);
    } else if (mixed < kMixedRounds) {
      testing::RandomSlices(random, mixed % 8 < 2 ? SliceRound::kAllPlain : SliceRound::kAnyShape,
                            mixed, slices);
    } else {
      testing::RandomSlices(random, SliceRound::kRunsOfOneHeight, mixed - kMixedRounds, slices);
    }
    for (uint8_t& b : start) b = static_cast<uint8_t>(byte(random));
    const auto paint = [&](auto painter) {
      std::memcpy(screen.FrameBuffer(), start.data(), start.size());
      painter(View(), slices);
      return std::vector<uint8_t>(screen.FrameBuffer(),
                                  screen.FrameBuffer() + display::kFrameBytes);
    };
    const std::vector<uint8_t> reference = paint(PaintSlicesReference);
    const std::vector<uint8_t> fast = paint(PaintSlicesFast);
    for (size_t i = 0; i < reference.size(); ++i) {
      const Slice& s = slices[i % 320];
      ASSERT_EQ(fast[i], reference[i])
          << "round " << round << ", pixel (" << i % 320 << ", " << i / 320 << "): texture "
          << s.wallTexture << " column " << s.textureColumn << " height " << s.wallHeight
          << " rows " << s.wallTop << ".." << s.wallBottom;
    }
  }
}

}  // namespace
}  // namespace torveld::render
