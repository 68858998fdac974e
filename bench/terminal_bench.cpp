// The terminal display per frame: what one key's frame costs to turn into
// the terminal's bytes (chafa's drawing and printing, the row diff) and to
// send through a pipe, for a step and for a turn, at 80 x 24, 160 x 50 and
// 240 x 70 cells, in truecolor symbols, in sixel and (for the slow line's
// sake) in 256-colour symbols. Each iteration is one
// key (its Step and frame on the engine, as the run does) and the bytes that
// bring the terminal from the last frame to this one, written whole into a
// pipe that a second thread empties, as a terminal or ssh would.
//
// Counters: bytes a frame, and the link a held key needs at the window's
// typematic rate (10.9 repeats a second) in kB/s, against the 125 kB/s of
// a 1 Mbit/s line; frames a second is the items_per_second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "bench/bench_world.h"
#include "display/display.h"
#include "files/descriptor.h"
#include "run/main_loop.h"
#include "terminal/chafa_library.h"
#include "terminal/terminal_painter.h"

namespace {

using namespace torveld;

constexpr double kRepeatsPerSecond = 10.9;

// A pipe and the thread that reads it empty.
class DrainedPipe {
 public:
  DrainedPipe() {
    if (::pipe(ends_) != 0) ends_[0] = ends_[1] = -1;
    reader_ = std::thread([this] {
      char buffer[1 << 16];
      while (files::ReadRetrying(ends_[0], buffer, sizeof buffer) > 0) {
      }
    });
  }
  ~DrainedPipe() {
    ::close(ends_[1]);
    reader_.join();
    ::close(ends_[0]);
  }
  int WriteEnd() const { return ends_[1]; }

 private:
  int ends_[2];
  std::thread reader_;
};

void BM_TerminalFrame(benchmark::State& state) {
  const int columns = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  // 0 truecolor symbols, 1 sixel, 2 symbols in 256 colours
  const bool sixel = state.range(2) == 1;
  const bool indexed = state.range(2) == 2;
  const bool turn = state.range(3) != 0;
  terminal::LoadChafa();
  const terminal::ChafaLibrary& lib = terminal::chafa();
  char term[] = "TERM=xterm-256color";
  char colorterm[] = "COLORTERM=truecolor";
  char* environment[] = {term, colorterm, nullptr};
  ChafaTermInfo* info = lib.term_db_detect(lib.term_db_get_default(), environment);
  ChafaTermInfo* fallback = lib.term_db_get_fallback_info(lib.term_db_get_default());
  lib.term_info_supplement(info, fallback);
  lib.term_info_unref(fallback);
  display::Display screen;
  auto run = bench::StartEngineOn(screen);
  terminal::TerminalPainter painter(
      {indexed ? CHAFA_CANVAS_MODE_INDEXED_256 : CHAFA_CANVAS_MODE_TRUECOLOR,
       sixel ? CHAFA_PIXEL_MODE_SIXELS : CHAFA_PIXEL_MODE_SYMBOLS,
       {}},
      info);
  const terminal::TerminalSize size{columns, rows};
  auto paint = [&] {
    terminal::PaintedScreen shown;
    shown.frame = screen.FrameBuffer();
    shown.palette = &screen.Registers();
    shown.pixelMask = screen.PixelMask();
    return painter.Paint(size, shown);
  };
  DrainedPipe pipe;
  const std::string first = paint();
  files::WriteAll(pipe.WriteEnd(), first.data(), first.size());
  // A step goes forward and back again, so the walk stays in the open.
  const char* keys = turn ? "6" : "8";
  bool back = false;
  size_t bytes = 0;
  for (auto _ : state) {
    run::Step(*run, turn ? keys : (back ? "2" : "8"));
    back = !back;
    const std::string frame = paint();
    files::WriteAll(pipe.WriteEnd(), frame.data(), frame.size());
    bytes += frame.size();
  }
  const double perFrame = static_cast<double>(bytes) / static_cast<double>(state.iterations());
  state.counters["bytes_per_frame"] = perFrame;
  state.counters["held_key_kB_per_s"] = perFrame * kRepeatsPerSecond / 1000.0;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetLabel(std::to_string(columns) + "x" + std::to_string(rows) +
                 (sixel     ? " sixel"
                  : indexed ? " 256-colour symbols"
                            : " truecolor symbols") +
                 (turn ? ", turn" : ", step"));
  lib.term_info_unref(info);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (const auto& [columns, rows] : {std::pair{80, 24}, {160, 50}, {240, 70}}) {
    for (int mode : {0, 1, 2}) {
      for (int turn : {0, 1}) b->Args({columns, rows, mode, turn});
    }
  }
  b->ArgNames({"columns", "rows", "mode", "turn"})->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_TerminalFrame)->Apply(Sizes)->UseRealTime();

}  // namespace
