#include "display/numbered_screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "display/png_capture.h"

namespace torveld::display {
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

// The picture is written complete under a private name first, then given
// its number with link(), which fails rather than replace a file that exists.
// Where the file system has no links, the number is claimed with an empty
// file opened O_EXCL and the picture renamed over that claim.
std::string SaveNumberedScreenshot(const std::string& directory, const uint8_t* pixels, int width,
                                   int height, const Palette& palette, int* next,
                                   std::string* why) {
  const std::string staging =
      InDirectory(directory, ".torveld-screenshot-" + std::to_string(::getpid()) + ".png");
  if (!WriteIndexedPng(staging, pixels, width, height, palette)) {
    *why = "cannot write in " + directory + ": " + std::strerror(errno);
    return {};
  }
  std::string failure;
  for (int n = *next; n < *next + kSearchLimit && failure.empty(); ++n) {
    const std::string path = InDirectory(directory, ScreenshotName(n));
    if (::link(staging.c_str(), path.c_str()) == 0) {
      ::unlink(staging.c_str());
      *next = n + 1;
      return path;
    }
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) {
      failure = "cannot create " + path + ": " + std::strerror(errno);
      continue;
    }
    const int claim = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (claim < 0) {
      if (errno != EEXIST) failure = "cannot create " + path + ": " + std::strerror(errno);
      continue;
    }
    ::close(claim);
    if (std::rename(staging.c_str(), path.c_str()) == 0) {
      *next = n + 1;
      return path;
    }
    failure = "cannot create " + path + ": " + std::strerror(errno);
    ::unlink(path.c_str());
  }
  *why = failure.empty() ? "no free screenshot number in " + directory : failure;
  ::unlink(staging.c_str());
  return {};
}

}  // namespace torveld::display
