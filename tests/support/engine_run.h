// What a run owns, for tests that drive the engine's pieces directly: a
// screen, a keyboard and the engine's state as start-up allocates it, and the
// view cache. Nothing of it is global, so a test sets up as many as it likes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/display.h"
#include "engine/engine_state.h"
#include "input/keyboard.h"
#include "render/ray_caster.h"

namespace torveld::testing {

struct EngineRun {
  // `keys`: the key texts the keyboard delivers before it is exhausted.
  explicit EngineRun(std::vector<std::string> keys = {});

  // What a frame of this run is cast from and painted onto.
  render::View View() { return {screen, world, tables, player, cache}; }

  display::Display screen;
  std::unique_ptr<input::Keyboard> keyboard;
  std::unique_ptr<engine::State> state = engine::AllocateState();
  engine::World& world = state->world;
  engine::Player& player = state->player;
  engine::AngleTables& tables = state->tables;
  render::ViewCache cache;
};

// A fixture with one EngineRun, its screen in the graphics mode, and the
// state's members under their own names.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest() { screen.EnterGraphicsMode(); }

  render::View View() { return run.View(); }

  EngineRun run;
  display::Display& screen = run.screen;
  engine::World& world = run.world;
  engine::Player& player = run.player;
  engine::AngleTables& tables = run.tables;
  int16_t& viewAngle = player.viewAngle;
  int16_t& playerX = player.playerX;
  int16_t& playerY = player.playerY;
  float& moveX = player.moveX;
  float& moveY = player.moveY;
  int16_t& playerCellX = player.playerCellX;
  int16_t& playerCellY = player.playerCellY;
  int16_t& playerOffsetX = player.playerOffsetX;
  int16_t& playerOffsetY = player.playerOffsetY;
  int16_t* const mapGrid = world.mapGrid;
  uint8_t* const textureImage = world.textureImage;
  float* const TangentTable = tables.TangentTable;
  float* const CotangentTable = tables.CotangentTable;
  float* const YAdvanceTable = tables.YAdvanceTable;
  float* const XAdvanceTable = tables.XAdvanceTable;
  float* const ColumnScaleTable = tables.ColumnScaleTable;
  float* const SecantTable = tables.SecantTable;
  float* const CosecantTable = tables.CosecantTable;
};

}  // namespace torveld::testing
