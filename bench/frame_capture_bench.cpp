// Frame capture, step by step, on views of the bench world:
//   one frame encoded as before (libpng, its default level and filters), with
//   the fast settings (level 1, run-only, the Up filter) but a new libpng
//   writer per frame, and with the fast settings on one reused compressor;
//   then whole captures into a directory: the frames written one by one as
//   before, through the sink with one worker and with the default workers,
//   and a run of equal frames, which the sink writes without encoding again;
//   last the whole program on a 5,000-key walk, with --frames and without.
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdlib.h>
#include <zlib.h>

#include <csetjmp>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_world.h"
#include "bench/program_run.h"
#include "capture/frame_capture.h"
#include "capture/png_capture.h"
#include "display/display.h"
#include "engine/engine_state.h"
#include "files/file_io.h"
#include "render/ray_caster.h"

namespace {

using namespace torveld;

constexpr int kRepetitions = 5;
constexpr int kCaptureFrames = 200;

struct Frame {
  std::vector<uint8_t> pixels;
  display::Palette palette;
};

// Every seventh of the bench views, rendered once.
const std::vector<Frame>& Frames() {
  static const std::vector<Frame> frames = [] {
    display::Display screen;
    auto run = bench::StartEngineOn(screen);
    std::vector<Frame> rendered;
    const std::vector<bench::View> views = bench::FixedViews(run->state->world);
    for (size_t i = 0; i < views.size(); i += 7) {
      run->state->player.playerX = static_cast<int16_t>(views[i].x);
      run->state->player.playerY = static_cast<int16_t>(views[i].y);
      run->state->player.viewAngle = static_cast<int16_t>(views[i].angle);
      render::RenderView(run->View(), run->state->player.viewAngle);
      rendered.push_back(
          {std::vector<uint8_t>(screen.FrameBuffer(), screen.FrameBuffer() + display::kFrameBytes),
           screen.Registers()});
    }
    return rendered;
  }();
  return frames;
}

// A fresh directory for one benchmark's files, removed at the end.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "torveld-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// --- libpng, one writer per frame, into memory ---------------------------------

struct LibpngSettings {
  bool fast;  // level 1, Z_RLE, the Up filter; otherwise libpng's defaults
};

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void FlushNothing(png_structp) {}

bool EncodeWithLibpng(const Frame& frame, LibpngSettings settings, std::vector<uint8_t>& out) {
  png_color colours[256];
  for (int i = 0; i < 256; ++i) {
    colours[i] = {display::WidenComponent(frame.palette[i].red),
                  display::WidenComponent(frame.palette[i].green),
                  display::WidenComponent(frame.palette[i].blue)};
  }
  png_bytep rows[display::kScreenHeight];
  for (int y = 0; y < display::kScreenHeight; ++y) {
    rows[y] = const_cast<png_bytep>(frame.pixels.data() + y * display::kScreenWidth);
  }
  out.clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, AppendToVector, FlushNothing);
  if (settings.fast) {
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  }
  png_set_IHDR(png, info, display::kScreenWidth, display::kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, 256);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The mean file size over all the frames, beside the time.
template <typename Encode>
void CountBytes(benchmark::State& state, const std::vector<Frame>& frames, Encode encode) {
  double bytes = 0;
  for (const Frame& frame : frames) bytes += static_cast<double>(encode(frame));
  state.counters["bytes"] = bytes / static_cast<double>(frames.size());
}

void BM_EncodeFrameLibpng(benchmark::State& state, LibpngSettings settings) {
  const std::vector<Frame>& frames = Frames();
  std::vector<uint8_t> out;
  size_t next = 0;
  for (auto _ : state) {
    if (!EncodeWithLibpng(frames[next], settings, out)) state.SkipWithError("libpng failed");
    next = next + 1 == frames.size() ? 0 : next + 1;
    benchmark::DoNotOptimize(out.data());
  }
  CountBytes(state, frames, [&](const Frame& frame) {
    EncodeWithLibpng(frame, settings, out);
    return out.size();
  });
  state.SetLabel(std::string(bench::WorldName()) + ", " + std::to_string(frames.size()) + " views");
}
BENCHMARK_CAPTURE(BM_EncodeFrameLibpng, before_default_settings, LibpngSettings{false})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_EncodeFrameLibpng, fast_settings_new_writer_per_frame, LibpngSettings{true})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// --- the program's encoder: the fast settings on one reused compressor ----------

void BM_EncodeFrameReusedCompressor(benchmark::State& state) {
  const std::vector<Frame>& frames = Frames();
  capture::PngEncoder encoder;
  auto encode = [&encoder](const Frame& frame) -> const std::vector<uint8_t>& {
    return encoder.Encode(frame.pixels.data(), display::kScreenWidth, display::kScreenHeight,
                          frame.palette);
  };
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(encode(frames[next]).data());
    next = next + 1 == frames.size() ? 0 : next + 1;
  }
  CountBytes(state, frames, [&](const Frame& frame) { return encode(frame).size(); });
  state.SetLabel(std::string(bench::WorldName()) + ", " + std::to_string(frames.size()) + " views");
}
BENCHMARK(BM_EncodeFrameReusedCompressor)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// --- whole captures of kCaptureFrames frames into a directory --------------------

// The frames one after another on the drawing thread, libpng's defaults,
// each through a temporary file and a rename: the capture as it was.
void BM_CaptureOneByOneAsBefore(benchmark::State& state) {
  const std::vector<Frame>& frames = Frames();
  ScratchDirectory scratch;
  std::vector<uint8_t> out;
  files::WriteOptions options;
  options.replace = true;
  options.sync = false;
  for (auto _ : state) {
    for (int n = 0; n < kCaptureFrames; ++n) {
      const Frame& frame = frames[static_cast<size_t>(n) % frames.size()];
      const std::string path = scratch.path() + "/" + capture::FrameFileName(n);
      if (!EncodeWithLibpng(frame, LibpngSettings{false}, out)) {
        state.SkipWithError("a frame was not encoded");
      }
      try {
        files::WriteFileAtomically(
            path, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()), options);
      } catch (const files::FileError& error) {
        state.SkipWithError(error.what());
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kCaptureFrames);
}
BENCHMARK(BM_CaptureOneByOneAsBefore)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// Through the sink: arg 0 is the number of workers (0: the default), arg 1
// is 1 when every frame is the same.
void BM_CaptureThroughTheSink(benchmark::State& state) {
  const std::vector<Frame>& frames = Frames();
  const int workers = state.range(0) == 0 ? capture::PngFrameSink::DefaultWorkers()
                                          : static_cast<int>(state.range(0));
  const bool allEqual = state.range(1) != 0;
  ScratchDirectory scratch;
  // A new directory for each capture, as a run's --frames is: the sink
  // never replaces a frame, and a name taken is one that appeared meanwhile.
  int capture = 0;
  for (auto _ : state) {
    const std::string into = scratch.path() + "/capture-" + std::to_string(capture++);
    try {
      capture::PngFrameSink sink(into, workers);
      for (int n = 0; n < kCaptureFrames; ++n) {
        const Frame& frame = allEqual ? frames[0] : frames[static_cast<size_t>(n) % frames.size()];
        sink.Add(frame.pixels.data(), frame.palette);
      }
      sink.Finish();
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      break;
    }
    state.PauseTiming();
    std::error_code ignored;
    std::filesystem::remove_all(into, ignored);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCaptureFrames);
  state.SetLabel(std::to_string(workers) + (workers == 1 ? " worker" : " workers") +
                 (allEqual ? ", equal frames" : ", distinct frames"));
}
BENCHMARK(BM_CaptureThroughTheSink)
    ->ArgNames({"workers", "equal"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// --- the whole program: a 5,000-key walk, headless ------------------------------

// Forward steps most of all, turns both ways, a step back now and then, as
// one walks through the world; the same keys on every run.
std::string Walk() {
  const char keys[] = "8886642";
  std::string walk;
  uint32_t state = 15;
  for (int i = 0; i < 5000; ++i) {
    state = state * 1664525u + 1013904223u;
    walk += keys[(state >> 16) % 7];
  }
  return walk;
}

// Arg 0 is 1 for --frames into a new directory, 0 for the walk alone.
void BM_WalkOf5000Keys(benchmark::State& state) {
  const bool capture = state.range(0) != 0;
  ScratchDirectory scratch;
  bench::WriteWorld(scratch.path());
  const std::string frames = scratch.path() + "/frames";
  std::vector<std::string> arguments = {"--headless", "-C", scratch.path(), "--keys", Walk()};
  if (capture) arguments.insert(arguments.end(), {"--frames", frames});
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(frames);
    state.ResumeTiming();
    if (!bench::RunTorveld(arguments)) {
      state.SkipWithError("torveld did not end normally");
      break;
    }
  }
  state.SetLabel(std::string(bench::WorldName()) + (capture ? ", --frames" : ", no frames"));
}
BENCHMARK(BM_WalkOf5000Keys)
    ->ArgName("frames")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace
