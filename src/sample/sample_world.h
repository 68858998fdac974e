// Torveld's own sample world, made by code: a 16 x 16 map of rooms and
// corridors, a palette designed for it and fourteen generated wall textures.
// Nothing here draws on chance: every run produces the same bytes. The
// noise, the palette and the painters have files of their own; none of them
// writes a file or needs a picture library (sample_writer.h writes the
// world into a directory).
#pragma once

#include <string>
#include <vector>

namespace torveld::sample {

// MAP.DAT: 16 lines of 16 characters, CR LF line ends.
std::string SampleMap();

// TEXTURE.PAL: 768 bytes, components 0..63. Colour 0 is black (the text
// background), 36 the ceiling, 215 the floor, 160, 120 and 161 the title and
// wait-message colours.
std::string SamplePalette();

// TEXTURE.DAT: the 7-byte header and 57,344 data bytes.
std::string SampleTextures();

struct WorldFile {
  std::string name;
  std::string bytes;
};

// The three files under their names, MAP.DAT, TEXTURE.PAL, TEXTURE.DAT.
std::vector<WorldFile> SampleWorld();

}  // namespace torveld::sample
