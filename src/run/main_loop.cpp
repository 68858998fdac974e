#include "run/main_loop.h"

#include <cstdio>
#include <string_view>

#include "display/display.h"
#include "engine/angle_tables.h"
#include "engine/engine_state.h"
#include "engine/numeric.h"
#include "engine/runtime_error.h"
#include "format/world_format.h"
#include "input/keyboard.h"
#include "render/column_code.h"
#include "render/ray_caster.h"
#include "run/movement.h"
#include "run/text_overlay.h"
#include "world/file_access.h"
#include "world/map_file.h"
#include "world/palette_file.h"
#include "world/texture_file.h"

namespace torveld::run {

using namespace torveld::engine;

namespace {

void PrintTitles(display::Display& screen) {
  PrintAt(screen, 1, 1, format::kTitleColour, kFirstTitleLine);
  PrintAt(screen, 2, 5, format::kSecondTitleColour, kSecondTitleLine);
  PrintAt(screen, 24, 3, format::kTitleColour, kHelpLine);
}

void ShowWaitMessage(display::Display& screen) {
  PrintAt(screen, 12, 3, format::kWaitMessageColour, kWaitMessage);
}

// The world file `name` through `locate`: its standard error line said,
// the palette's two matches 75, the others' 53.
// The file that stands for `name` in the world, and the note its lookup
// gives (a name in another case), shown unless it is the one `shown` holds
// already.
world::WorldInput Locate(const WorldLocator& locate, const char* name,
                         std::string* shown = nullptr) {
  const bool palette = name == format::kPaletteFileName;
  std::string note;
  world::WorldInput input = locate(name, &note, palette ? kPathFileAccessError : kFileNotFound,
                                   Step::kWorldFileAmbiguous);
  if (!note.empty() && (shown == nullptr || note != *shown)) std::fputs(note.c_str(), stderr);
  if (shown != nullptr) *shown = note;
  return input;
}

// A loader's run-time error names the file it was loading.
template <typename Loader>
void LoadFile(const world::WorldInput& input, Loader load) {
  try {
    load(input);
  } catch (RunTimeError& error) {
    error.SetPathIfUnknown(input.name);
    throw;
  }
}

// A world file found by one name and gone at its open (renamed to another
// case meanwhile) is looked up again before it is missing (53), up to a few
// times: the open fails before anything is read, so nothing is loaded twice,
// and a file that is not there at all costs only the few looks. Bytes (a
// world zip's) do not move.
constexpr int kWorldFileLookups = 8;

template <typename Loader>
void LoadWorldFile(const WorldLocator& locate, const char* name, Loader load) {
  std::string shown;
  for (int lookup = 1;; ++lookup) {
    const world::WorldInput input = Locate(locate, name, &shown);
    try {
      load(input);
      return;
    } catch (RunTimeError& error) {
      error.SetPathIfUnknown(input.name);
      if (error.number() != kFileNotFound || input.kind != world::WorldInput::Kind::kFile ||
          lookup == kWorldFileLookups) {
        throw;
      }
    }
  }
}

// The walking direction counts a full turn as 6.28 radians, not the 2 pi of
// the angle tables, so it lags the view slightly.
Real StepAngle(int16_t viewAngle) {
  return Divide(IntToReal(viewAngle), IntToReal(kAngleFull)) * static_cast<Real>(kMoveFullTurn);
}

void StepForward(Player& player) {
  auto& [viewAngle, playerX, playerY, moveX, moveY, playerCellX, playerCellY, playerOffsetX,
         playerOffsetY] = player;
  Real t = StepAngle(viewAngle);
  moveX = StoreSingle(CosReal(t) * kStepLength);
  t = StepAngle(viewAngle);
  moveY = StoreSingle(SinReal(t) * kStepLength);
}

void StepBack(Player& player) {
  auto& [viewAngle, playerX, playerY, moveX, moveY, playerCellX, playerCellY, playerOffsetX,
         playerOffsetY] = player;
  Real t = StepAngle(viewAngle);
  moveX = StoreSingle(-(CosReal(t) * kStepLength));
  t = StepAngle(viewAngle);
  moveY = StoreSingle(-(SinReal(t) * kStepLength));
}

// The view, then the one notification that it is complete: the backend shows
// it, the frame sinks take it.
void DrawFrame(Session& session) {
  render::RenderView(session.View(), session.state->player.viewAngle);
  if (session.frameDrawn) session.frameDrawn();
}

}  // namespace

void StartUp(Session& session, const std::string& directory) {
  // The world file `name` in `directory`, or the one file there whose name
  // is `name` in another case (standard error says which). Two such files
  // are an error: which of them was meant cannot be told.
  StartUp(session, [&](const char* name, std::string* note, int ambiguousError, StepSite site) {
    return world::WorldInput::File(
        world::LocateWorldFile(directory, name, note, ambiguousError, site));
  });
}

void StartUp(Session& session, const WorldLocator& locate) {
  display::Display& screen = session.screen;
  session.createdPalette.reset();
  session.state = AllocateState();
  State& state = *session.state;
  auto& [viewAngle, playerX, playerY, moveX, moveY, playerCellX, playerCellY, playerOffsetX,
         playerOffsetY] = state.player;
  const int16_t& startColumn = state.world.startColumn;
  const int16_t& startRow = state.world.startRow;
  screen.EnterGraphicsMode();
  render::InstallColumnRoutine(state.columnCode);
  LoadFile(Locate(locate, format::kPaletteFileName.data()), [&](const world::WorldInput& input) {
    world::LoadPalette(input, screen, session.createdPalette);
  });
  PrintTitles(screen);
  LoadWorldFile(locate, format::kMapFileName.data(),
                [&](const world::WorldInput& input) { world::LoadMap(input, state.world); });
  LoadWorldFile(locate, format::kTextureFileName.data(),
                [&](const world::WorldInput& input) { world::LoadTextures(input, state.world); });
  BuildTables(state.tables, [&] { ShowWaitMessage(screen); });
  // The start cell's middle, in 16-bit arithmetic.
  playerX = Add16(Mul16(startColumn, kCellWidth), kCellWidth / 2);
  playerY = Add16(Mul16(startRow, kCellHeight), kCellHeight / 2);
  viewAngle = kAngleQuarter;
  moveX = 0.0f;
  moveY = 0.0f;
  DrawFrame(session);
}

bool Step(Session& session, const std::string& keyText) {
  if (keyText == kEscapeKey) {
    ExitSequence(session);
    return false;
  }
  ActOnKey(session.state->player, keyText);
  ApplyMove(session.state->player, session.state->world);
  DrawFrame(session);
  return true;
}

std::optional<std::string> NextKeyText(input::Keyboard& keyboard) {
  for (;;) {
    std::string key = keyboard.PollKey();
    if (!key.empty()) return key;
    if (keyboard.Exhausted()) return std::nullopt;
    keyboard.WaitForKey();
  }
}

void ActOnKey(Player& player, const std::string& keyText) {
  int16_t& viewAngle = player.viewAngle;
  if (keyText == "4") {
    viewAngle = Sub16(viewAngle, kTurnStep);
    if (kAngleZero > viewAngle) viewAngle = Add16(viewAngle, kAngleFull);
  } else if (keyText == "6") {
    // Wraps only above 1920: turning right from 1890 gives 1920, not 0.
    viewAngle = Add16(viewAngle, kTurnStep);
    if (viewAngle > kAngleFull) viewAngle = Sub16(viewAngle, kAngleFull);
  } else if (keyText == "8") {
    StepForward(player);
  } else if (keyText == "2") {
    StepBack(player);
  }
}

LoopEnd MainLoop(Session& session, const std::function<void(const std::string&)>& keyTaken) {
  for (;;) {
    std::optional<std::string> key = NextKeyText(*session.keyboard);
    if (!key) return LoopEnd::kEndOfInput;
    if (keyTaken) keyTaken(*key);
    if (!Step(session, *key)) return LoopEnd::kEscape;
  }
}

void ExitSequence(Session& session) {
  session.screen.EnterTextMode();
  session.screen.SetTextWidth80();
  session.screen.ClearTextScreen();
  session.state.reset();
  session.viewCache.rowCodes.Release();
}

}  // namespace torveld::run
