/*
 * Turns the sample world into files on disk, starts an engine session from them, and lists
 * viewpoints from a loaded map grid.
 */
#include "bench/bench_world.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/engine_state.h"
#include "run/main_loop.h"
#include "sample/sample_world.h"

namespace torveld::bench {

std::vector<std::pair<std::string, std::string>> WorldFiles() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const sample::WorldFile& file : sample::SampleWorld())
    files.emplace_back(file.name, file.bytes);
  return files;
}

const char* WorldName() {
  return "sample world";
}

void WriteWorld(const std::string& directory) {
  std::filesystem::create_directories(directory);
  for (const auto& [name, bytes] : WorldFiles()) {
    std::ofstream out(std::filesystem::path(directory) / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so it is caught here too.
    if (!out) throw std::runtime_error("cannot write " + name + " in " + directory);
  }
}

std::unique_ptr<run::Session> StartEngineOn(display::Display& screen) {
  // mkdtemp overwrites the X's in place, so this must be a writable array.
  char pattern[] = "/tmp/torveld-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a temporary directory");
  const std::string directory = pattern;
  WriteWorld(directory);
  auto session = std::make_unique<run::Session>(screen);
  run::StartUp(*session, directory);
  // StartUp has run by now; the session must not need these files afterwards.
  std::filesystem::remove_all(directory);
  return session;
}

std::vector<View> FixedViews(const engine::World& world) {
  std::vector<View> views;
  for (int y = 1; y <= 16; ++y) {
    for (int x = 1; x <= 16; ++x) {
      // Nonzero cells are skipped; an open one gives 1920 / 60 = 32 views, so x = 3, y = 1 yields
      // 32 at (224, 96).
      if (world.mapGrid[y * engine::kGridArraySide + x] != 0) continue;
      for (int angle = 0; angle < 1920; angle += 60)
        views.push_back({x * 64 + 32, y * 64 + 32, angle});
    }
  }
  return views;
}

}  // namespace torveld::bench
