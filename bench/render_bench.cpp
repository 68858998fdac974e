// The engine's hot paths on the bench world: the table build of start-up
// (a copy of the tables the build computed, where it did) and the builder,
// one frame of the view, one move with its wall tests, and one Step per
// key. Each runs in repetitions and reports their median.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_world.h"
#include "display/display.h"
#include "engine/angle_tables.h"
#include "engine/engine_state.h"
#include "engine/real_format.h"
#include "render/ray_caster.h"
#include "render/render_testing.h"
#include "run/main_loop.h"
#include "run/movement.h"

namespace {

using namespace torveld;

// Every benchmark here runs in ten repetitions and reports their aggregates
// (the median among them), in its own unit.
template <benchmark::TimeUnit kUnit>
void Repeated(benchmark::internal::Benchmark* b) {
  b->Unit(kUnit)->Repetitions(10)->ReportAggregatesOnly(true);
}

// Views taken in turn, one per iteration: each puts the player at its
// position and gives the angle it looks along.
class ViewCycle {
 public:
  explicit ViewCycle(std::vector<bench::View> views) : views_(std::move(views)) {}
  int16_t Next(engine::Player& player) {
    const bench::View& view = views_[next_];
    next_ = next_ + 1 == views_.size() ? 0 : next_ + 1;
    player.playerX = static_cast<int16_t>(view.x);
    player.playerY = static_cast<int16_t>(view.y);
    return static_cast<int16_t>(view.angle);
  }
  // "sample world, 4320 views": the label of a benchmark over these views.
  std::string Label() const {
    return std::string(bench::WorldName()) + ", " + std::to_string(views_.size()) + " views";
  }

 private:
  std::vector<bench::View> views_;
  size_t next_ = 0;
};

void BM_BuildTables(benchmark::State& state) {
  display::Display screen;
  auto run = bench::StartEngineOn(screen);
  for (auto _ : state) {
    engine::BuildTables(run->state->tables);  // without the wait message
    benchmark::DoNotOptimize(run->state->tables.ColumnScaleTable);
    benchmark::ClobberMemory();
  }
  state.SetLabel(bench::WorldName());
}
BENCHMARK(BM_BuildTables)->Apply(Repeated<benchmark::kMicrosecond>);

// The tables computed by the builder itself, as start-up computes them
// where the build made none (the cross builds).
void BM_ComputeTables(benchmark::State& state) {
  display::Display screen;
  auto run = bench::StartEngineOn(screen);
  for (auto _ : state) {
    engine::ComputeTables(run->state->tables);
    benchmark::DoNotOptimize(run->state->tables.ColumnScaleTable);
    benchmark::ClobberMemory();
  }
  state.SetLabel(bench::WorldName());
}
BENCHMARK(BM_ComputeTables)->Apply(Repeated<benchmark::kMicrosecond>);

// One frame per iteration, the views taken in turn: every open cell's centre
// at 32 angles.
void BM_RenderView(benchmark::State& state) {
  display::Display screen;
  auto run = bench::StartEngineOn(screen);
  engine::Player& player = run->state->player;
  ViewCycle views(bench::FixedViews(run->state->world));
  for (auto _ : state) {
    player.viewAngle = views.Next(player);
    render::RenderView(run->View(), player.viewAngle);
    benchmark::DoNotOptimize(screen.FrameBuffer());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(views.Label());
}
BENCHMARK(BM_RenderView)->Apply(Repeated<benchmark::kMicrosecond>);

// The walks of the same frames without the drawing (the columns' rays as
// TraceColumn runs them): what RenderView costs beyond this is the painting.
void BM_RenderViewWalksOnly(benchmark::State& state) {
  display::Display screen;
  auto run = bench::StartEngineOn(screen);
  engine::Player& player = run->state->player;
  ViewCycle views(bench::FixedViews(run->state->world));
  for (auto _ : state) {
    player.viewAngle = views.Next(player);
    benchmark::DoNotOptimize(
        render::TraceColumn(run->View(), player.viewAngle, display::kScreenWidth - 1));
  }
  state.SetLabel(views.Label());
}
BENCHMARK(BM_RenderViewWalksOnly)->Apply(Repeated<benchmark::kMicrosecond>);

// The paths of RenderView on the same frames: the reference casts and
// paints column by column; the fast path casts every column, then paints the
// view row by row with the vector painter (AVX2 processors only); the
// portable path casts every column with the portable double walks, then
// paints column by column (the view on other processors). The counter
// exactColumns is the share of columns the fast paths left to the engine's
// own arithmetic (the software real where there is no x87).
template <void (*Render)(const render::View&, int16_t)>
void BM_RenderViewPath(benchmark::State& state) {
  if (Render == &render::RenderViewFast && !render::FastPathAvailable()) {
    state.SkipWithError("this processor has no AVX2");
    return;
  }
  display::Display screen;
  auto run = bench::StartEngineOn(screen);
  ViewCycle views(bench::FixedViews(run->state->world));
  const render::FastPathCounters& counters = run->viewCache.fastPathCounters;
  const uint64_t castBefore = counters.referenceCastColumns;
  for (auto _ : state) {
    Render(run->View(), views.Next(run->state->player));
    benchmark::DoNotOptimize(screen.FrameBuffer());
    benchmark::ClobberMemory();
  }
  state.counters["exactColumns"] =
      static_cast<double>(counters.referenceCastColumns - castBefore) /
      (static_cast<double>(state.iterations()) * display::kScreenWidth);
  state.SetLabel(views.Label() + ", " + engine::kRealArithmetic);
}
BENCHMARK(BM_RenderViewPath<render::RenderViewReference>)
    ->Name("BM_RenderViewReference")
    ->Apply(Repeated<benchmark::kMicrosecond>);
BENCHMARK(BM_RenderViewPath<render::RenderViewFast>)
    ->Name("BM_RenderViewFast")
    ->Apply(Repeated<benchmark::kMicrosecond>);
BENCHMARK(BM_RenderViewPath<render::RenderViewPortable>)
    ->Name("BM_RenderViewPortable")
    ->Apply(Repeated<benchmark::kMicrosecond>);

// The portable cast on random views: positions anywhere in the world (in
// walls too, and on grid lines), any angle. Counts the columns it leaves to
// the engine's own arithmetic, per frame.
void BM_CastViewPortableRandomViews(benchmark::State& state) {
  display::Display screen;
  auto run = bench::StartEngineOn(screen);
  std::mt19937 random(2026);
  std::uniform_int_distribution<int> coordinate(0, 1023), angle(0, 1920);
  std::vector<bench::View> randomViews(4096);
  for (bench::View& view : randomViews) {
    view = {coordinate(random), coordinate(random), angle(random)};
  }
  ViewCycle views(std::move(randomViews));
  render::ViewSlices slices;
  int16_t columnsCast = 0;
  const render::FastPathCounters& counters = run->viewCache.fastPathCounters;
  const uint64_t castBefore = counters.referenceCastColumns;
  for (auto _ : state) {
    render::CastViewPortable(run->View(), views.Next(run->state->player), slices, columnsCast);
    benchmark::DoNotOptimize(slices);
  }
  const double columns = static_cast<double>(state.iterations()) * display::kScreenWidth;
  state.counters["exactColumns"] =
      static_cast<double>(counters.referenceCastColumns - castBefore) / columns;
  state.counters["columns"] = columns;
  state.SetLabel(std::string(bench::WorldName()) + ", 4096 random views, " +
                 engine::kRealArithmetic);
}
BENCHMARK(BM_CastViewPortableRandomViews)->Apply(Repeated<benchmark::kMicrosecond>);

// The cast of all 320 columns of a frame, nothing painted: the reference
// walks, or the double walks of the fast path (AVX2 processors only).
template <int kPath>  // 0 the reference, 1 the fast path, 2 the portable double walks
void BM_CastView(benchmark::State& state) {
  constexpr bool kFast = kPath == 1;
  if (kFast && !render::FastPathAvailable()) {
    state.SkipWithError("this processor has no AVX2");
    return;
  }
  display::Display screen;
  auto run = bench::StartEngineOn(screen);
  ViewCycle views(bench::FixedViews(run->state->world));
  render::ViewSlices slices;
  int16_t columnsCast = 0;
  for (auto _ : state) {
    const int16_t angle = views.Next(run->state->player);
    if (kPath == 1) {
      render::CastViewFast(run->View(), angle, slices, columnsCast);
    } else if (kPath == 2) {
      render::CastViewPortable(run->View(), angle, slices, columnsCast);
    } else {
      render::CastView(run->View(), angle, slices, columnsCast);
    }
    benchmark::DoNotOptimize(slices);
  }
  state.SetLabel(views.Label());
}
BENCHMARK(BM_CastView<0>)->Name("BM_CastViewReference")->Apply(Repeated<benchmark::kMicrosecond>);
BENCHMARK(BM_CastView<1>)->Name("BM_CastViewFast")->Apply(Repeated<benchmark::kMicrosecond>);
BENCHMARK(BM_CastView<2>)->Name("BM_CastViewPortable")->Apply(Repeated<benchmark::kMicrosecond>);

// The painting of the same frames from their slices, cast beforehand: column
// by column through the column drawers, or row by row by the vector painter.
template <bool kFast>
void BM_PaintSlices(benchmark::State& state) {
  if (kFast && !render::FastPathAvailable()) {
    state.SkipWithError("this processor has no AVX2");
    return;
  }
  display::Display screen;
  auto run = bench::StartEngineOn(screen);
  const std::vector<bench::View> views = bench::FixedViews(run->state->world);
  std::vector<render::ViewSlices> frames(views.size());
  for (size_t i = 0; i < views.size(); ++i) {
    run->state->player.playerX = static_cast<int16_t>(views[i].x);
    run->state->player.playerY = static_cast<int16_t>(views[i].y);
    int16_t columnsCast = 0;
    render::CastView(run->View(), static_cast<int16_t>(views[i].angle), frames[i], columnsCast);
  }
  size_t next = 0;
  for (auto _ : state) {
    const render::ViewSlices& slices = frames[next];
    next = next + 1 == frames.size() ? 0 : next + 1;
    if (kFast) {
      render::PaintSlicesFast(run->View(), slices);
    } else {
      render::PaintSlicesReference(run->View(), slices);
    }
    benchmark::DoNotOptimize(screen.FrameBuffer());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(bench::WorldName()) + ", " + std::to_string(views.size()) + " views");
}
BENCHMARK(BM_PaintSlices<false>)
    ->Name("BM_PaintSlicesReference")
    ->Apply(Repeated<benchmark::kMicrosecond>);
BENCHMARK(BM_PaintSlices<true>)
    ->Name("BM_PaintSlicesFast")
    ->Apply(Repeated<benchmark::kMicrosecond>);

// A forward step from every view, walls or not in the way.
void BM_ApplyMove(benchmark::State& state) {
  display::Display screen;
  auto run = bench::StartEngineOn(screen);
  const std::vector<bench::View> views = bench::FixedViews(run->state->world);
  std::vector<std::pair<float, float>> steps;
  for (const bench::View& view : views) {
    run->state->player.viewAngle = static_cast<int16_t>(view.angle);
    run::ActOnKey(run->state->player, "8");
    steps.emplace_back(run->state->player.moveX, run->state->player.moveY);
  }
  size_t next = 0;
  for (auto _ : state) {
    run->state->player.playerX = static_cast<int16_t>(views[next].x);
    run->state->player.playerY = static_cast<int16_t>(views[next].y);
    run->state->player.moveX = steps[next].first;
    run->state->player.moveY = steps[next].second;
    next = next + 1 == views.size() ? 0 : next + 1;
    run::ApplyMove(run->state->player, run->state->world);
    benchmark::DoNotOptimize(run->state->player.playerX);
    benchmark::DoNotOptimize(run->state->player.playerY);
  }
  state.SetLabel(bench::WorldName());
}
BENCHMARK(BM_ApplyMove)->Apply(Repeated<benchmark::kNanosecond>);

// Step over a fixed walk of 1,000 keys: per key its action, the move and a
// frame.
void BM_StepPerKey(benchmark::State& state) {
  display::Display screen;
  std::vector<std::string> keys;
  for (int i = 0; i < 1000; ++i) keys.emplace_back(1, "88886888844446222288"[i % 20]);
  for (auto _ : state) {
    state.PauseTiming();
    auto run = bench::StartEngineOn(screen);
    state.ResumeTiming();
    for (const std::string& key : keys) run::Step(*run, key);
    benchmark::DoNotOptimize(screen.FrameBuffer());
    state.PauseTiming();
    run.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
  state.SetLabel(bench::WorldName());
}
BENCHMARK(BM_StepPerKey)->Apply(Repeated<benchmark::kMillisecond>);

}  // namespace
