// SDL2, opened only when a window is to be opened. The program does not link
// the library: a headless run, --version and the world tool never pay for
// loading it and the fifty libraries it brings (X11, Wayland, sound, D-Bus).
// The SDL headers still give the types, constants and macros; the functions
// come through this table, each member named after its SDL function.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

namespace torveld::window {

struct SdlLibrary {
  // The window system.
  decltype(&SDL_getenv) getenv;
  decltype(&SDL_GetError) GetError;
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_Quit) Quit;
  decltype(&SDL_GetNumVideoDrivers) GetNumVideoDrivers;
  decltype(&SDL_GetVideoDriver) GetVideoDriver;
  decltype(&SDL_GetDisplayBounds) GetDisplayBounds;
  decltype(&SDL_GetDisplayUsableBounds) GetDisplayUsableBounds;
  decltype(&SDL_GetTicks64) GetTicks64;
  // The window.
  decltype(&SDL_CreateWindow) CreateWindow;
  decltype(&SDL_DestroyWindow) DestroyWindow;
  decltype(&SDL_ShowWindow) ShowWindow;
  decltype(&SDL_GetWindowSize) GetWindowSize;
  decltype(&SDL_SetWindowSize) SetWindowSize;
  decltype(&SDL_SetWindowPosition) SetWindowPosition;
  decltype(&SDL_SetWindowMinimumSize) SetWindowMinimumSize;
  decltype(&SDL_GetWindowDisplayIndex) GetWindowDisplayIndex;
  decltype(&SDL_GetWindowFlags) GetWindowFlags;
  decltype(&SDL_SetWindowFullscreen) SetWindowFullscreen;
  decltype(&SDL_SetWindowTitle) SetWindowTitle;
  decltype(&SDL_SetWindowBordered) SetWindowBordered;
  decltype(&SDL_GetWindowPosition) GetWindowPosition;
  decltype(&SDL_GetWindowWMInfo) GetWindowWMInfo;
  // The renderer and its textures.
  decltype(&SDL_CreateRenderer) CreateRenderer;
  decltype(&SDL_DestroyRenderer) DestroyRenderer;
  decltype(&SDL_GetRendererOutputSize) GetRendererOutputSize;
  decltype(&SDL_RenderTargetSupported) RenderTargetSupported;
  decltype(&SDL_SetRenderTarget) SetRenderTarget;
  decltype(&SDL_SetRenderDrawColor) SetRenderDrawColor;
  decltype(&SDL_RenderClear) RenderClear;
  decltype(&SDL_RenderCopy) RenderCopy;
  decltype(&SDL_RenderPresent) RenderPresent;
  decltype(&SDL_CreateTexture) CreateTexture;
  decltype(&SDL_DestroyTexture) DestroyTexture;
  decltype(&SDL_SetTextureScaleMode) SetTextureScaleMode;
  decltype(&SDL_LockTexture) LockTexture;
  decltype(&SDL_UnlockTexture) UnlockTexture;
  // Events and typed text.
  decltype(&SDL_StartTextInput) StartTextInput;
  decltype(&SDL_PollEvent) PollEvent;
  decltype(&SDL_WaitEventTimeout) WaitEventTimeout;
  decltype(&SDL_PushEvent) PushEvent;
  // Gamepads, through the game controller interface.
  decltype(&SDL_IsGameController) IsGameController;
  decltype(&SDL_JoystickNameForIndex) JoystickNameForIndex;
  decltype(&SDL_GameControllerOpen) GameControllerOpen;
  decltype(&SDL_GameControllerClose) GameControllerClose;
  decltype(&SDL_GameControllerGetJoystick) GameControllerGetJoystick;
  decltype(&SDL_JoystickInstanceID) JoystickInstanceID;
};

// The file opened: SDL2's run-time name, as the package installs it.
inline constexpr const char kSdlLibraryFile[] = "libSDL2-2.0.so.0";

// Opens SDL2 and takes every function of the table from it, the first time
// it is asked; later calls return at once. A failure (the library missing,
// or a function it lacks) throws std::runtime_error saying which, and leaves
// the table empty, so a later call tries again.
void LoadSdl();

// The table; its functions may be called only after LoadSdl returned.
const SdlLibrary& sdl();

}  // namespace torveld::window
