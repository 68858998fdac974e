// The window: the display device shown in a desktop window.
//
// The screen is shown whenever the system has drawn something worth seeing:
// entering the graphics mode, text (the title lines, the wait message, a
// report) and each complete frame. Between those the window only repaints
// the picture it last showed (exposed, resized, full screen switched), when
// the keyboard takes in the window's events: a repaint is never a new frame,
// and presenting one never handles an event. Presenting does not wait for
// the display's refresh, so a key's frame is on the screen at once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "display/display.h"
#include "display/scaling.h"
#include "window/window_keyboard.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace torveld::window {

struct WindowOptions {
  bool fullscreen = false;
  bool integerScaling = false;
  bool squarePixels = false;
  bool screenshotAspect = false;
  int scale = 0;  // 0 = default size
};

class WindowDisplay : public display::Display {
 public:
  WindowDisplay(SDL_Window* window, SDL_Renderer* renderer, const WindowOptions& options);
  ~WindowDisplay() override;

  WindowKeyboard& Keys() { return keys_; }

  void EnterGraphicsMode() override;
  void EnterTextMode() override;
  void SetTextWidth80() override;
  void ClearTextScreen() override;
  void TextDrawn() override { Present(); }
  bool Watched() const override { return true; }
  // The title becomes "Torveld: LINE". A passing note (a screenshot that
  // failed) goes again at the next success; the last lasting one stays.
  void ShowNote(const std::string& line) override;
  void ShowPassingNote(const std::string& line);
  void ClearPassingNote();

  // Show what the system has drawn: the frame buffer through the palette.
  // The run's frame notification calls it after every frame.
  void Present();
  // Show again what was last presented (the window was exposed or resized).
  void Repaint();
  void ToggleFullscreen();
  bool Fullscreen() const;
  // Full screen on or off. On an X display without a window manager nobody
  // acts on the request, yet the window system's library would take the
  // window to have the desktop's size and the picture would be laid out for
  // a size the window does not have: there the window is made full screen
  // by hand (no border, at the desktop's corner, of the desktop's size,
  // which X grants at once) and put back as it was.
  void SetFullscreen(bool on);
  // Save the screen last presented as the next free torveld-NNNN.png in the
  // current directory. Returns the name; a failure throws, saying why.
  std::string SaveScreenshot();

  // The renderer lost its textures (a device reset): make them anew.
  void ResetTextures();

  // The placement for the window's present size.
  display::ScreenPlacement Placement() const;

 private:
  bool EnsureTextures(const display::ScreenPlacement& placement);
  void DropTextures();
  void Upload();
  void Render();

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  WindowOptions options_;
  WindowKeyboard keys_;
  SDL_Texture* screenTexture_ = nullptr;        // 320 x 200, streaming
  SDL_Texture* intermediateTexture_ = nullptr;  // whole multiple, render target
  display::PixelSize intermediateSize_;
  bool targetsSupported_ = false;
  // What was last presented: the indices, the palette and the mode.
  std::array<uint8_t, display::kFrameBytes> shown_{};
  display::Palette shownPalette_{};
  uint8_t shownMask_ = 0xFF;
  bool shownBlank_ = true;
  int nextScreenshot_ = 0;
  std::string lastingNote_;  // in the title when no passing note is
  // Full screen by hand, and the window's place and size before it.
  bool handFullscreen_ = false;
  display::PixelRect windowed_{};
};

// Opens the window (the window system, the window, its renderer). Throws
// std::runtime_error saying why when no window can be opened.
std::unique_ptr<WindowDisplay> OpenWindow(const WindowOptions& options);

// What to do when the window's display goes away under the run (its X server
// ends): the window system cannot go on, so the program then says so, calls
// `finish` (which puts the run's outputs in place with what they hold) and
// ends with status 1. An empty function for none.
void WhenDisplayLost(std::function<void()> finish);

}  // namespace torveld::window
