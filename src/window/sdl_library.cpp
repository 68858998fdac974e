#include "window/sdl_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace torveld::window {
namespace {

SdlLibrary table{};
bool loaded = false;

// One function from the library into its slot; false names what is missing.
template <typename Function>
bool Take(void* library, const char* name, Function& slot, std::string* why) {
  slot = reinterpret_cast<Function>(dlsym(library, name));
  if (slot != nullptr) return true;
  *why = std::string(kSdlLibraryFile) + " has no " + name;
  return false;
}

// Fills *found from the library, in the table's order.
bool TakeAll(void* library, SdlLibrary* found, std::string* why) {
// The member's name gives the SDL function's name, so the two cannot differ.
#define TORVELD_TAKE(member) Take(library, "SDL_" #member, found->member, why)
  return TORVELD_TAKE(getenv) && TORVELD_TAKE(GetError) && TORVELD_TAKE(SetHint) &&
         TORVELD_TAKE(InitSubSystem) && TORVELD_TAKE(QuitSubSystem) && TORVELD_TAKE(Quit) &&
         TORVELD_TAKE(GetNumVideoDrivers) && TORVELD_TAKE(GetVideoDriver) &&
         TORVELD_TAKE(GetDisplayBounds) && TORVELD_TAKE(GetDisplayUsableBounds) &&
         TORVELD_TAKE(GetTicks64) && TORVELD_TAKE(CreateWindow) && TORVELD_TAKE(DestroyWindow) &&
         TORVELD_TAKE(ShowWindow) && TORVELD_TAKE(GetWindowSize) && TORVELD_TAKE(SetWindowSize) &&
         TORVELD_TAKE(SetWindowPosition) && TORVELD_TAKE(SetWindowMinimumSize) &&
         TORVELD_TAKE(GetWindowDisplayIndex) && TORVELD_TAKE(GetWindowFlags) &&
         TORVELD_TAKE(SetWindowFullscreen) && TORVELD_TAKE(SetWindowTitle) &&
         TORVELD_TAKE(SetWindowBordered) && TORVELD_TAKE(GetWindowPosition) &&
         TORVELD_TAKE(GetWindowWMInfo) && TORVELD_TAKE(CreateRenderer) &&
         TORVELD_TAKE(DestroyRenderer) && TORVELD_TAKE(GetRendererOutputSize) &&
         TORVELD_TAKE(RenderTargetSupported) && TORVELD_TAKE(SetRenderTarget) &&
         TORVELD_TAKE(SetRenderDrawColor) && TORVELD_TAKE(RenderClear) &&
         TORVELD_TAKE(RenderCopy) && TORVELD_TAKE(RenderPresent) && TORVELD_TAKE(CreateTexture) &&
         TORVELD_TAKE(DestroyTexture) && TORVELD_TAKE(SetTextureScaleMode) &&
         TORVELD_TAKE(LockTexture) && TORVELD_TAKE(UnlockTexture) && TORVELD_TAKE(StartTextInput) &&
         TORVELD_TAKE(PollEvent) && TORVELD_TAKE(WaitEventTimeout) && TORVELD_TAKE(PushEvent) &&
         TORVELD_TAKE(IsGameController) && TORVELD_TAKE(JoystickNameForIndex) &&
         TORVELD_TAKE(GameControllerOpen) && TORVELD_TAKE(GameControllerClose) &&
         TORVELD_TAKE(GameControllerGetJoystick) && TORVELD_TAKE(JoystickInstanceID);
#undef TORVELD_TAKE
}

}  // namespace

void LoadSdl() {
  if (loaded) return;
  // Local: SDL's names stay out of the program's own symbol lookup.
  void* library = dlopen(kSdlLibraryFile, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // The loader's message names the file and what is wrong with it.
    const char* error = dlerror();
    throw std::runtime_error(std::string("SDL2 cannot be loaded: ") +
                             (error != nullptr ? error : kSdlLibraryFile));
  }
  SdlLibrary found{};
  std::string why;
  if (!TakeAll(library, &found, &why)) {
    dlclose(library);
    throw std::runtime_error(why);
  }
  // The library stays open for the rest of the run: a later window needs it
  // again, and SDL keeps state of its own between windows.
  table = found;
  loaded = true;
}

const SdlLibrary& sdl() {
  return table;
}

}  // namespace torveld::window
