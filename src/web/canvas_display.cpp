#include "web/canvas_display.h"

#include <emscripten.h>
#include <wasm_simd128.h>

#include <algorithm>
#include <cstring>

namespace torveld::web {

// The page's painter (page.js): takes the 320 x 200 RGBA picture at `rgba`.
EM_JS(void, torveld_paint_canvas, (const uint8_t* rgba), {
  if (Module.paintCanvas) Module.paintCanvas(rgba);
});

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;

uint32_t WordOf(const std::array<uint8_t, 4>& rgba) {
  return uint32_t{rgba[0]} | uint32_t{rgba[1]} << 8 | uint32_t{rgba[2]} << 16 |
         uint32_t{rgba[3]} << 24;
}

}  // namespace

void CanvasDisplay::EnterGraphicsMode() {
  Display::EnterGraphicsMode();
  coloursCurrent_ = false;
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

void CanvasDisplay::WritePort(uint16_t port, uint8_t value) {
  Display::WritePort(port, value);
  coloursCurrent_ = false;
}

void CanvasDisplay::ShowFrame() {
  Present();
  ++frames_;
}

// The DAC looks the index up through the pixel mask: the word of index i is
// the colour of register i & mask.
void CanvasDisplay::MakeColours() {
  for (size_t i = 0; i < colours_.size(); ++i) {
    const display::PaletteEntry& entry = Registers()[i];
    colours_[i] = {display::WidenComponent(entry.red), display::WidenComponent(entry.green),
                   display::WidenComponent(entry.blue), 255};
  }
  for (size_t i = 0; i < lookUp_.size(); ++i) lookUp_[i] = WordOf(colours_[i & PixelMask()]);
  pictureColours_ = colours_;
  pictureLookUp_ = lookUp_;
  pictureMask_ = PixelMask();
  coloursCurrent_ = true;
}

void CanvasDisplay::Present() {
  shownGraphics_ = CurrentMode() == display::Mode::kGraphics;
  if (!shownGraphics_) {
    // The text screens of the way out are blank: black.
    colours_.fill({0, 0, 0, 255});
    coloursCurrent_ = false;
    rgba_.fill(kOpaqueBlack);
    rgbaIsPicture_ = false;
  } else {
    if (!coloursCurrent_) {
      MakeColours();
      rgbaIsPicture_ = false;
    }
    // Only the runs of 16 pixels that changed since the last picture go
    // through the table again: from frame to frame most of the ceiling and
    // the floor, and the rows outside the view, stay as they were.
    const uint8_t* frame = FrameBuffer();
    uint8_t* kept = pictureFrame_.data();
    const uint32_t* lookUp = lookUp_.data();
    uint32_t* out = rgba_.data();
    for (int i = 0; i < display::kFrameBytes; i += 16) {
      const v128_t now = wasm_v128_load(frame + i);
      if (rgbaIsPicture_ && !wasm_v128_any_true(wasm_v128_xor(now, wasm_v128_load(kept + i)))) {
        continue;
      }
      wasm_v128_store(kept + i, now);
      if (wasm_i8x16_all_true(
              wasm_i8x16_eq(now, wasm_i8x16_splat(static_cast<int8_t>(frame[i]))))) {
        const v128_t word = wasm_i32x4_splat(static_cast<int32_t>(lookUp[frame[i]]));
        for (int j = i; j < i + 16; j += 4) wasm_v128_store(out + j, word);  // one colour
        continue;
      }
      for (int j = i; j < i + 16; ++j) out[j] = lookUp[frame[j]];
    }
    rgbaIsPicture_ = true;
  }
  torveld_paint_canvas(reinterpret_cast<const uint8_t*>(rgba_.data()));
}

void CanvasDisplay::Mask(const uint8_t* indices, uint8_t mask, uint8_t* out) {
  for (int i = 0; i < display::kFrameBytes; ++i) out[i] = indices[i] & mask;
}

const uint8_t* CanvasDisplay::ShownIndices() {
  if (shownGraphics_) {
    Mask(pictureFrame_.data(), pictureMask_, shown_.data());
  } else {
    shown_.fill(0);
  }
  return shown_.data();
}

const uint8_t* CanvasDisplay::PictureIndices() {
  Mask(pictureFrame_.data(), pictureMask_, pictureIndices_.data());
  return pictureIndices_.data();
}

const uint8_t* CanvasDisplay::PictureRgba() {
  for (int i = 0; i < display::kFrameBytes; ++i) pictureRgba_[i] = pictureLookUp_[pictureFrame_[i]];
  return reinterpret_cast<const uint8_t*>(pictureRgba_.data());
}

}  // namespace torveld::web
