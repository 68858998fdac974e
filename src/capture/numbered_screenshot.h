// Screenshots: the screen saved as torveld-0000.png, torveld-0001.png, ... in
// a directory, each under the next free number, never over an existing file.
#pragma once

#include <cstdint>
#include <string>

#include "display/display.h"

namespace torveld::capture {

// The name of screenshot number `n`: torveld-0000.png.
std::string ScreenshotName(int n);

// Write `width` x `height` indexed pixels as the first free screenshot name in
// `directory`, searching from *next; *next then points past the number used.
// The picture appears complete or not at all, and an existing file is never
// replaced, even by another program saving at the same moment. Returns the
// path written; a failure throws (files::FileError when the file cannot be
// made, std::runtime_error for a size or a directory without a free number),
// saying why.
std::string SaveNumberedScreenshot(const std::string& directory, const uint8_t* pixels, int width,
                                   int height, const display::Palette& palette, int* next);

}  // namespace torveld::capture
