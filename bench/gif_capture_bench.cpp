// The animated GIF of a walk: what one frame adds to a run's time. The
// frames are a walk through the bench world drawn beforehand (steps and
// turns, so each frame differs from the one before); each iteration hands one
// to the recorder, which compares it, finds the changed rectangle and
// compresses it. Written to a file in a temporary directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench/bench_world.h"
#include "capture/gif_capture.h"
#include "display/display.h"
#include "engine/engine_state.h"
#include "render/ray_caster.h"
#include "run/main_loop.h"
#include "run/movement.h"

namespace {

using namespace torveld;

constexpr int kRepetitions = 10;

// A walk of 200 keys from the start: the frame after each.
std::vector<std::vector<uint8_t>> WalkFrames(display::Display& screen) {
  auto run = bench::StartEngineOn(screen);
  std::vector<std::vector<uint8_t>> frames;
  const char* keys = "88886888844446222288";
  for (int i = 0; i < 200; ++i) {
    run->state->player.moveX = 0.0f;
    run->state->player.moveY = 0.0f;
    run::ActOnKey(run->state->player, std::string(1, keys[i % 20]));
    run::ApplyMove(run->state->player, run->state->world);
    render::RenderView(run->View(), run->state->player.viewAngle);
    frames.emplace_back(screen.FrameBuffer(), screen.FrameBuffer() + display::kFrameBytes);
  }
  return frames;
}

void BM_GifFrame(benchmark::State& state) {
  display::Display screen;
  const std::vector<std::vector<uint8_t>> frames = WalkFrames(screen);
  char pattern[] = "/tmp/torveld-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    state.SkipWithError("cannot make a temporary directory");
    return;
  }
  capture::GifOptions options;
  options.pixelWidth = static_cast<int>(state.range(0));
  options.pixelHeight = static_cast<int>(state.range(1));
  options.overwrite = true;
  const std::string path = std::string(pattern) + "/walk.gif";
  std::unique_ptr<capture::GifRecorder> recorder;
  try {
    recorder = capture::GifRecorder::Open(path, options);
  } catch (const std::runtime_error& error) {
    state.SkipWithError(error.what());
    return;
  }
  size_t next = 0;
  for (auto _ : state) {
    if (!recorder->AddFrame(frames[next].data(), screen.Registers())) {
      state.SkipWithError(recorder->Problem().c_str());
      break;
    }
    next = next + 1 == frames.size() ? 0 : next + 1;
  }
  recorder->Finish();
  std::error_code ignored;
  const auto bytes = std::filesystem::file_size(path, ignored);
  state.counters["bytes_per_frame"] =
      static_cast<double>(bytes) / static_cast<double>(recorder->FramesAdded());
  std::filesystem::remove_all(pattern, ignored);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string(bench::WorldName()) + ", " + std::to_string(frames.size()) +
                 " frames of a walk");
}
BENCHMARK(BM_GifFrame)
    ->ArgNames({"pw", "ph"})
    ->Args({1, 1})
    ->Args({5, 6})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

}  // namespace
