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
#include "render/column_drawer.h"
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

void PrintTitles() {
  PrintAt(1, 1, format::kTitleColour, kFirstTitleLine);
  PrintAt(2, 5, format::kSecondTitleColour, kSecondTitleLine);
  PrintAt(24, 3, format::kTitleColour, kHelpLine);
}

void ShowWaitMessage() {
  PrintAt(12, 3, format::kWaitMessageColour, kWaitMessage);
}

// The world file `name` in `directory`, or the one file there whose name is
// `name` in another case (standard error says which). Two such files are
// an error: which of them was meant cannot be told.
std::string InDirectory(const std::string& directory, const char* name) {
  const bool palette = std::string_view(name) == "TEXTURE.PAL";
  std::string note;
  std::string path = world::LocateWorldFile(directory, name, &note,
                                            palette ? kPathFileAccessError : kFileNotFound);
  if (!note.empty()) std::fputs(note.c_str(), stderr);
  return path;
}

// A loader's run-time error names the file it was loading.
template <typename Loader>
void LoadFile(const std::string& path, Loader load) {
  try {
    load(path);
  } catch (RunTimeError& error) {
    error.SetPathIfUnknown(path);
    throw;
  }
}

// The walking direction counts a full turn as 6.28 radians, not the 2 pi of
// the angle tables, so it lags the view slightly.
Real StepAngle() {
  return Divide(IntToReal(viewAngle), IntToReal(kAngleFull)) * static_cast<Real>(kMoveFullTurn);
}

void StepForward() {
  Real t = StepAngle();
  moveX = StoreSingle(CosReal(t) * kStepLength);
  t = StepAngle();
  moveY = StoreSingle(SinReal(t) * kStepLength);
}

void StepBack() {
  Real t = StepAngle();
  moveX = StoreSingle(-(CosReal(t) * kStepLength));
  t = StepAngle();
  moveY = StoreSingle(-(SinReal(t) * kStepLength));
}

// The view, then the notifications that it is complete: the display shows it,
// the frame sinks take it.
void DrawFrame() {
  render::RenderView(viewAngle);
  display::screen->FrameComplete();
  if (frameDrawn) frameDrawn();
}

}  // namespace

void StartUp(const std::string& directory) {
  AllocateArrays();
  display::screen->EnterGraphicsMode();
  render::InstallColumnRoutine();
  LoadFile(InDirectory(directory, "TEXTURE.PAL"), world::LoadPalette);
  PrintTitles();
  LoadFile(InDirectory(directory, "MAP.DAT"), world::LoadMap);
  LoadFile(InDirectory(directory, "TEXTURE.DAT"), world::LoadTextures);
  showWaitMessage = ShowWaitMessage;
  BuildTables();
  // 16-bit arithmetic with the fixed factor 64.
  playerX = Add16(Mul16(startColumn, 64), 32);
  playerY = Add16(Mul16(startRow, 64), 32);
  viewAngle = kAngleQuarter;
  moveX = 0.0f;
  moveY = 0.0f;
  DrawFrame();
}

bool Step(const std::string& keyText) {
  if (keyText == kEscapeKey) {
    ExitSequence();
    return false;
  }
  ActOnKey(keyText);
  ApplyMove();
  DrawFrame();
  return true;
}

std::optional<std::string> NextKeyText() {
  for (;;) {
    std::string key = input::keyboard->PollKey();
    if (!key.empty()) return key;
    if (input::keyboard->Exhausted()) return std::nullopt;
    input::keyboard->WaitForKey();
  }
}

void ActOnKey(const std::string& keyText) {
  if (keyText == "4") {
    viewAngle = Sub16(viewAngle, kTurnStep);
    if (kAngleZero > viewAngle) viewAngle = Add16(viewAngle, kAngleFull);
  } else if (keyText == "6") {
    // Wraps only above 1920: turning right from 1890 gives 1920, not 0.
    viewAngle = Add16(viewAngle, kTurnStep);
    if (viewAngle > kAngleFull) viewAngle = Sub16(viewAngle, kAngleFull);
  } else if (keyText == "8") {
    StepForward();
  } else if (keyText == "2") {
    StepBack();
  }
}

LoopEnd MainLoop(const std::function<void(const std::string&)>& keyTaken) {
  for (;;) {
    std::optional<std::string> key = NextKeyText();
    if (!key) return LoopEnd::kEndOfInput;
    if (keyTaken) keyTaken(*key);
    if (!Step(*key)) return LoopEnd::kEscape;
  }
}

void ExitSequence() {
  display::screen->EnterTextMode();
  display::screen->SetTextWidth80();
  display::screen->ClearTextScreen();
  ReleaseArrays();
  render::ReleaseViewTables();
}

}  // namespace torveld::run
