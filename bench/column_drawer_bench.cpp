// The native column routine: one frame's worth of wall slices (320 columns)
// of one height. Tall slices cost no more than those that fill the view,
// since the stepping starts at the first copied row.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/engine_state.h"
#include "format/world_format.h"
#include "render/column_drawer.h"

namespace {

using namespace torveld;

void BM_ColumnRoutineFrame(benchmark::State& state) {
  const auto height = static_cast<int16_t>(state.range(0));
  const auto top = static_cast<int16_t>(engine::kHorizonRow - height / 2);
  const auto bottom = static_cast<int16_t>(top + height);
  std::vector<uint8_t> image(format::kTextureFileBytes);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  std::vector<uint8_t> frame(64000);
  for (auto _ : state) {
    for (uint16_t column = 0; column < 320; ++column) {
      render::ColumnRoutine(frame.data(), 0, image.data(), column % 14, column % 64, column, top,
                            bottom, height);
    }
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 320);
}
BENCHMARK(BM_ColumnRoutineFrame)->Arg(2)->Arg(64)->Arg(160)->Arg(374)->Arg(2000)->Arg(32766);

}  // namespace
