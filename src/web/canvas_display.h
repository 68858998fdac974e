// The page's display: the display device shown on a <canvas>.
//
// Like the window, it is the in-memory device plus a way of showing it: on
// entering a mode, on text (the title lines, the wait message, a report) and
// on each complete frame, the screen goes through the palette registers into
// a 320 x 200 RGBA picture, and the page puts that onto its canvas (whole
// multiples nearest-neighbour, then smoothly, as the window does). Between
// those the page only redraws the picture it last had (resized, full screen).
//
// The palette goes through a table of 256 RGBA words, made again only when
// the registers or the pixel mask change; a frame is one look-up per pixel
// that changed into a picture the page's ImageData reads where it lies in
// the module's memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>

#include "display/display.h"

namespace torveld::web {

inline constexpr int kRgbaBytes = display::kFrameBytes * 4;

class CanvasDisplay : public display::Display {
 public:
  void EnterGraphicsMode() override;
  void EnterTextMode() override;
  void SetTextWidth80() override;
  void ClearTextScreen() override;
  void WritePort(uint16_t port, uint8_t value) override;
  void TextDrawn() override { Present(); }
  // The page is watched: a run-time error's report is read there.
  bool Watched() const override { return true; }

  // Show what the system has drawn: the frame buffer through the palette
  // (and the pixel mask); the text screens are black.
  void Present();
  // A complete frame: shown and counted (the run's frame notification).
  void ShowFrame();

  // What the canvas shows: palette indices (after the pixel mask; all 0 on
  // a text screen) and their colours, 8 bits a component, RGBA.
  const uint8_t* ShownIndices();
  const uint8_t* ShownRgba() const { return reinterpret_cast<const uint8_t*>(rgba_.data()); }
  // The RGBA colour of palette index `index` as shown.
  const uint8_t* ColourOf(uint8_t index) const { return colours_[index].data(); }
  // The last picture shown in the graphics mode, for a screenshot: the
  // screen, or once the way out has blanked it, the last view before that.
  const uint8_t* PictureIndices();
  const uint8_t* PictureRgba();
  const uint8_t* PictureColourOf(uint8_t index) const { return pictureColours_[index].data(); }
  // Complete frames drawn since the run started.
  uint32_t Frames() const { return frames_; }
  void StartCounting() { frames_ = 0; }
  // The colour tables' length: one entry per palette register.
  static constexpr size_t kColours = std::tuple_size_v<display::Palette>;
  static_assert(kColours > UINT8_MAX);  // ColourOf's index never passes the end

 private:
  void MakeColours();
  // `indices` through the mask into `out`.
  static void Mask(const uint8_t* indices, uint8_t mask, uint8_t* out);

  // RGBA words as the page's ImageData reads them: red in the lowest byte.
  std::array<uint32_t, display::kFrameBytes> rgba_{};
  std::array<std::array<uint8_t, 4>, kColours> colours_{};
  std::array<uint32_t, kColours> lookUp_{};  // index (before the mask) to RGBA word
  bool coloursCurrent_ = false;              // colours_ and lookUp_ are the registers'
  bool shownGraphics_ = false;               // the last picture shown was the graphics screen
  bool rgbaIsPicture_ = false;               // rgba_ is pictureFrame_ through lookUp_
  std::array<uint8_t, display::kFrameBytes> shown_{};
  // The last graphics screen shown: its indices before the mask, and the mask
  // and colours it was shown through.
  std::array<uint8_t, display::kFrameBytes> pictureFrame_{};
  uint8_t pictureMask_ = 0xFF;
  std::array<std::array<uint8_t, 4>, kColours> pictureColours_{};
  std::array<uint32_t, kColours> pictureLookUp_{};
  std::array<uint8_t, display::kFrameBytes> pictureIndices_{};
  std::array<uint32_t, display::kFrameBytes> pictureRgba_{};
  uint32_t frames_ = 0;
};

}  // namespace torveld::web
