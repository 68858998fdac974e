// ParseMap on arbitrary bytes. Every input loads or ends with a run-time
// error; after a load every cell holds 0..9, the frame of row 0 and column 0
// stays open, and the start marker lies within the map. LoadMap of a file
// holding the same bytes gives the same world or the same error.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/engine_state.h"
#include "engine/runtime_error.h"
#include "fuzz/fuzz_support.h"
#include "world/map_file.h"

using namespace torveld;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::ScratchFile("MAP.DAT");
  fuzz::WriteWholeFile(path, fuzz::Bytes(data, size));
  static const auto world = std::make_unique<engine::World>();
  static const auto fromFile = std::make_unique<engine::World>();
  *world = engine::World{};
  *fromFile = engine::World{};
  int parseError = 0, loadError = 0;
  try {
    world::ParseMap(fuzz::Bytes(data, size), path, *world);
  } catch (const engine::RunTimeError& error) {
    parseError = error.number();
  }
  try {
    world::LoadMap(path, *fromFile);
  } catch (const engine::RunTimeError& error) {
    loadError = error.number();
  }
  fuzz::Require(parseError == loadError, "the bytes and the file fail alike");
  fuzz::Require(std::memcmp(world->mapGrid, fromFile->mapGrid, sizeof world->mapGrid) == 0 &&
                    world->startColumn == fromFile->startColumn &&
                    world->startRow == fromFile->startRow,
                "the bytes and the file load alike");
  if (parseError != 0) {
    fuzz::Require(parseError == engine::kInputPastEnd, "a map's only failure is 62");
    return 0;
  }
  for (int y = 0; y < engine::kGridArraySide; ++y) {
    for (int x = 0; x < engine::kGridArraySide; ++x) {
      int16_t cell = world->mapGrid[y * engine::kGridArraySide + x];
      fuzz::Require(cell >= 0 && cell <= 9, "cells hold 0..9");
      if (x == 0 || y == 0) fuzz::Require(cell == 0, "row 0 and column 0 stay 0");
    }
  }
  fuzz::Require(world->startColumn >= 0 && world->startColumn <= 16 && world->startRow >= 0 &&
                    world->startRow <= 16,
                "the start marker lies in the map");
  return 0;
}
