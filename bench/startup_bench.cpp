// The whole program from its start to its first frame: `torveld --headless`
// on the bench world with no keys, timed from the spawn to the exit. That is
// start-up, the one frame and the end step, measured as a user would see it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_world.h"
#include "bench/program_run.h"

namespace {

using namespace torveld;

void BM_StartUpToFirstFrame(benchmark::State& state) {
  char pattern[] = "/tmp/torveld-startup-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    state.SkipWithError("cannot make a temporary directory");
    return;
  }
  const std::string directory = pattern;
  bench::WriteWorld(directory);
  for (auto _ : state) {
    if (!bench::RunTorveld({"--headless", "-C", directory, "--keys", ""})) {
      state.SkipWithError("torveld did not end normally");
      break;
    }
  }
  std::filesystem::remove_all(directory);
  state.SetLabel(bench::WorldName());
}
BENCHMARK(BM_StartUpToFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace
