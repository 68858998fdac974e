#include "bench_world.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/main_loop.h"
#include "engine/engine_state.h"
#ifdef TORVELD_HAVE_SAMPLE_WORLD
#include "sample_world.h"
#endif

namespace torveld::bench {

namespace {

#ifndef TORVELD_HAVE_SAMPLE_WORLD
// Rooms of several wall values joined by corridors, the start in the middle.
constexpr const char* kMapRows[16] = {
    "1111111111111111", "1000020000300001", "1011020110300101", "1010000010000101",
    "1010444010555101", "1000400000005001", "1220400A00005331", "1000400000005001",
    "1010444060555101", "1010000060000101", "1011030000220101", "1000030770200001",
    "1666000000000991", "1000088008800001", "1000000000000001", "1111111111111111"};

std::string BuiltInMap() {
  std::string map;
  for (const char* row : kMapRows) map += std::string(row) + "\r\n";
  return map;
}

std::string BuiltInPalette() {
  std::string palette;
  for (int e = 0; e < 256; ++e) {
    palette += static_cast<char>(e & 63);
    palette += static_cast<char>((e * 5) & 63);
    palette += static_cast<char>((e >> 2) & 63);
  }
  return palette;
}

std::string BuiltInTextures() {
  std::string file = {'\xFD', '\x00', '\xA0', '\x00', '\x00', '\x00', '\xE0'};
  for (int t = 0; t < 14; ++t) {
    for (int c = 0; c < 64; ++c) {
      for (int r = 0; r < 64; ++r) file += static_cast<char>((t * 16 + ((c ^ r) & 15)) & 0xFF);
    }
  }
  return file;
}
#endif

}  // namespace

std::vector<std::pair<std::string, std::string>> WorldFiles() {
#ifdef TORVELD_HAVE_SAMPLE_WORLD
  std::vector<std::pair<std::string, std::string>> files;
  for (const tool::WorldFile& file : tool::SampleWorld()) files.emplace_back(file.name, file.bytes);
  return files;
#else
  return {{"MAP.DAT", BuiltInMap()},
          {"TEXTURE.PAL", BuiltInPalette()},
          {"TEXTURE.DAT", BuiltInTextures()}};
#endif
}

const char* WorldName() {
#ifdef TORVELD_HAVE_SAMPLE_WORLD
  return "sample world";
#else
  return "built-in world";
#endif
}

void WriteWorld(const std::string& directory) {
  std::filesystem::create_directories(directory);
  for (const auto& [name, bytes] : WorldFiles()) {
    std::ofstream out(std::filesystem::path(directory) / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + name + " in " + directory);
  }
}

std::unique_ptr<app::Session> StartEngineOn(display::Display& screen) {
  char pattern[] = "/tmp/torveld-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a temporary directory");
  const std::string directory = pattern;
  WriteWorld(directory);
  auto session = std::make_unique<app::Session>(screen);
  app::StartUp(directory);
  std::filesystem::remove_all(directory);
  return session;
}

std::vector<View> FixedViews() {
  std::vector<View> views;
  for (int y = 1; y <= 16; ++y) {
    for (int x = 1; x <= 16; ++x) {
      if (engine::mapGrid[y * engine::kGridArraySide + x] != 0) continue;
      for (int angle = 0; angle < 1920; angle += 60)
        views.push_back({x * 64 + 32, y * 64 + 32, angle});
    }
  }
  return views;
}

}  // namespace torveld::bench
