#include "capture/numbered_screenshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "capture/png_capture.h"
#include "files/file_io.h"

namespace torveld::capture {
namespace {

// Numbers are tried this far past the start before giving up.
constexpr int kSearchLimit = 100000;

std::string InDirectory(const std::string& directory, const std::string& name) {
  if (directory == ".") return name;
  return (std::filesystem::path(directory) / name).string();
}

}  // namespace

std::string ScreenshotName(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "torveld-%04d.png", n);
  return name;
}

// Each number is tried with a staged file that may not replace anything: a
// number whose file exists is refused before the picture is written, and one
// whose file appears while it is written is refused by the commit, which
// leaves that file alone. Either way the next number is tried.
std::string SaveNumberedScreenshot(const std::string& directory, const uint8_t* pixels, int width,
                                   int height, const display::Palette& palette, int* next) {
  if (pixels == nullptr || width < 1 || height < 1 || width > kMaxPngSide || height > kMaxPngSide) {
    throw std::runtime_error("a screenshot of " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels");
  }
  PngEncoder encoder;
  const std::vector<uint8_t>& picture = encoder.Encode(pixels, width, height, palette);
  const std::string_view bytes(reinterpret_cast<const char*>(picture.data()), picture.size());
  files::WriteOptions options;
  options.replace = false;
  options.sync = false;
  for (int n = *next; n < *next + kSearchLimit; ++n) {
    const std::string path = InDirectory(directory, ScreenshotName(n));
    try {
      files::StagedFile file(path, options);
      file.Write(bytes);
      file.Close();
      file.Commit();
      *next = n + 1;
      return path;
    } catch (const files::FileError& error) {
      // A directory or any other file of that name takes the number too. A
      // link to nothing, or another user's, refuses the screenshot: nothing
      // is ever written through it.
      if (error.kind() == files::FileError::Kind::kExists ||
          error.kind() == files::FileError::Kind::kNotRegular) {
        continue;
      }
      throw files::FileError(error.kind(), error.errnoValue(),
                             "cannot create " + files::Quoted(path) + ": " +
                                 std::strerror(error.errnoValue() != 0 ? error.errnoValue() : EIO));
    }
  }
  throw std::runtime_error("no free screenshot number in " + directory);
}

}  // namespace torveld::capture
