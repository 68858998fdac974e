// The browser test's own module (tests/web/web_test.mjs), built beside the
// site and never part of it: the view painter of the page's build
// (WebAssembly's vectors) against the column drawers, inside the browser
// that runs it, on a run of its own started on the sample world.
//
// Random views of the world that run has loaded: its map and random maps
// closed and open with walls of every value the map gives (9 shows texture
// 15, past the texture store), positions across the whole 16-bit range and
// on grid lines, every angle; each drawn by RenderViewReference and by
// RenderViewFast from the same random frame contents, so a pixel written
// outside rows 20..180, or left unwritten inside them, shows; frame bytes
// and run-time error (number, location, text) must be the same. Then slices
// of any shape painted by PaintSlicesReference and PaintSlicesFast: every
// even height from 0 to 32766, odd, negative and huge heights, tops and
// bottoms anywhere, textures and texture columns past the store.
//
// The views are cast from a copy of the run's world and position, onto a
// screen and with a view cache of the check's own.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "display/display.h"
#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#include "render/ray_caster.h"
#include "render/render_testing.h"
#include "run/main_loop.h"
#include "run/session.h"
#include "sample/sample_world.h"
#include "support/random_view.h"

namespace torveld::web {
namespace {

struct Outcome {
  std::vector<uint8_t> frame;
  std::string error;
};

template <typename Draw>
Outcome DrawFrom(display::Display& screen, const std::vector<uint8_t>& start, Draw draw) {
  std::memcpy(screen.FrameBuffer(), start.data(), start.size());
  Outcome outcome;
  try {
    draw();
  } catch (const engine::RunTimeError& error) {
    outcome.error = std::to_string(error.number()) + " " +
                    std::to_string(error.location().segment) + ":" +
                    std::to_string(error.location().offset) + " " + error.Describe();
  }
  outcome.frame.assign(screen.FrameBuffer(), screen.FrameBuffer() + display::kFrameBytes);
  return outcome;
}

// The first pixel where two frames differ, as text; empty when none does.
std::string FirstDifference(const std::vector<uint8_t>& reference,
                            const std::vector<uint8_t>& fast) {
  for (size_t i = 0; i < reference.size(); ++i) {
    if (reference[i] != fast[i]) {
      return "pixel (" + std::to_string(i % 320) + ", " + std::to_string(i / 320) + ") " +
             std::to_string(fast[i]) + " instead of " + std::to_string(reference[i]);
    }
  }
  return {};
}

std::string report;

// The run the views are cast from: start-up on the sample world, written
// into the module's file system.
run::Session& SampleRun() {
  static display::Display screen;
  static std::optional<run::Session> session;
  if (session) return *session;
  const std::string directory = "/check-world";
  ::mkdir(directory.c_str(), 0777);
  for (const sample::WorldFile& file : sample::SampleWorld()) {
    std::FILE* out = std::fopen((directory + "/" + file.name).c_str(), "wb");
    if (out == nullptr) continue;
    std::fwrite(file.bytes.data(), 1, file.bytes.size(), out);
    std::fclose(out);
  }
  session.emplace(screen);
  run::StartUp(*session, directory);
  return *session;
}

}  // namespace
}  // namespace torveld::web

using namespace torveld;

extern "C" {

// `views` random views and `rounds` rounds of 320 random slices from
// `seed`, on the world the run holds. Returns the report as JSON: what was
// compared, how many differed, how many columns the vectors painted, and the
// first difference found.
EMSCRIPTEN_KEEPALIVE const char* torveld_check_painter(uint32_t seed, int views, int rounds) {
  web::report.clear();
  const run::Session* session = nullptr;
  try {
    session = &web::SampleRun();
  } catch (const engine::RunTimeError&) {
    return "{\"error\":\"the sample world does not start\"}";
  }
  if (session->state == nullptr) return "{\"error\":\"no run\"}";
  // On the heap: the page's stack is small.
  const auto world = std::make_unique<engine::World>(session->state->world);
  const auto scratch = std::make_unique<display::Display>();
  scratch->EnterGraphicsMode();
  engine::Player player = session->state->player;
  render::ViewCache cache;
  const render::View view{*scratch, *world, session->state->tables, player, cache};
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> start(display::kFrameBytes);
  std::string first;
  int viewsDiffering = 0, failedViews = 0;
  for (int v = 0; v < views; ++v) {
    if (v > 0 && v % 50 == 0) testing::RandomMap(random, v % 100 == 0, world->mapGrid);
    const testing::RandomView drawn = testing::NextRandomView(random);
    player.playerX = drawn.playerX;
    player.playerY = drawn.playerY;
    const int16_t viewAngle = drawn.viewAngle;
    for (uint8_t& b : start) b = static_cast<uint8_t>(byte(random));
    const web::Outcome reference =
        web::DrawFrom(*scratch, start, [&] { render::RenderViewReference(view, viewAngle); });
    const web::Outcome fast =
        web::DrawFrom(*scratch, start, [&] { render::RenderViewFast(view, viewAngle); });
    if (!reference.error.empty()) ++failedViews;
    std::string difference = web::FirstDifference(reference.frame, fast.frame);
    if (difference.empty() && reference.error != fast.error) {
      difference = "error \"" + fast.error + "\" instead of \"" + reference.error + "\"";
    }
    if (!difference.empty() && viewsDiffering++ == 0) {
      first = "view " + std::to_string(v) + " at (" + std::to_string(player.playerX) + ", " +
              std::to_string(player.playerY) + ") angle " + std::to_string(viewAngle) + ": " +
              difference;
    }
  }

  // Slices of any shape; the first rounds give every even height a column.
  constexpr int kEveryHeightRounds = testing::kEveryHeightRounds;
  int roundsDiffering = 0;
  for (int round = 0; round < kEveryHeightRounds + rounds; ++round) {
    render::ViewSlices slices;
    testing::RandomSlices(random,
                          round < kEveryHeightRounds ? testing::SliceRound::kEveryHeight
                                                     : testing::SliceRound::kAnyShape,
                          round, slices);
    for (uint8_t& b : start) b = static_cast<uint8_t>(byte(random));
    const web::Outcome reference =
        web::DrawFrom(*scratch, start, [&] { render::PaintSlicesReference(view, slices); });
    const web::Outcome fast =
        web::DrawFrom(*scratch, start, [&] { render::PaintSlicesFast(view, slices); });
    const std::string difference = web::FirstDifference(reference.frame, fast.frame);
    if (!difference.empty() && roundsDiffering++ == 0 && first.empty()) {
      first = "slice round " + std::to_string(round) + ": " + difference;
    }
  }
  const uint64_t byDrawers = cache.fastPathCounters.referencePaintedColumns;
  const uint64_t columns =
      320ull * static_cast<uint64_t>(views - failedViews + kEveryHeightRounds + rounds);
  for (char& c : first) {
    if (c == '"' || c == '\\') c = '\'';
  }
  web::report = "{\"views\":" + std::to_string(views) +
                ",\"failedViews\":" + std::to_string(failedViews) +
                ",\"viewsDiffering\":" + std::to_string(viewsDiffering) +
                ",\"sliceRounds\":" + std::to_string(kEveryHeightRounds + rounds) +
                ",\"roundsDiffering\":" + std::to_string(roundsDiffering) +
                ",\"columnsByDrawers\":" + std::to_string(byDrawers) +
                ",\"columnsPainted\":" + std::to_string(columns) + ",\"first\":\"" + first + "\"}";
  return web::report.c_str();
}

}  // extern "C"
