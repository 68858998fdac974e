// Reading back the animated GIFs the program writes, with giflib: each
// stored image drawn over the picture before it, as a viewer shows them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace torveld::testing {

struct GifImage {
  int left = 0, top = 0, width = 0, height = 0;  // the stored rectangle
  bool localTable = false;                       // it has a colour table of its own
  int delay = 0;                                 // hundredths of a second
  int disposal = 0;
  // The whole picture shown while this image is displayed: palette indices
  // row by row, and the colour table they are shown with.
  std::vector<uint8_t> picture;
  std::vector<std::array<uint8_t, 3>> colours;
};

struct DecodedGif {
  int width = 0, height = 0;
  int globalColours = 0;  // entries of the global colour table
  bool loops = false;     // a NETSCAPE2.0 block with loop count 0
  std::vector<GifImage> images;
};

// False (and `error` set) when giflib cannot read the file or an image lies
// outside the screen.
bool ReadGif(const std::string& path, DecodedGif& gif, std::string* error);

}  // namespace torveld::testing
