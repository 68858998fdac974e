#include "display/png_capture.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace torveld::display {

namespace {

// libpng reports a failure by jumping back to the setjmp below; nothing with
// a destructor lives between the two, so the jump skips no clean-up.
void OnPngError(png_structp png, png_const_charp) {
  std::longjmp(png_jmpbuf(png), 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

// Write the picture to an open stream. Returns false when libpng fails.
bool EncodePng(std::FILE* out, const uint8_t* pixels, int width, int height,
               const png_color* colours, png_bytep* rows) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, 256);
  for (int y = 0; y < height; ++y) {
    rows[y] = const_cast<png_bytep>(pixels + static_cast<size_t>(y) * width);
  }
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// The picture goes to a temporary file beside the target and is renamed over
// it only once complete, so a failed capture leaves neither a partial file nor
// a damaged earlier one.
bool WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height,
                     const Palette& palette) {
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  std::vector<png_color> colours(palette.size());
  for (size_t i = 0; i < palette.size(); ++i) {
    colours[i] = png_color{WidenComponent(palette[i].red), WidenComponent(palette[i].green),
                           WidenComponent(palette[i].blue)};
  }
  std::vector<png_bytep> rows(static_cast<size_t>(height));

  std::string temporary = path + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  std::FILE* out = ::fdopen(fd, "wb");
  if (out == nullptr) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return false;
  }
  bool written = EncodePng(out, pixels, width, height, colours.data(), rows.data());
  written = (std::fflush(out) == 0) && written;
  written = (std::fclose(out) == 0) && written;
  // mkstemp makes the file private; a picture is an ordinary file.
  mode_t mask = ::umask(0);
  ::umask(mask);
  if (written) written = ::chmod(temporary.c_str(), 0666 & ~mask) == 0;
  if (written) written = std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!written) ::unlink(temporary.c_str());
  return written;
}

bool CaptureScreen(const Display& display, const std::string& path) {
  return WriteIndexedPng(path, display.FrameBuffer(), kScreenWidth, kScreenHeight,
                         display.Registers());
}

}  // namespace torveld::display
