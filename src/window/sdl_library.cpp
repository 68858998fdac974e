#include "window/sdl_library.h"

#include "process/shared_library.h"

namespace torveld::window {
namespace {

SdlLibrary table{};
bool loaded = false;

}  // namespace

void LoadSdl() {
  if (loaded) return;
  process::SharedLibrary library({kSdlLibraryFile, "SDL2"});
  SdlLibrary found{};
// The member's name gives the SDL function's name, so the two cannot differ.
#define TORVELD_TAKE(member) library.Take("SDL_" #member, found.member)
  TORVELD_TAKE(getenv);
  TORVELD_TAKE(GetError);
  TORVELD_TAKE(SetHint);
  TORVELD_TAKE(InitSubSystem);
  TORVELD_TAKE(QuitSubSystem);
  TORVELD_TAKE(Quit);
  TORVELD_TAKE(GetNumVideoDrivers);
  TORVELD_TAKE(GetVideoDriver);
  TORVELD_TAKE(GetDisplayBounds);
  TORVELD_TAKE(GetDisplayUsableBounds);
  TORVELD_TAKE(GetTicks64);
  TORVELD_TAKE(CreateWindow);
  TORVELD_TAKE(DestroyWindow);
  TORVELD_TAKE(ShowWindow);
  TORVELD_TAKE(GetWindowSize);
  TORVELD_TAKE(SetWindowSize);
  TORVELD_TAKE(SetWindowPosition);
  TORVELD_TAKE(SetWindowMinimumSize);
  TORVELD_TAKE(GetWindowDisplayIndex);
  TORVELD_TAKE(GetWindowFlags);
  TORVELD_TAKE(SetWindowFullscreen);
  TORVELD_TAKE(SetWindowTitle);
  TORVELD_TAKE(SetWindowBordered);
  TORVELD_TAKE(GetWindowPosition);
  TORVELD_TAKE(GetWindowWMInfo);
  TORVELD_TAKE(CreateRenderer);
  TORVELD_TAKE(DestroyRenderer);
  TORVELD_TAKE(GetRendererOutputSize);
  TORVELD_TAKE(RenderTargetSupported);
  TORVELD_TAKE(SetRenderTarget);
  TORVELD_TAKE(SetRenderDrawColor);
  TORVELD_TAKE(RenderClear);
  TORVELD_TAKE(RenderCopy);
  TORVELD_TAKE(RenderPresent);
  TORVELD_TAKE(CreateTexture);
  TORVELD_TAKE(DestroyTexture);
  TORVELD_TAKE(SetTextureScaleMode);
  TORVELD_TAKE(LockTexture);
  TORVELD_TAKE(UnlockTexture);
  TORVELD_TAKE(StartTextInput);
  TORVELD_TAKE(PollEvent);
  TORVELD_TAKE(WaitEventTimeout);
  TORVELD_TAKE(PushEvent);
  TORVELD_TAKE(IsGameController);
  TORVELD_TAKE(JoystickNameForIndex);
  TORVELD_TAKE(GameControllerOpen);
  TORVELD_TAKE(GameControllerClose);
  TORVELD_TAKE(GameControllerGetJoystick);
  TORVELD_TAKE(JoystickInstanceID);
#undef TORVELD_TAKE
  // The library stays open for the rest of the run: a later window needs it
  // again, and SDL keeps state of its own between windows.
  library.Keep();
  table = found;
  loaded = true;
}

const SdlLibrary& sdl() {
  return table;
}

}  // namespace torveld::window
