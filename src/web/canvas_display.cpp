#include "web/canvas_display.h"

#include <emscripten.h>

#include <algorithm>


namespace torveld::web {

// The page's painter (page.js): takes the 320 x 200 RGBA picture at `rgba`.
EM_JS(void, torveld_paint_canvas, (const uint8_t* rgba), {
  if (Module.paintCanvas) Module.paintCanvas(rgba);
});

void CanvasDisplay::EnterGraphicsMode() {
  Display::EnterGraphicsMode();
  Present();
}

void CanvasDisplay::EnterTextMode() {
  Display::EnterTextMode();
  Present();
}

void CanvasDisplay::SetTextWidth80() {
  Display::SetTextWidth80();
  Present();
}

void CanvasDisplay::ClearTextScreen() {
  Display::ClearTextScreen();
  Present();
}

void CanvasDisplay::ShowFrame() {
  Present();
  ++frames_;
}

void CanvasDisplay::Present() {
  if (CurrentMode() != display::Mode::kGraphics) {
    shown_.fill(0);  // the text screens of the way out are blank: black
    colours_.fill({0, 0, 0, 255});
  } else {
    // The DAC looks the index up through the pixel mask.
    const uint8_t* frame = FrameBuffer();
    for (int i = 0; i < display::kFrameBytes; ++i) shown_[i] = frame[i] & PixelMask();
    for (size_t i = 0; i < colours_.size(); ++i) {
      const display::PaletteEntry& entry = Registers()[i];
      colours_[i] = {display::WidenComponent(entry.red), display::WidenComponent(entry.green),
                     display::WidenComponent(entry.blue), 255};
    }
  }
  for (int i = 0; i < display::kFrameBytes; ++i) {
    std::copy_n(colours_[shown_[i]].data(), 4, rgba_.data() + 4 * i);
  }
  if (CurrentMode() == display::Mode::kGraphics) {
    pictureIndices_ = shown_;
    pictureRgba_ = rgba_;
    pictureColours_ = colours_;
  }
  torveld_paint_canvas(rgba_.data());
}

}  // namespace torveld::web
