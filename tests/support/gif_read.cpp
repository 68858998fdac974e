/*
 * Decodes a whole GIF with giflib, then replays its images in order onto one canvas of palette
 * indices and keeps a copy of the canvas after each. When an image fails the bounds check, the
 * images before it stay in the result.
 */
#include "support/gif_read.h"

#include <gif_lib.h>

#include <cstring>

namespace torveld::testing {

bool ReadGif(const std::string& path, DecodedGif& gif, std::string* error) {
  int code = 0;
  GifFileType* file = DGifOpenFileName(path.c_str(), &code);
  if (file == nullptr) {
    *error = GifErrorString(code);
    return false;
  }
  if (DGifSlurp(file) == GIF_ERROR) {
    *error = GifErrorString(file->Error);
    // The error text is taken first, because closing frees the file it is read from.
    DGifCloseFile(file, &code);
    return false;
  }
  gif = DecodedGif{};
  gif.width = file->SWidth;
  gif.height = file->SHeight;
  gif.globalColours = file->SColorMap != nullptr ? file->SColorMap->ColorCount : 0;
  std::vector<uint8_t> canvas(static_cast<size_t>(gif.width) * gif.height, 0);
  bool ok = true;
  for (int i = 0; i < file->ImageCount && ok; ++i) {
    const SavedImage& saved = file->SavedImages[i];
    for (int e = 0; e < saved.ExtensionBlockCount; ++e) {
      const ExtensionBlock& block = saved.ExtensionBlocks[e];
      // The loop count follows the name in a block of its own: a 1, then the count, low byte
      // first, where 0 means endless.
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && e + 1 < saved.ExtensionBlockCount) {
        const ExtensionBlock& data = saved.ExtensionBlocks[e + 1];
        gif.loops =
            data.ByteCount == 3 && data.Bytes[0] == 1 && data.Bytes[1] == 0 && data.Bytes[2] == 0;
      }
    }
    GifImage image;
    const GifImageDesc& desc = saved.ImageDesc;
    image.left = desc.Left;
    image.top = desc.Top;
    image.width = desc.Width;
    image.height = desc.Height;
    image.localTable = desc.ColorMap != nullptr;
    GraphicsControlBlock control{};
    // An image without a control block keeps delay and disposal 0.
    if (DGifSavedExtensionToGCB(file, i, &control) == GIF_OK) {
      image.delay = control.DelayTime;
      image.disposal = control.DisposalMode;
    }
    // This must come before the copy, which would write outside the canvas: on a screen 100 wide,
    // an image at 90 of width 20 ends at 110.
    if (desc.Left < 0 || desc.Top < 0 || desc.Width <= 0 || desc.Height <= 0 ||
        desc.Left + desc.Width > gif.width || desc.Top + desc.Height > gif.height) {
      *error = "image " + std::to_string(i) + " lies outside the screen";
      ok = false;
      break;
    }
    for (int y = 0; y < desc.Height; ++y) {
      std::memcpy(&canvas[static_cast<size_t>(desc.Top + y) * gif.width + desc.Left],
                  saved.RasterBits + static_cast<size_t>(y) * desc.Width, desc.Width);
    }
    image.picture = canvas;
    // An image's own table goes before the global one; with neither, `colours` stays empty.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : file->SColorMap;
    if (map != nullptr) {
      for (int c = 0; c < map->ColorCount; ++c) {
        image.colours.push_back({map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
      }
    }
    gif.images.push_back(std::move(image));
  }
  DGifCloseFile(file, &code);
  return ok;
}

}  // namespace torveld::testing
